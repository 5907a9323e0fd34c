#include "agent/runtime/generation_registry.h"

#include <algorithm>

#include "base/utf.h"

namespace mirel::agent {
namespace {

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

std::string registry_key(const std::string& workspace_key, const std::string& session_id) {
  if (workspace_key.empty()) return session_id;
  return workspace_key + std::string(1, '\0') + session_id;
}

void cancel_all(const std::vector<GenerationHandle>& handles) {
  for (const GenerationHandle& handle : handles) handle->token.cancel();
}

}  // namespace

GenerationRegistry& GenerationRegistry::shared() {
  static auto* registry = new GenerationRegistry();
  return *registry;
}

Result<GenerationHandle> GenerationRegistry::register_generation(std::string_view session_id,
                                                                 std::string_view workspace_key) {
  const std::string session = trimmed(session_id);
  if (session.empty()) return fail("AI generation session id cannot be empty");
  auto handle = std::make_shared<Generation>();
  const std::string workspace = trimmed(workspace_key);
  std::lock_guard lock(mutex_);
  if (!accepting_) {
    handle->token.cancel();
    return fail(std::string(kGenerationCancelled));
  }
  std::vector<Entry>& list = entries_[registry_key(workspace, session)];
  // A new turn of the session replaces the running one; the earlier entries stay until their
  // turns notice and unregister.
  for (const Entry& earlier : list) earlier.handle->token.cancel();
  list.push_back({session, workspace.empty() ? std::nullopt : std::optional<std::string>(workspace), handle});
  return handle;
}

void GenerationRegistry::unregister_generation(std::string_view session_id, const GenerationHandle& handle) {
  const std::string session = trimmed(session_id);
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    std::erase_if(it->second, [&](const Entry& entry) { return entry.handle == handle && entry.session_id == session; });
    it = it->second.empty() ? entries_.erase(it) : std::next(it);
  }
  if (entries_.empty()) emptied_.notify_all();
}

bool GenerationRegistry::generation_is_registered(std::string_view workspace_key, std::string_view session_id,
                                                  const GenerationHandle& handle) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, list] : entries_) {
    for (const Entry& entry : list) {
      if (entry.session_id == session_id && (!entry.workspace_key || *entry.workspace_key == workspace_key) &&
          entry.handle != handle) {
        return true;
      }
    }
  }
  return false;
}

bool GenerationRegistry::session_generation_is_running(std::string_view workspace_key,
                                                       std::string_view session_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, list] : entries_) {
    for (const Entry& entry : list) {
      if (entry.session_id == session_id && (!entry.workspace_key || *entry.workspace_key == workspace_key) &&
          !entry.handle->token.is_cancelled()) {
        return true;
      }
    }
  }
  return false;
}

bool GenerationRegistry::cancel_session_generation(std::string_view session_id, std::string_view workspace_key) {
  const std::string session = trimmed(session_id);
  const std::string workspace = trimmed(workspace_key);
  if (session.empty() || workspace.empty()) return false;
  std::vector<GenerationHandle> found;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(registry_key(workspace, session));
    if (it != entries_.end()) {
      for (const Entry& entry : it->second) found.push_back(entry.handle);
    }
  }
  cancel_all(found);
  return !found.empty();
}

std::size_t GenerationRegistry::cancel_workspace_generations(std::string_view workspace_key) {
  const std::string workspace = trimmed(workspace_key);
  if (workspace.empty()) return 0;
  std::vector<GenerationHandle> found;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, list] : entries_) {
      for (const Entry& entry : list) {
        if (entry.workspace_key == workspace) found.push_back(entry.handle);
      }
    }
  }
  cancel_all(found);
  return found.size();
}

std::vector<std::string> GenerationRegistry::list_running_generation_keys() const {
  std::vector<std::string> keys;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, list] : entries_) {
      for (const Entry& entry : list) keys.push_back(registry_key(entry.workspace_key.value_or(""), entry.session_id));
    }
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

void GenerationRegistry::stop_accepting_and_cancel_all() {
  std::vector<GenerationHandle> found;
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    for (const auto& [key, list] : entries_) {
      for (const Entry& entry : list) found.push_back(entry.handle);
    }
  }
  cancel_all(found);
}

bool GenerationRegistry::wait_until_empty(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return emptied_.wait_for(lock, timeout, [this] { return entries_.empty(); });
}

Status check_generation_cancelled(const GenerationHandle& handle) {
  if (handle->token.is_cancelled()) return fail(std::string(kGenerationCancelled));
  return {};
}

}  // namespace mirel::agent
