#include "agent/sessions/v2_state_digest.h"

#include <cmath>

#include "base/sha256.h"
#include "base/utf.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

// A walk bounded by the states' own depth (every stored state passed the reader's limit).
bool all_numbers_finite(const json::Value& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_array() || value.is_object())
    for (const json::Value& child : value)
      if (!all_numbers_finite(child)) return false;
  return true;
}

}  // namespace

Result<std::string> v2_state_digest_text(const json::Value& state) {
  // The compact writer would print a non-finite number as null: two states would share a digest.
  if (!all_numbers_finite(state))
    return fail("Unable to serialize v2 session digest input: number is not finite");
  return json::write_compact(state);
}

Result<std::string> compute_v2_state_digest(const json::Value& state) {
  auto text = v2_state_digest_text(state);
  if (!text.ok()) return text.failure();
  return sha256_hex(*text);
}

std::string v2_event_id(const V2LogIdentity& identity, std::uint64_t seq, std::string_view state_digest) {
  std::string input = identity.scope;
  input.push_back('\0');
  input.append(identity.session_id ? *identity.session_id : identity.workspace_key);
  input.push_back('\0');
  input.append(std::to_string(seq));
  input.push_back('\0');
  input.append(state_digest);
  return "event-" + sha256_hex(input).substr(0, 24);
}

bool v2_identity_matches(const V2LogIdentity& identity, std::string_view scope, std::string_view workspace_key,
                         const std::optional<std::string>& session_id) {
  return scope == identity.scope && workspace_key == identity.workspace_key && session_id == identity.session_id;
}

Result<MaterializedSnapshot> verify_v2_snapshot(MaterializedSnapshot snapshot, const V2LogIdentity& identity) {
  if (snapshot.format_version != kV2EventLogFormatVersion ||
      !v2_identity_matches(identity, snapshot.scope, snapshot.workspace_key, snapshot.session_id))
    return fail("V2 session snapshot identity does not match its path");
  auto digest = compute_v2_state_digest(snapshot.state);
  if (!digest.ok()) return digest.failure();
  if (*digest != snapshot.digest) return fail("V2 session snapshot digest does not match its state");
  return snapshot;
}

Status check_v2_log_header_identity(const EventLogHeader& header, const V2LogIdentity& identity) {
  if (header.record_type != "header" || header.format_version != kV2EventLogFormatVersion ||
      !v2_identity_matches(identity, header.scope, header.workspace_key, header.session_id))
    return fail("V2 session event log header identity does not match its path");
  return {};
}

Status check_v2_shadow_source(const json::Value& document, std::string_view workspace_key) {
  if (!document.is_object()) return fail("AI session v2 shadow source must be an object");
  auto key = document.find("workspaceKey");
  if (key == document.end() || !key->is_string())
    return fail("AI session v2 shadow source workspaceKey does not match");
  std::string_view trimmed = trim_unicode_whitespace(key->get_ref<const std::string&>());
  if (trimmed.empty() || trimmed != workspace_key) return fail("AI session v2 shadow source workspaceKey does not match");
  return {};
}

std::set<std::string> deleted_session_ids(const json::Value& document) {
  std::set<std::string> ids;
  if (!document.is_object()) return ids;
  auto deleted = document.find("deletedSessions");
  if (deleted == document.end() || !deleted->is_array()) return ids;
  for (const json::Value& tombstone : *deleted) {
    if (!tombstone.is_object()) continue;
    auto id = tombstone.find("id");
    if (id == tombstone.end() || !id->is_string()) continue;
    std::string_view trimmed = trim_unicode_whitespace(id->get_ref<const std::string&>());
    if (!trimmed.empty()) ids.emplace(trimmed);
  }
  return ids;
}

}  // namespace mirel::agent
