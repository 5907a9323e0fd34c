#include "core/diagnostic_log/diagnostic_log.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/agent_home.h"
#include "core/diagnostic_log/record.h"
#include "core/diagnostic_log/store_writer.h"
#include "platform/named_worker.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kQueueCapacity = 128;
constexpr std::size_t kBatchSize = 64;
constexpr auto kBatchWindow = std::chrono::milliseconds(40);
constexpr std::size_t kStoreWriterLimit = 4;

// A record for one logs folder, or (with `ack` set) a flush request. The
// folder is shared by the messages of a caller, not copied per message.
struct DiagnosticLogMessage {
  std::shared_ptr<const fs::path> logs_folder;
  DiagnosticRecord record;
  std::shared_ptr<std::promise<void>> ack;
};

enum class Offer { queued, full, closed };

// Bounded multi-producer, single-consumer queue. Offering never waits for room.
class DiagnosticLogQueue {
 public:
  Offer offer(DiagnosticLogMessage&& message) {
    bool was_empty = false;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return Offer::closed;
      if (items_.size() >= kQueueCapacity) return Offer::full;
      was_empty = items_.empty();
      items_.push_back(std::move(message));
    }
    // The one reader waits only for an empty queue to fill.
    if (was_empty) ready_.notify_one();
    return Offer::queued;
  }

  // The next message; nullopt once closed, or when `deadline` passes first.
  std::optional<DiagnosticLogMessage> receive(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    const auto has_item = [&] { return !items_.empty() || closed_; };
    if (deadline) {
      if (!ready_.wait_until(lock, *deadline, has_item)) return std::nullopt;
    } else {
      ready_.wait(lock, has_item);
    }
    if (items_.empty()) return std::nullopt;
    DiagnosticLogMessage message = std::move(items_.front());
    items_.pop_front();
    return message;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<DiagnosticLogMessage> items_;
  bool closed_ = false;
};

// Process-wide; created on first use and never freed, so the detached writer
// and late log calls during exit never meet a destroyed object.
struct DiagnosticLogState {
  std::once_flag start_once;
  std::atomic<bool> started{false};
  std::shared_ptr<DiagnosticLogQueue> queue;  // null: the writer is unavailable
  std::atomic<std::uint64_t> dropped_records{0};
  std::atomic<std::uint64_t> failed_batches{0};
  std::atomic<DiagnosticSource> source{DiagnosticSource::main};
};

DiagnosticLogState& log_state() {
  static DiagnosticLogState* state = new DiagnosticLogState();
  return *state;
}

void write_group(std::map<fs::path, DiagnosticStoreWriter>& writers, const fs::path& logs_folder,
                 std::vector<DiagnosticRecord>& records, DiagnosticLossCounters& reported) {
  DiagnosticLogState& state = log_state();
  const DiagnosticLossCounters now = diagnostic_loss_counters();
  if (now.dropped_records != reported.dropped_records || now.failed_batches != reported.failed_batches) {
    records.push_back(build_diagnostic_record(
        "WARN", "Diagnostic writer loss counters droppedRecords=" + std::to_string(now.dropped_records) +
                    " failedBatches=" + std::to_string(now.failed_batches) + " scope=current-process"));
    reported = now;
  }
  auto writer = writers.find(logs_folder);
  if (writer == writers.end()) {
    if (writers.size() >= kStoreWriterLimit) writers.clear();
    writer = writers.emplace(logs_folder, open_diagnostic_store_writer(logs_folder, state.source.load())).first;
  }
  if (!write_diagnostic_batch(writer->second, records).ok()) state.failed_batches.fetch_add(1);
}

void run_diagnostic_log_writer(std::shared_ptr<DiagnosticLogQueue> queue) {
  DiagnosticLogState& state = log_state();
  std::map<fs::path, DiagnosticStoreWriter> writers;
  DiagnosticLossCounters reported;
  while (auto first = queue->receive(std::nullopt)) {
    const auto deadline = std::chrono::steady_clock::now() + kBatchWindow;
    std::shared_ptr<std::promise<void>> ack;
    std::vector<DiagnosticLogMessage> batch;
    if (first->ack) ack = std::move(first->ack);
    else batch.push_back(std::move(*first));
    while (batch.size() < kBatchSize && !ack) {
      auto next = queue->receive(deadline);
      if (!next) break;
      if (next->ack) ack = std::move(next->ack);
      else batch.push_back(std::move(*next));
    }
    // Groups by logs folder in queue order.
    std::vector<std::pair<fs::path, std::vector<DiagnosticRecord>>> groups;
    for (DiagnosticLogMessage& message : batch) {
      auto group = std::find_if(groups.begin(), groups.end(),
                                [&](const auto& g) { return g.first.native() == message.logs_folder->native(); });
      if (group == groups.end()) group = groups.insert(groups.end(), {*message.logs_folder, {}});
      group->second.push_back(std::move(message.record));
    }
    for (auto& [logs_folder, records] : groups) {
      try {
        write_group(writers, logs_folder, records, reported);
      } catch (...) {
        // Out of memory or the like costs this group's records, not the writer.
        state.failed_batches.fetch_add(1);
      }
    }
    if (ack) ack->set_value();
  }
}

std::shared_ptr<DiagnosticLogQueue> start_diagnostic_writer() {
  DiagnosticLogState& state = log_state();
  std::call_once(state.start_once, [&] {
    auto queue = std::make_shared<DiagnosticLogQueue>();
    auto worker = platform::NamedWorker::start("mirel-diagnostic-writer");
    if (worker) {
      worker.value()->post([queue] {
        try {
          run_diagnostic_log_writer(queue);
        } catch (...) {
        }
        queue->close();  // later records are counted as dropped, flushes fail
      });
      // The writer thread lives until the process ends: it is never stopped.
      [[maybe_unused]] static platform::NamedWorker* writer_thread = std::move(worker).value().release();
      state.queue = queue;
    } else {
      state.queue = nullptr;  // no thread: the writer stays unavailable
    }
    state.started.store(true, std::memory_order_release);
  });
  return state.queue;
}

}  // namespace

void set_diagnostic_log_source(DiagnosticSource source) { log_state().source.store(source); }

DiagnosticSource diagnostic_log_source() { return log_state().source.load(); }

DiagnosticLossCounters diagnostic_loss_counters() {
  const DiagnosticLogState& state = log_state();
  return {state.dropped_records.load(), state.failed_batches.load()};
}

namespace {

// The folder of this thread's last call, shared with its queued messages.
std::shared_ptr<const fs::path> shared_logs_folder(const fs::path& logs_folder) {
  thread_local std::shared_ptr<const fs::path> last;
  if (!last || last->native() != logs_folder.native()) last = std::make_shared<const fs::path>(logs_folder);
  return last;
}

void enqueue_record(const std::function<std::shared_ptr<const fs::path>()>& logs_folder, std::string_view level,
                    std::string_view message) {
  DiagnosticLogState& state = log_state();
  try {
    auto queue = start_diagnostic_writer();
    if (queue && queue->offer({logs_folder(), build_diagnostic_record(level, message), nullptr}) == Offer::queued) {
      return;
    }
  } catch (...) {
    // A log call never fails its caller; the record is lost and counted.
  }
  state.dropped_records.fetch_add(1);
}

// "<agent home>/logs", built again only when the variables the home comes from change.
std::shared_ptr<const fs::path> current_logs_folder() {
  thread_local std::string inputs;
  thread_local std::string now;
  thread_local std::shared_ptr<const fs::path> folder;
  now.clear();
  for (const char* name : {"MIREL_AI_HOME", "USERPROFILE", "HOME"}) {
    const char* value = std::getenv(name);
    if (value != nullptr) now += value;
    now.push_back('\0');
  }
  if (folder && now == inputs) return folder;
  auto home = resolve_agent_home_dir();
  if (!home.ok()) return nullptr;
  folder = std::make_shared<const fs::path>(*home / "logs");
  inputs = now;
  return folder;
}

}  // namespace

void enqueue_diagnostic_record(const fs::path& logs_folder, std::string_view level, std::string_view message) {
  enqueue_record([&] { return shared_logs_folder(logs_folder); }, level, message);
}

void write_diagnostic_log(std::string_view level, std::string_view message) {
  auto folder = current_logs_folder();
  if (!folder) return;
  enqueue_record([&] { return folder; }, level, message);
}

bool flush_diagnostic_log(std::chrono::milliseconds timeout) {
  DiagnosticLogState& state = log_state();
  if (!state.started.load(std::memory_order_acquire) || !state.queue) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  try {
    auto ack = std::make_shared<std::promise<void>>();
    std::future<void> acknowledged = ack->get_future();
    while (true) {
      switch (state.queue->offer({{}, {}, ack})) {
        case Offer::queued:
          return acknowledged.wait_until(deadline) == std::future_status::ready;
        case Offer::closed:
          return false;
        case Offer::full:
          if (std::chrono::steady_clock::now() >= deadline) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  } catch (...) {
    return false;
  }
}

std::string append_debug_log_hint(std::string_view text) {
  auto home = resolve_agent_home_dir();
  if (!home.ok()) return std::string(text);
  return std::string(text) + "\nDebug log: " + (*home / "logs" / "v2").string();
}

}  // namespace mirel
