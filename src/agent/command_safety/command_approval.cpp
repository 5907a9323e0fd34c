#include "agent/command_safety/command_approval.h"

#include "agent/command_safety/command_execution.h"

namespace mirel::agent::command_safety {
namespace {

std::filesystem::path comparable(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  // "/a/b/" normalises to "/a/b/" with an empty last name: drop it.
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

Failure binding_changed(std::string_view tool_call_id) {
  return fail(command_error_result(kBindingChangedCode, kNotStarted, tool_call_id));
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) { return comparable(a) == comparable(b); }

Status claim_command_approval_grant(CommandApprovalGrant& grant, const ToolCallContext& call,
                                    const std::filesystem::path& workspace_root, std::string_view approval_key) {
  if (grant.session_id != call.session_id || grant.message_id != call.message_id ||
      grant.tool_call_id != call.tool_call_id || !same_path(grant.workspace_root, workspace_root) ||
      grant.approved_action_digest != approval_key) {
    return binding_changed(call.tool_call_id);
  }
  std::uint8_t expected = static_cast<std::uint8_t>(GrantState::bound);
  if (!grant.state.compare_exchange_strong(expected, static_cast<std::uint8_t>(GrantState::claimed))) {
    return binding_changed(call.tool_call_id);
  }
  return {};
}

Status claim_command_start(CommandApprovalGrant& grant) {
  std::uint8_t expected = static_cast<std::uint8_t>(GrantState::claimed);
  if (!grant.state.compare_exchange_strong(expected, static_cast<std::uint8_t>(GrantState::started))) {
    return binding_changed(grant.tool_call_id);
  }
  return {};
}

void ApprovedCommandState::add(std::string tool_call_id, ApprovedCall call) {
  std::lock_guard guard(lock_);
  pending_.insert_or_assign(std::move(tool_call_id), std::move(call));
}

std::optional<ApprovedCall> ApprovedCommandState::take(const std::string& tool_call_id) {
  std::lock_guard guard(lock_);
  auto found = pending_.find(tool_call_id);
  if (found == pending_.end()) return std::nullopt;
  ApprovedCall call = std::move(found->second);
  pending_.erase(found);
  return call;
}

std::optional<std::string> ApprovedCommandState::source_message_id(const std::string& tool_call_id) const {
  std::lock_guard guard(lock_);
  auto found = pending_.find(tool_call_id);
  if (found == pending_.end()) return std::nullopt;
  return found->second.source_message_id;
}

bool ApprovedCommandState::has_pending(const std::string& tool_call_id, std::string_view source_message_id) const {
  std::lock_guard guard(lock_);
  auto found = pending_.find(tool_call_id);
  return found != pending_.end() && found->second.source_message_id == source_message_id;
}

std::shared_ptr<ApprovedCommandState> create_approved_command_state(
    std::string session_id, std::string message_id, const std::filesystem::path& workspace_root, std::uint8_t flags,
    const std::vector<ApprovedItem>& items, const std::function<bool(std::string_view)>& is_command_like) {
  auto state = std::make_shared<ApprovedCommandState>(std::move(session_id), std::move(message_id));
  for (const auto& item : items) {
    if (!is_command_like(item.call.name)) continue;
    state->add(item.tool_call_id,
               ApprovedCall{item.call, item.approved_action_digest, workspace_root, flags, item.source_message_id});
  }
  return state;
}

std::optional<std::string> approved_call_source_message_id(const ApprovedCommandState& state,
                                                           const std::string& tool_call_id) {
  return state.source_message_id(tool_call_id);
}

bool has_pending_approved_call(const ApprovedCommandState& state, const std::string& tool_call_id,
                               std::string_view source_message_id) {
  return state.has_pending(tool_call_id, source_message_id);
}

Result<std::shared_ptr<CommandApprovalGrant>> check_command_approval_binding(ApprovedCommandState& state,
                                                                             const ToolCallContext& call,
                                                                             std::string_view tool_name,
                                                                             const json::Value& arguments) {
  if (call.session_id != state.session_id() || call.message_id != state.message_id()) {
    return binding_changed(call.tool_call_id);
  }
  std::optional<ApprovedCall> entry = state.take(call.tool_call_id);
  if (!entry) return binding_changed(call.tool_call_id);
  WorkspaceToolCall about_to_run{call.tool_call_id, std::string(tool_name), arguments};
  MIREL_TRY_ASSIGN(std::string running_digest, tool_call_digest(about_to_run));
  MIREL_TRY_ASSIGN(std::string approved_digest, tool_call_digest(entry->call));
  if (running_digest != approved_digest) {
    json::Value outcome = command_outcome_object(kBindingChangedCode, kNotStarted, call.tool_call_id);
    outcome["approvalSourceMessageId"] = entry->source_message_id;
    return fail(command_marker_text(outcome));
  }
  auto grant = std::make_shared<CommandApprovalGrant>();
  grant->session_id = state.session_id();
  grant->message_id = state.message_id();
  grant->tool_call_id = call.tool_call_id;
  grant->approved_action_digest = entry->approved_action_digest;
  grant->workspace_root = entry->workspace_root;
  grant->flags = entry->flags;
  grant->source_message_id = entry->source_message_id;
  return grant;
}

std::string execution_key(std::string_view message_id, std::string_view tool_call_id) {
  std::string key(message_id);
  key += '\0';
  key += tool_call_id;
  return key;
}

}  // namespace mirel::agent::command_safety
