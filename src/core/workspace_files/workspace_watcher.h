#pragma once
// The workspace watcher: tells the web UI which files of the open workspace folder changed on
// disk. At most one folder is watched at a time. Changes are filtered (nothing below `.git`,
// `dist`, `target` or `node_modules`), batched on a thread of the watcher's own and delivered as
// the event `mirel_ai_workspace_files_changed` {root, paths, overflow}: 250 ms after the last
// notification, or as soon as a notification finds the batch one second old.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/record.h"

namespace mirel::workspace_files {

inline constexpr std::string_view kWorkspaceFilesChangedEvent = "mirel_ai_workspace_files_changed";
inline constexpr std::size_t kMaxBatchPaths = 512;

struct WorkspaceFilesChangedPayload {
  std::string root;
  std::vector<std::string> paths;  // only the root when `overflow`
  bool overflow = false;           // more than 512 distinct paths changed in the batch
};
MIREL_RECORD(WorkspaceFilesChangedPayload, "WorkspaceFilesChangedPayload",
             field(&WorkspaceFilesChangedPayload::root, "root", required),
             field(&WorkspaceFilesChangedPayload::paths, "paths", required),
             field(&WorkspaceFilesChangedPayload::overflow, "overflow", required));

// Emits one event with its compact JSON payload to every window; failures are the emitter's.
using WorkspaceEventEmitter = std::function<void(std::string_view event, const std::string& payload_json)>;

// The identity of a watched folder: the path as text, trailing `/` removed (never the root's).
// Compared exactly: Linux file names are case-sensitive.
std::string workspace_path_key(const std::filesystem::path& path);

// The pending changes of one watched root, owned by the watcher's thread.
class WorkspaceChangeBatch {
 public:
  using Clock = std::chrono::steady_clock;
  explicit WorkspaceChangeBatch(std::filesystem::path root);

  // Records the paths of one notification (none: the root itself). Paths outside the root are
  // skipped. Answers the payload to emit when the batch is now one second old or older.
  std::optional<WorkspaceFilesChangedPayload> record(const std::vector<std::filesystem::path>& paths,
                                                     Clock::time_point now);
  // What is pending, emptied; none when nothing is.
  std::optional<WorkspaceFilesChangedPayload> flush();

 private:
  bool record_changed_path(const std::filesystem::path& path);

  std::filesystem::path root_;
  std::set<std::string> paths_;
  bool overflow_ = false;
  std::optional<Clock::time_point> started_;
};

// Starts watching `path`: true when a watcher was started, false when this folder already is
// watched. A watcher on another folder is replaced (its pending changes are still delivered).
// Errors: "Unable to inspect workspace: {error}", "Workspace watcher path is not a directory",
// "Unable to create workspace watcher: {error}", "Unable to watch workspace: {error}".
Result<bool> start_workspace_watcher(const std::string& path, WorkspaceEventEmitter emit);

// Stops the watcher; true when one ran. Its pending changes are emitted before it returns.
Result<bool> stop_workspace_watcher();

}  // namespace mirel::workspace_files
