#include "agent/sessions/store/v2_workspace_cache.h"

#include <mutex>
#include <system_error>
#include <utility>

#include "agent/sessions/migration_marker.h"
#include "agent/sessions/session_storage_layout.h"
#include "agent/sessions/v2_state_loader.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;
using CacheKey = std::pair<std::string, std::string>;

struct Cache {
  std::mutex lock;
  std::map<CacheKey, CachedV2Workspace> entries;
};

Cache& cache() {
  static auto* instance = new Cache;
  return *instance;
}

// Profile folders are compared by their components.
std::string home_key(const fs::path& home) { return home.lexically_normal().generic_string(); }

CacheKey key_of(const fs::path& home, std::string_view hash) { return {home_key(home), std::string(hash)}; }

// The workspace folders under `sessions-v2`, in listing order; none when it cannot be listed.
std::vector<fs::path> v2_workspace_folders(const fs::path& home) {
  std::vector<fs::path> folders;
  std::error_code error;
  fs::directory_iterator it(v2_sessions_root(home), error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code status_error;
    if (it->symlink_status(status_error).type() == fs::file_type::directory) folders.push_back(it->path());
  }
  return folders;
}

}  // namespace

std::string v2_cache_not_initialized_error() { return "V2 primary workspace cache is not initialized"; }

void insert_v2_workspace_state(const fs::path& home, std::string_view workspace_hash, CachedV2Workspace entry) {
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  c.entries.insert_or_assign(key_of(home, workspace_hash), std::move(entry));
}

std::optional<CachedV2Workspace> take_v2_workspace_state_entry(const fs::path& home, std::string_view workspace_key) {
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  auto found = c.entries.find(key_of(home, workspace_hash(workspace_key)));
  if (found == c.entries.end()) return std::nullopt;
  CachedV2Workspace entry = std::move(found->second);
  c.entries.erase(found);
  return entry;
}

std::optional<V2CacheStamp> cached_v2_workspace_stamp(const fs::path& home, std::string_view workspace_hash) {
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  auto found = c.entries.find(key_of(home, workspace_hash));
  if (found == c.entries.end()) return std::nullopt;
  return found->second.stamp;
}

Status read_cached_v2_workspace(const fs::path& home, std::string_view workspace_key,
                                const std::function<void(const json::Value&)>& read) {
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  auto found = c.entries.find(key_of(home, workspace_hash(workspace_key)));
  if (found == c.entries.end()) return fail(v2_cache_not_initialized_error());
  read(found->second.document);
  return {};
}

Result<std::optional<WorkspaceSessionMatch>> find_cached_workspace_session(const fs::path& home,
                                                                           std::string_view workspace_key,
                                                                           std::string_view session_id) {
  std::optional<WorkspaceSessionMatch> match;
  MIREL_TRY(read_cached_v2_workspace(home, workspace_key, [&](const json::Value& document) {
    match = find_workspace_session(document, session_id);
  }));
  return match;
}

std::vector<json::Value> list_cached_workspace_documents(const fs::path& home) {
  const std::string wanted = home_key(home);
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  std::vector<json::Value> documents;
  for (const auto& [key, entry] : c.entries)
    if (key.first == wanted) documents.push_back(entry.document);
  return documents;
}

std::map<std::string, std::string> list_v2_primary_source_digests(const fs::path& home) {
  std::map<std::string, std::string> digests;
  for (const fs::path& folder : v2_workspace_folders(home)) {
    auto marker = read_migration_marker(folder);
    if (!marker.ok() || !marker->has_value() || (*marker)->state != "v2_primary") continue;
    digests[(*marker)->workspace_hash] = (*marker)->source_digest;
  }
  return digests;
}

std::vector<json::Value> list_uncataloged_v2_workspace_documents(const fs::path& home,
                                                                 const std::set<std::string>& listed_keys) {
  std::vector<json::Value> documents;
  for (const fs::path& folder : v2_workspace_folders(home)) {
    auto marker = read_migration_marker(folder);
    if (!marker.ok()) {
      write_diagnostic_log("WARN", "Unable to inspect v2 primary workspace marker for workbench listing workspaceHash=" +
                                       folder.filename().string() + " error=" + marker.error().message);
      continue;
    }
    if (!marker->has_value() || (*marker)->state != "v2_primary" || listed_keys.contains((*marker)->workspace_key))
      continue;
    auto loaded = load_v2_workspace_state(folder, (*marker)->workspace_key);
    if (!loaded.ok()) {
      write_diagnostic_log("WARN", "Unable to reconstruct uncataloged v2 primary workspace for workbench listing "
                                   "workspaceHash=" + (*marker)->workspace_hash + " error=" + loaded.error().message);
      continue;
    }
    documents.push_back(std::move(loaded->document));
  }
  return documents;
}

}  // namespace mirel::agent
