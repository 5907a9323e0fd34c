#include "agent/turn/pending_interactions.h"

#include <algorithm>
#include <set>

#include "agent/turn/native_tool_calls.h"
#include "base/utf.h"
#include "core/json/record.h"

namespace mirel::agent {
namespace {

constexpr char kInvalidRejection[] = "Invalid runtime approval rejection";
constexpr char kRejectionMismatch[] = "Approval rejection does not match its pending tool call";

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

bool pending_has(const std::vector<WorkspaceToolCall>& calls, std::string_view id) {
  return std::any_of(calls.begin(), calls.end(), [&](const WorkspaceToolCall& call) { return call.id == id; });
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

const json::Value* member(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

bool denial_shape_ok(const ApprovalDenial& denial) {
  if (is_blank(denial.source_message_id) || denial.tool_call_ids.empty() || denial.approval_keys.empty()) return false;
  std::set<std::string_view> seen;
  for (const std::string& id : denial.tool_call_ids) {
    if (is_blank(id) || !seen.insert(id).second) return false;
  }
  return std::none_of(denial.approval_keys.begin(), denial.approval_keys.end(),
                      [](const std::string& key) { return is_blank(key); });
}

// The recorded result of a denied call must be the pending approval the denial answers.
bool denied_result_matches(const json::Value& output, std::string_view id, const ApprovalDenial& denial) {
  const json::Value* results = member(output, "toolResults");
  if (!results || !results->is_array()) return false;
  for (const json::Value& element : *results) {
    const json::Value* element_id = member(element, "id");
    if (!element_id || *element_id != id) continue;
    const json::Value* ok = member(element, "ok");
    if (!ok || *ok != false) return false;
    const json::Value* result = member(element, "result");
    const json::Value* request = result ? member(*result, "externalFileRequest") : nullptr;
    const json::Value* pending = result ? member(*result, "pendingToolCall") : nullptr;
    if (!request || !pending) return false;
    const json::Value* key = member(*request, "approvalKey");
    if (!key || !key->is_string() || is_blank(key->get<std::string>())) key = member(*request, "path");
    if (!key || !key->is_string()) return false;
    bool listed = std::find(denial.approval_keys.begin(), denial.approval_keys.end(), key->get<std::string>()) !=
                  denial.approval_keys.end();
    const json::Value* pending_id = member(*pending, "id");
    return listed && pending_id && *pending_id == id;
  }
  return false;
}

const UserChoiceRequest* stored_choice_request(const std::vector<AiRuntimeHistoryEntry>& entries, std::string_view id) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const auto* entry = std::get_if<AiRuntimeHistoryEntry::UserChoiceRequest>(&*it);
    if (entry && entry->request.tool_call_id == id) return &entry->request;
  }
  return nullptr;
}

}  // namespace

std::string_view approval_decision_text(ApprovalDecision decision) {
  switch (decision) {
    case ApprovalDecision::approve:
      return "The user authorized this exact pending operation once. The runtime will execute it; do not request it "
             "again.";
    case ApprovalDecision::reject:
      return "The user rejected this operation. Do not execute or replay it. Follow the latest user message.";
    case ApprovalDecision::skip:
      return "The user moved on to another request. This old approval is closed without execution. Follow the "
             "latest user message; a future operation needs fresh approval.";
    case ApprovalDecision::clarify:
      return "No permission was granted. Explain the operation or ask the user to clarify their intent before "
             "proceeding with it.";
  }
  return {};
}

Status validate_pending_approval_entries(const std::vector<AiRuntimeHistoryEntry>& entries,
                                         const std::vector<WorkspaceToolCall>& pending_calls) {
  for (const AiRuntimeHistoryEntry& entry : entries) {
    const auto* instruction = std::get_if<AiRuntimeHistoryEntry::RuntimeInstruction>(&entry);
    if (!instruction || !instruction->approval_resolution) continue;
    const ApprovalResolution& resolution = *instruction->approval_resolution;
    std::string expected = "[Mirel AI approval decision for " + resolution.tool_call_id + "]\n" +
                           std::string(approval_decision_text(resolution.decision));
    if (instruction->content != expected) return fail(kApprovalNoLongerActive);
    bool closed = resolution.decision == ApprovalDecision::reject || resolution.decision == ApprovalDecision::skip;
    if (closed && pending_has(pending_calls, resolution.tool_call_id)) return fail(kApprovalNoLongerActive);
  }
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const auto* instruction = std::get_if<AiRuntimeHistoryEntry::RuntimeInstruction>(&entries[index]);
    if (!instruction || !instruction->approval_denial) continue;
    const ApprovalDenial& denial = *instruction->approval_denial;
    if (!denial_shape_ok(denial)) return fail(kInvalidRejection);
    if (instruction->instruction_id !=
            "approval-denied:" + denial.source_message_id + ":" + join(denial.tool_call_ids, ",") ||
        instruction->content != "The user rejected these pending tool calls: " + join(denial.tool_call_ids, ", ") +
                                    ". Do not execute or replay them. Follow subsequent user instructions.") {
      return fail(kInvalidRejection);
    }
    for (const std::string& id : denial.tool_call_ids) {
      for (std::size_t earlier = index; earlier-- > 0;) {
        const auto* result = std::get_if<AiRuntimeHistoryEntry::WorkspaceToolResult>(&entries[earlier]);
        if (!result || result->tool_call_id != id) continue;
        if (!denied_result_matches(result->output, id, denial)) return fail(kRejectionMismatch);
        break;
      }
      if (pending_has(pending_calls, id)) {
        return fail("The user rejected this pending tool call; approval replay is not allowed");
      }
    }
  }
  return {};
}

bool user_choice_result_fits(const UserChoiceRequest& request, const UserChoiceResult& result) {
  if (result.response_text) return !is_blank(*result.response_text) && result.selected_option_id.empty();
  return std::any_of(request.options.begin(), request.options.end(),
                     [&](const UserChoiceOption& option) { return option.id == result.selected_option_id; });
}

Status match_user_choice_reply(std::vector<RuntimeTrajectoryItem>& trajectory,
                               const AiPendingUserChoiceContinuation& continuation,
                               const std::vector<AiRuntimeHistoryEntry>& entries) {
  const UserChoiceRequest* stored = stored_choice_request(entries, continuation.request.tool_call_id);
  if (continuation.result.response_text) {
    if (!stored) return fail("Free-form choice reply has no matching runtime request");
    if (json::encode(*stored) != json::encode(continuation.request)) {
      return fail("Free-form choice reply does not match the original request");
    }
  }
  auto* pending = trajectory.empty() ? nullptr : std::get_if<UserChoiceExchange>(&trajectory.back());
  if (!pending || pending->result || pending->request.tool_call_id != continuation.result.tool_call_id ||
      !user_choice_result_fits(pending->request, continuation.result)) {
    return fail("Agent runtime trajectory invariant violated: user choice result has no matching pending request");
  }
  pending->result = continuation.result;
  return {};
}

Result<std::vector<AiRuntimeHistoryEntry>> validate_user_choice_continuation(
    const std::vector<AiRuntimeHistoryEntry>& entries, const std::optional<AiPendingUserChoiceContinuation>& continuation,
    const UserChoiceRebuild& rebuild) {
  if (!continuation) return entries;
  const UserChoiceRequest& request = continuation->request;
  const UserChoiceResult& result = continuation->result;
  if (result.tool_call_id != request.tool_call_id) {
    return fail("Pending user choice continuation result does not match its request tool call id");
  }
  if (!user_choice_result_fits(request, result)) {
    return fail("Pending user choice continuation selected option is not present in the request");
  }
  std::vector<AiRuntimeHistoryEntry> copy;
  for (const AiRuntimeHistoryEntry& entry : entries) {
    const auto* asked = std::get_if<AiRuntimeHistoryEntry::UserChoiceRequest>(&entry);
    const auto* answered = std::get_if<AiRuntimeHistoryEntry::UserChoiceResult>(&entry);
    if ((asked && asked->request.tool_call_id == request.tool_call_id) ||
        (answered && answered->result.tool_call_id == request.tool_call_id)) {
      continue;
    }
    copy.push_back(entry);
  }
  if (!result.response_text) return copy;
  if (!rebuild.recover || !rebuild.history_from_trajectory) {
    return fail("Agent runtime trajectory invariant violated: user choice result has no matching pending request");
  }
  MIREL_TRY_ASSIGN(auto trajectory, rebuild.recover(entries));
  MIREL_TRY(match_user_choice_reply(trajectory, *continuation, entries));
  return rebuild.history_from_trajectory(trajectory, copy);
}

}  // namespace mirel::agent
