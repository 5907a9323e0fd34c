#pragma once
// A recursive watch of one folder tree, backed by inotify (which watches single folders): every
// folder below the root gets a watch of its own, and folders created or moved in later are added
// as they appear. Notifications arrive on a thread of the watch's own.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace mirel::platform {

enum class WatchEventKind { access, create, modify, remove, other };

// One notification: its kind and the absolute paths it concerns. A notification without paths
// means "something below the root changed" (the kernel's queue overflowed).
struct WatchEvent {
  WatchEventKind kind = WatchEventKind::other;
  std::vector<std::filesystem::path> paths;
};

// Receives each notification, or the text of an error met after the start. Called on the watch's
// thread; it must not call back into the watch.
using WatchCallback = std::function<void(Result<WatchEvent>)>;

// Folders for which this answers true (by their name) are neither watched nor entered.
using SkipFolder = std::function<bool(const std::string& name)>;

class RecursiveWatch {
 public:
  // Fails with the system's text when inotify cannot be set up.
  static Result<std::unique_ptr<RecursiveWatch>> create(WatchCallback callback, SkipFolder skip = {});
  // Stops the thread; no notification is delivered after it returns.
  ~RecursiveWatch();
  RecursiveWatch(const RecursiveWatch&) = delete;
  RecursiveWatch& operator=(const RecursiveWatch&) = delete;

  // Watches `root` and every folder below it, without following links. Fails when the root itself
  // cannot be watched; folders below it that cannot be watched are reported to the callback.
  Status watch(const std::filesystem::path& root);

  struct State;

 private:
  explicit RecursiveWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace mirel::platform
