#include "agent/sessions/approval_resolutions.h"

#include "agent/sessions/session_lists.h"
#include "core/json/record.h"

namespace mirel::agent {
namespace {

const json::Value* string_or_null(const json::Value& entry, std::string_view key) {
  if (!entry.is_object()) return nullptr;
  auto found = entry.find(key);
  return found != entry.end() && found->is_string() ? &*found : nullptr;
}

bool same_approval(const json::Value& kept, const json::Value& incoming) {
  const json::Value* kept_call = string_or_null(kept, "toolCallId");
  if (kept_call == nullptr || *kept_call != *string_or_null(incoming, "toolCallId")) return false;
  const json::Value* kept_source = string_or_null(kept, "sourceMessageId");
  const json::Value* incoming_source = string_or_null(incoming, "sourceMessageId");
  if (kept_source == nullptr || incoming_source == nullptr) return kept_source == incoming_source;
  return *kept_source == *incoming_source;
}

bool is_clarify(const json::Value& entry) {
  const json::Value* decision = string_or_null(entry, "decision");
  return decision != nullptr && decision->get_ref<const std::string&>() == "clarify";
}

bool incoming_replaces(const json::Value& kept, const json::Value& incoming) {
  const bool kept_clarify = is_clarify(kept);
  const bool incoming_clarify = is_clarify(incoming);
  if (kept_clarify && !incoming_clarify) return true;
  if (kept_clarify && incoming_clarify) return stored_time(incoming, "decidedAt") > stored_time(kept, "decidedAt");
  if (!kept_clarify && !incoming_clarify)
    return stored_time(incoming, "decidedAt") < stored_time(kept, "decidedAt");
  return false;
}

}  // namespace

Result<std::vector<ApprovalResolution>> read_approval_resolution_list(const json::Value& list) {
  return json::decode<std::vector<ApprovalResolution>>(list);
}

void merge_approval_resolutions(json::Value& target_session, const json::Value& other_session) {
  json::Value merged = json::Value::array();
  if (target_session.is_object()) {
    auto own = target_session.find("approvalResolutions");
    if (own != target_session.end() && own->is_array()) merged = *own;
  }
  if (other_session.is_object()) {
    auto other = other_session.find("approvalResolutions");
    if (other != other_session.end() && other->is_array())
      for (const json::Value& entry : *other) {
        if (string_or_null(entry, "toolCallId") == nullptr) continue;
        json::Value* kept = nullptr;
        for (json::Value& candidate : merged)
          if (same_approval(candidate, entry)) {
            kept = &candidate;
            break;
          }
        if (kept == nullptr)
          merged.push_back(entry);
        else if (incoming_replaces(*kept, entry))
          *kept = entry;
      }
  }
  if (!merged.empty() && target_session.is_object()) target_session["approvalResolutions"] = std::move(merged);
}

}  // namespace mirel::agent
