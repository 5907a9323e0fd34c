#include "agent/completion/completion_services.h"

#include <algorithm>

namespace mirel::agent {

std::vector<ApprovalResolution> build_approval_resolutions(const std::vector<PendingApprovalCall>& pending,
                                                           const std::vector<ApprovalDecision>& decisions,
                                                           std::string_view reply_message_id, std::string_view source,
                                                           const Clock& clock) {
  const std::uint64_t decided_at = clock.wall_ms();
  std::vector<ApprovalResolution> resolutions;
  const std::size_t count = std::min(pending.size(), decisions.size());
  resolutions.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    resolutions.push_back({pending[i].source_message_id, pending[i].tool_call_id, pending[i].action_digest,
                           std::string(reply_message_id), decisions[i], std::string(source), decided_at});
  }
  return resolutions;
}

AiInputTokenStats safety_review_token_stats(AiInputTokenStats stats, std::string_view id) {
  stats.request_kind = AiProviderRequestKind::safety_review;
  stats.request_round_id = std::string(id) + ":safety-review";
  return stats;
}

bool host_ui_result_not_opened(const ::mirel::json::Value& result) {
  if (!result.is_object()) return true;
  auto ok = result.find("ok");
  auto status = result.find("status");
  return !(ok != result.end() && ok->is_boolean() && ok->get<bool>() && status != result.end() &&
           status->is_string() && status->get<std::string>() == "opened");
}

void fill_tool_call_item_defaults(std::vector<provider::NativeToolCall>& items, const std::optional<std::string>& id,
                                  std::string_view default_name) {
  for (auto& item : items) {
    if (id) item.id = id;
    if (item.name.empty()) item.name = std::string(default_name);
  }
}

bool name_not_in_reserved_set(std::string_view name, const std::array<std::string, 7>& reserved) {
  return std::ranges::find(reserved, name) == reserved.end();
}

ContextInjectionReceiptBuilder forward_context_injection_receipt(std::string scope_key, std::string anchor_entry_id,
                                                                 std::string carrying_text) {
  return [scope_key = std::move(scope_key), anchor_entry_id = std::move(anchor_entry_id),
          carrying_text = std::move(carrying_text)](const PreparedContextDocument& document) {
    return build_context_injection_receipt(document, scope_key, anchor_entry_id, carrying_text);
  };
}

}  // namespace mirel::agent
