#include "core/workspace_files/workspace_watcher.h"

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <variant>

#include "base/ascii.h"
#include "base/utf.h"
#include "platform/named_worker.h"
#include "platform/recursive_watch.h"
#include "platform/system_error.h"

namespace mirel::workspace_files {
namespace {

using namespace std::chrono_literals;

constexpr auto kQuietPeriod = 250ms;
constexpr auto kMaxBatchAge = 1s;

// Build output and repository metadata change constantly and never interest the explorer.
bool ignored_folder_name(std::string_view name) {
  const std::string lower = ascii_lowercase(name);
  return lower == ".git" || lower == "dist" || lower == "target" || lower == "node_modules";
}

std::filesystem::path canonical_or_same(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved;
}

bool key_inside(const std::string& key, const std::string& root_key) {
  if (key == root_key) return true;
  if (root_key == "/") return key.starts_with('/');
  return key.size() > root_key.size() && key.starts_with(root_key) && key[root_key.size()] == '/';
}

struct StopMessage {};
using WatcherMessage = std::variant<Result<platform::WatchEvent>, StopMessage>;

// The unbounded channel between the file-system watch and the watcher's thread.
class MessageQueue {
 public:
  void push(WatcherMessage message) {
    {
      std::lock_guard guard(lock_);
      messages_.push_back(std::move(message));
    }
    ready_.notify_one();
  }
  std::optional<WatcherMessage> wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    if (!ready_.wait_for(guard, timeout, [this] { return !messages_.empty(); })) return std::nullopt;
    WatcherMessage message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<WatcherMessage> messages_;
};

void emit_payload(const WorkspaceEventEmitter& emit, const std::optional<WorkspaceFilesChangedPayload>& payload) {
  if (payload) emit(kWorkspaceFilesChangedEvent, json::encode_compact(*payload));
}

void run_workspace_watcher(std::filesystem::path root, std::shared_ptr<MessageQueue> queue,
                           WorkspaceEventEmitter emit) {
  WorkspaceChangeBatch batch(root);
  for (;;) {
    std::optional<WatcherMessage> message = queue->wait_for(kQuietPeriod);
    if (!message) {
      emit_payload(emit, batch.flush());
      continue;
    }
    if (std::holds_alternative<StopMessage>(*message)) {
      emit_payload(emit, batch.flush());
      return;
    }
    auto& event = std::get<Result<platform::WatchEvent>>(*message);
    if (!event.ok() || event->kind == platform::WatchEventKind::access) continue;
    emit_payload(emit, batch.record(event->paths, WorkspaceChangeBatch::Clock::now()));
  }
}

struct WatcherState {
  std::string root;
  std::string key;
  std::shared_ptr<MessageQueue> queue;
  std::unique_ptr<platform::RecursiveWatch> watch;
  std::unique_ptr<platform::NamedWorker> thread;
};

// The watch is released first, so every notification it took is queued before the stop.
void stop_watcher_state(std::unique_ptr<WatcherState> state) {
  state->watch.reset();
  state->queue->push(StopMessage{});
  state->thread->stop();
}

class WatcherSlot {
 public:
  static WatcherSlot& instance() {
    // Left alive at exit: the shell stops the watcher before the process ends.
    static auto* slot = new WatcherSlot();
    return *slot;
  }
  std::mutex lock;
  std::unique_ptr<WatcherState> state;
};

}  // namespace

std::string workspace_path_key(const std::filesystem::path& path) {
  std::string text = utf8_lossy(path.native());
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

WorkspaceChangeBatch::WorkspaceChangeBatch(std::filesystem::path root) : root_(std::move(root)) {}

bool WorkspaceChangeBatch::record_changed_path(const std::filesystem::path& path) {
  const std::string key = workspace_path_key(path);
  const std::string root_key = workspace_path_key(root_);
  std::string_view below = key;
  if (key_inside(key, root_key)) below.remove_prefix(std::min(key.size(), root_key.size()));
  std::size_t start = 0;
  while (start <= below.size()) {
    std::size_t end = below.find('/', start);
    if (end == std::string_view::npos) end = below.size();
    if (ignored_folder_name(below.substr(start, end - start))) return false;
    start = end + 1;
  }
  if (overflow_) return true;
  if (paths_.size() < kMaxBatchPaths) return paths_.insert(utf8_lossy(path.native())).second;
  paths_.clear();
  overflow_ = true;
  return true;
}

std::optional<WorkspaceFilesChangedPayload> WorkspaceChangeBatch::record(
    const std::vector<std::filesystem::path>& paths, Clock::time_point now) {
  bool changed = false;
  if (paths.empty()) {
    changed = record_changed_path(root_);
  } else {
    const std::string root_key = workspace_path_key(canonical_or_same(root_));
    for (const std::filesystem::path& path : paths) {
      const std::filesystem::path absolute =
          path.empty() ? root_ : (path.is_absolute() ? path : root_ / path);
      if (!key_inside(workspace_path_key(canonical_or_same(absolute)), root_key)) continue;
      changed = record_changed_path(absolute) || changed;
    }
  }
  if (!changed) return std::nullopt;
  if (!started_) started_ = now;
  if (now - *started_ >= kMaxBatchAge) return flush();
  return std::nullopt;
}

std::optional<WorkspaceFilesChangedPayload> WorkspaceChangeBatch::flush() {
  started_.reset();
  if (paths_.empty() && !overflow_) return std::nullopt;
  WorkspaceFilesChangedPayload payload;
  payload.root = utf8_lossy(root_.native());
  payload.overflow = overflow_;
  if (overflow_) payload.paths.push_back(payload.root);
  else payload.paths.assign(paths_.begin(), paths_.end());
  paths_.clear();
  overflow_ = false;
  return payload;
}

Result<bool> start_workspace_watcher(const std::string& path, WorkspaceEventEmitter emit) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return fail("Unable to inspect workspace: " + platform::last_system_error_text());
  }
  if (!S_ISDIR(info.st_mode)) return fail("Workspace watcher path is not a directory");

  WatcherSlot& slot = WatcherSlot::instance();
  std::unique_ptr<WatcherState> old;
  {
    std::lock_guard guard(slot.lock);
    const std::string key = workspace_path_key(path);
    if (slot.state && slot.state->key == key) return false;
    auto state = std::make_unique<WatcherState>();
    state->root = path;
    state->key = key;
    state->queue = std::make_shared<MessageQueue>();
    auto watch = platform::RecursiveWatch::create(
        [queue = state->queue](Result<platform::WatchEvent> event) { queue->push(std::move(event)); },
        [](const std::string& name) { return ignored_folder_name(name); });
    if (!watch) return fail("Unable to create workspace watcher: " + watch.error().message);
    if (Status watching = (*watch)->watch(path); !watching) {
      return fail("Unable to watch workspace: " + watching.error().message);
    }
    auto worker = platform::NamedWorker::start("workspace watcher");
    if (!worker) return fail("Unable to create workspace watcher: " + worker.error().message);
    state->watch = std::move(*watch);
    (*worker)->post([root = std::filesystem::path(path), queue = state->queue, emit = std::move(emit)] {
      run_workspace_watcher(root, queue, emit);
    });
    state->thread = std::move(*worker);
    old = std::exchange(slot.state, std::move(state));
  }
  if (old) stop_watcher_state(std::move(old));
  return true;
}

Result<bool> stop_workspace_watcher() {
  WatcherSlot& slot = WatcherSlot::instance();
  std::unique_ptr<WatcherState> state;
  {
    std::lock_guard guard(slot.lock);
    state = std::move(slot.state);
  }
  if (!state) return false;
  stop_watcher_state(std::move(state));
  return true;
}

}  // namespace mirel::workspace_files
