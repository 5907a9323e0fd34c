#include "agent/image_tasks/image_task_runner.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "agent/image_tasks/image_generation_request.h"
#include "agent/image_tasks/image_task_creation.h"
#include "agent/image_tasks/image_task_environment.h"
#include "agent/image_tasks/image_task_outputs.h"
#include "agent/image_tasks/image_task_registry.h"
#include "agent/image_tasks/image_task_store.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "platform/named_worker.h"

namespace mirel::image_tasks {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kRequestsAtOnce = 2;

// The requests of one task: indices waiting for one of the two request slots, and the results
// of ended requests in the order they ended.
class RequestSet {
 public:
  RequestSet(std::uint64_t count, ImageGenerationRequest prototype, provider::LoopEnvironment loop)
      : prototype_(std::move(prototype)), loop_(std::move(loop)), expected_(count) {
    for (std::uint64_t index = 1; index <= count; ++index) pending_.push_back(index);
  }

  // Starts the slots; false when no thread could be started.
  bool start() {
    const std::size_t slots = std::min<std::size_t>(kRequestsAtOnce, pending_.size());
    for (std::size_t i = 0; i < slots; ++i) {
      auto worker = platform::NamedWorker::start("gpt-image-request");
      if (!worker) continue;
      (*worker)->post([this] { serve(); });
      slots_.push_back(std::move(*worker));
    }
    return !slots_.empty() || pending_.empty();
  }

  // The next ended request; none once every request has been taken.
  std::optional<std::pair<std::uint64_t, Result<GeneratedImage>>> next() {
    std::unique_lock lock(mutex_);
    if (taken_ == expected_) return std::nullopt;
    changed_.wait(lock, [&] { return !ended_.empty(); });
    auto result = std::move(ended_.front());
    ended_.pop_front();
    ++taken_;
    return result;
  }

  // Requests not yet started never start; those under way see the abort and end.
  void abort() {
    {
      std::lock_guard lock(mutex_);
      aborted_ = true;
      pending_.clear();
    }
    slots_.clear();  // joins the slot threads
  }

  ~RequestSet() { abort(); }

 private:
  void serve() {
    while (true) {
      std::uint64_t index = 0;
      {
        std::lock_guard lock(mutex_);
        if (aborted_ || pending_.empty()) return;
        index = pending_.front();
        pending_.pop_front();
      }
      ImageGenerationRequest request = prototype_;
      request.index = index;
      auto cancelled = prototype_.cancelled;
      request.cancelled = [this, cancelled] { return aborted() || (cancelled && cancelled()); };
      std::optional<Result<GeneratedImage>> result;
      try {
        result.emplace(run_image_generation_request(request, loop_));
      } catch (const std::exception& error) {
        result.emplace(fail(std::string("GPT image request worker failed: ") + error.what()));
      }
      std::lock_guard lock(mutex_);
      ended_.emplace_back(index, std::move(*result));
      changed_.notify_all();
    }
  }

  bool aborted() {
    std::lock_guard lock(mutex_);
    return aborted_;
  }

  const ImageGenerationRequest prototype_;
  const provider::LoopEnvironment loop_;
  const std::uint64_t expected_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::uint64_t> pending_;
  std::deque<std::pair<std::uint64_t, Result<GeneratedImage>>> ended_;
  std::uint64_t taken_ = 0;
  bool aborted_ = false;
  std::vector<std::unique_ptr<platform::NamedWorker>> slots_;
};

// Writes `task` under the manifest lock, with the favourite mark the file holds now (a mark the
// user set while the task ran wins).
Status save_keeping_favorite(const fs::path& task_dir, GptImageTask& task, bool set_updated) {
  auto lock = TaskManifestLock::acquire(task_dir);
  if (!lock) return fail("Unable to write GPT image task manifest: " + lock.error().message);
  if (auto on_disk = read_image_task_manifest(task_dir)) task.favorite = on_disk->favorite;
  if (set_updated) task.updated_at_ms = image_task_now_ms();
  return write_image_task_manifest(task_dir, task);
}

std::string log_task_id(std::string_view task_id) {
  std::string id;
  for (char c : task_id) {
    if (id.size() == 96) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') id += c;
  }
  return id;
}

// The task's work up to its end state; an error is a failure of the runner itself.
Status run_task(const ImageTaskRun& run) {
  MIREL_TRY_ASSIGN(fs::path task_dir, resolve_image_task_dir(run.workspace, run.task_id));
  GptImageTask task;
  {
    auto lock = TaskManifestLock::acquire(task_dir);
    if (!lock) return fail("Unable to read GPT image task manifest: " + lock.error().message);
    MIREL_TRY_ASSIGN(task, read_image_task_manifest(task_dir));
    const std::uint64_t now = image_task_now_ms();
    task.status = GptImageTaskStatus::running;
    task.started_at_ms = now;
    task.updated_at_ms = now;
    MIREL_TRY(write_image_task_manifest(task_dir, task));
  }
  MIREL_TRY_ASSIGN(std::vector<std::string> references, load_image_references(run.workspace, task.request.reference_paths));

  const GptImageTaskRequest& asked = task.request;
  const provider::ImageGenerationInput input{asked.prompt,     asked.size,       asked.quality,
                                             asked.output_format, asked.background, asked.output_compression,
                                             std::move(references)};
  runtime::CancellationToken token = run.token;
  ImageGenerationRequest prototype{run.task_id, 1, &run.provider, &input, [token] { return token.is_cancelled(); }};
  RequestSet requests(asked.count, std::move(prototype), image_task_environment().loop);
  if (!requests.start()) return fail("GPT image request worker failed: no request thread could be started");

  std::vector<std::string> errors;
  while (auto ended = requests.next()) {
    auto& [index, result] = *ended;
    if (!result) {
      if (result.error().message == provider::kGenerationCancelled) {
        token.cancel();
      } else {
        errors.push_back(single_line_error(result.error().message));
      }
      continue;
    }
    MIREL_TRY_ASSIGN(GptImageTaskOutput output,
                     store_image_task_output(run.workspace, task_dir, run.task_id, index, *result));
    task.outputs.push_back(std::move(output));
    std::stable_sort(task.outputs.begin(), task.outputs.end(),
                     [](const GptImageTaskOutput& a, const GptImageTaskOutput& b) { return a.id < b.id; });
    MIREL_TRY(save_keeping_favorite(task_dir, task, true));
  }

  task.completed_at_ms = image_task_now_ms();
  if (!errors.empty()) {
    std::string joined;
    for (const auto& error : errors) joined += (joined.empty() ? "" : " | ") + error;
    task.error = std::move(joined);
  }
  if (token.is_cancelled()) {
    task.status = GptImageTaskStatus::cancelled;
  } else if (task.outputs.size() == asked.count) {
    task.status = GptImageTaskStatus::completed;
  } else if (task.outputs.empty()) {
    task.status = GptImageTaskStatus::failed;
  } else {
    task.status = GptImageTaskStatus::partial;
  }
  return save_keeping_favorite(task_dir, task, true);
}

// The runners' threads; a finished one is joined when the next starts or when all are awaited.
struct Runners {
  struct Entry {
    std::unique_ptr<platform::NamedWorker> worker;
    bool done = false;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::list<Entry> entries;

  // Takes out the finished entries so that they are joined outside the lock.
  std::list<Entry> take_finished() {
    std::list<Entry> finished;
    for (auto it = entries.begin(); it != entries.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), entries, it);
      it = next;
    }
    return finished;
  }
};

Runners& runners() {
  static Runners* const instance = new Runners();  // never torn down: runners may outlive static teardown
  return *instance;
}

}  // namespace

void run_image_generation_task(ImageTaskRun run) {
  if (Status ran = run_task(run); !ran) {
    (void)mark_image_task_failed(run.workspace, run.task_id, ran.error().message);
    write_diagnostic_log("ERROR", "GPT image task failed task=" + log_task_id(run.task_id) +
                                      " errorClass=task_execution_failed");
  }
  unregister_image_task(run.registry_key);
}

void start_image_generation_task(ImageTaskRun run) {
  Runners& all = runners();
  std::list<Runners::Entry> finished;
  std::list<Runners::Entry>::iterator entry;
  {
    std::lock_guard lock(all.mutex);
    finished = all.take_finished();
    entry = all.entries.emplace(all.entries.end());
  }
  finished.clear();
  auto worker = platform::NamedWorker::start("gpt-image-task");
  if (!worker) {
    // No thread: the task cannot run and must not stay registered as if it did.
    (void)mark_image_task_failed(run.workspace, run.task_id, worker.error().message);
    unregister_image_task(run.registry_key);
    std::lock_guard lock(all.mutex);
    entry->done = true;
    all.changed.notify_all();
    return;
  }
  platform::NamedWorker* thread = worker->get();
  {
    std::lock_guard lock(all.mutex);
    entry->worker = std::move(*worker);
  }
  thread->post([run = std::move(run), entry]() mutable {
    run_image_generation_task(std::move(run));
    Runners& all = runners();
    std::lock_guard lock(all.mutex);
    entry->done = true;
    all.changed.notify_all();
  });
}

bool wait_for_image_task_runners(std::chrono::milliseconds timeout) {
  Runners& all = runners();
  std::list<Runners::Entry> finished;
  bool empty = false;
  {
    std::unique_lock lock(all.mutex);
    empty = all.changed.wait_for(lock, timeout, [&] {
      return std::all_of(all.entries.begin(), all.entries.end(), [](const auto& e) { return e.done; });
    });
    finished = all.take_finished();
  }
  return empty;
}

}  // namespace mirel::image_tasks
