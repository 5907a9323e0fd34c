#pragma once
// The session store lock: one process-wide mutex that every store operation holds for its whole
// run, plus, for a profile whose version-2 store it may touch, an flock on
// `sessions-v2/.store.lock`, because the desktop program and the console agent share one profile
// folder. The file lock is taken inside the mutex and released with it.

#include <filesystem>
#include <mutex>
#include <optional>

#include "base/result.h"
#include "platform/file_lock.h"

namespace mirel::agent {

class SessionStoreGuard {
 public:
  // Waits for the lock.
  static SessionStoreGuard acquire();
  // None at once when another operation of this process holds it.
  static std::optional<SessionStoreGuard> try_acquire();

  // Takes the profile's lock file too (creating `sessions-v2` when missing): waits after
  // `acquire`, gives up with `busy_error` after `try_acquire`. Repeating it for the same
  // profile does nothing.
  Status hold_profile(const std::filesystem::path& home, std::string_view busy_error = {});

  SessionStoreGuard(SessionStoreGuard&&) noexcept = default;
  SessionStoreGuard& operator=(SessionStoreGuard&&) noexcept = default;

 private:
  SessionStoreGuard(std::unique_lock<std::mutex> lock, bool tried) : lock_(std::move(lock)), tried_(tried) {}
  std::unique_lock<std::mutex> lock_;
  bool tried_ = false;
  std::optional<platform::FileLock> file_lock_;
  std::filesystem::path locked_home_;
};

}  // namespace mirel::agent
