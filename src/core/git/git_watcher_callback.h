#pragma once
// What the Git watcher does with each file-system event of a watched repository:
// every change is announced to the web UI as "mirel_ai_git_changed" with the
// watcher's id; reads without change and watcher errors are dropped.

#include "core/json/value.h"

#include <functional>
#include <string>
#include <string_view>

namespace mirel {

enum class FileSystemEventKind { access, create, modify, remove, any, other };

inline constexpr char kGitChangedEvent[] = "mirel_ai_git_changed";

// Emits an application event to the web UI; its failure is the emitter's to ignore.
using AppEventEmitter = std::function<void(std::string_view event, const mirel::json::Value& payload)>;

class GitWatcherCallback {
 public:
  GitWatcherCallback(AppEventEmitter emit, std::string watcher_id)
      : emit_(std::move(emit)), watcher_id_(std::move(watcher_id)) {}

  void on_event(FileSystemEventKind kind) const;
  void on_error() const {}

 private:
  AppEventEmitter emit_;
  std::string watcher_id_;
};

}  // namespace mirel
