#pragma once
// Digests of version-2 states and the checks that keep a file from being taken for another
// session's or workspace's.
//
// The digest text is the compact JSON form (no whitespace, object members in ascending byte order
// of keys, shortest round-trip doubles such as "3.0", "0.00001", "1e21", "1.5e-7" with no "+" in
// exponents), hashed with SHA-256 and written as 64 lowercase hexadecimal digits.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "agent/sessions/v2_records.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

// The text the digest is taken over.
Result<std::string> v2_state_digest_text(const json::Value& state);
Result<std::string> compute_v2_state_digest(const json::Value& state);

// "event-" and the first 24 hex digits of SHA-256(scope NUL (session id or workspace key) NUL seq NUL digest).
std::string v2_event_id(const V2LogIdentity& identity, std::uint64_t seq, std::string_view state_digest);

bool v2_identity_matches(const V2LogIdentity& identity, std::string_view scope, std::string_view workspace_key,
                         const std::optional<std::string>& session_id);

// Identity, then the digest of the state; returns the snapshot unchanged.
Result<MaterializedSnapshot> verify_v2_snapshot(MaterializedSnapshot snapshot, const V2LogIdentity& identity);
Status check_v2_log_header_identity(const EventLogHeader& header, const V2LogIdentity& identity);

// The legacy workspace document a primary commit starts from.
Status check_v2_shadow_source(const json::Value& document, std::string_view workspace_key);
// Trimmed, non-blank `id`s of the document's `deletedSessions` tombstones.
std::set<std::string> deleted_session_ids(const json::Value& document);

}  // namespace mirel::agent
