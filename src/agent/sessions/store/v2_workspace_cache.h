#pragma once
// The process-wide cache of version-2 primary workspaces: per (profile folder, workspace hash)
// the workspace document as last committed or rebuilt, with the marker facts it matched. A write
// takes the document out, edits and commits it, and puts it back only after the commit; the
// store lock orders all of that. The cache lock is held for map operations only, never across
// file work.
//
// Another process sharing the profile can commit too: the store uses an entry only while the
// marker on disk still carries the stamp the entry was stored with.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/sessions/session_document.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

// The marker facts a cached document was committed or rebuilt under.
struct V2CacheStamp {
  std::uint64_t workspace_last_seq = 0;
  std::string source_digest;
  friend bool operator==(const V2CacheStamp&, const V2CacheStamp&) = default;
};

struct CachedV2Workspace {
  json::Value document;
  V2CacheStamp stamp;
};

// "V2 primary workspace cache is not initialized"
std::string v2_cache_not_initialized_error();

void insert_v2_workspace_state(const std::filesystem::path& home, std::string_view workspace_hash,
                               CachedV2Workspace entry);
std::optional<CachedV2Workspace> take_v2_workspace_state_entry(const std::filesystem::path& home,
                                                               std::string_view workspace_key);
std::optional<V2CacheStamp> cached_v2_workspace_stamp(const std::filesystem::path& home,
                                                      std::string_view workspace_hash);
// Runs `read` on the cached document under the cache lock; the cache error when there is none.
Status read_cached_v2_workspace(const std::filesystem::path& home, std::string_view workspace_key,
                                const std::function<void(const json::Value&)>& read);
// The session with its runs from the cached document; none when it has no such session.
Result<std::optional<WorkspaceSessionMatch>> find_cached_workspace_session(const std::filesystem::path& home,
                                                                           std::string_view workspace_key,
                                                                           std::string_view session_id);

std::vector<json::Value> list_cached_workspace_documents(const std::filesystem::path& home);
// Workspace hash → source digest of every "v2_primary" workspace folder under `sessions-v2`.
std::map<std::string, std::string> list_v2_primary_source_digests(const std::filesystem::path& home);
std::vector<json::Value> list_uncataloged_v2_workspace_documents(const std::filesystem::path& home,
                                                                 const std::set<std::string>& listed_keys);

}  // namespace mirel::agent
