#include "agent/sessions/store/session_store_lock.h"

#include "agent/sessions/session_storage_layout.h"
#include "core/agent_home.h"

namespace mirel::agent {
namespace {

std::mutex& store_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

}  // namespace

SessionStoreGuard SessionStoreGuard::acquire() { return SessionStoreGuard(std::unique_lock(store_mutex()), false); }

std::optional<SessionStoreGuard> SessionStoreGuard::try_acquire() {
  std::unique_lock lock(store_mutex(), std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return SessionStoreGuard(std::move(lock), true);
}

Status SessionStoreGuard::hold_profile(const std::filesystem::path& home, std::string_view busy_error) {
  if (file_lock_ && locked_home_ == home) return {};
  const std::filesystem::path root = v2_sessions_root(home);
  MIREL_TRY(create_private_folders(root));
  const std::filesystem::path path = root / ".store.lock";
  if (tried_) {
    auto taken = platform::FileLock::try_acquire(path);
    if (!taken.ok()) return taken.failure();
    if (!taken->has_value()) return fail(std::string(busy_error));
    file_lock_ = std::move(**taken);
  } else {
    auto taken = platform::FileLock::acquire(path);
    if (!taken.ok()) return taken.failure();
    file_lock_ = std::move(*taken);
  }
  locked_home_ = home;
  return {};
}

}  // namespace mirel::agent
