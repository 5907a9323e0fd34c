#include "agent/tools/command_approval_execution.h"

#include "agent/command_safety/command_execution.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::agent::tools {
namespace cs = command_safety;
namespace {

Failure marker_failure(json::Value outcome) { return fail(cs::command_marker_text(outcome)); }

}  // namespace

bool is_generic_plugin_tool(const CallableAgentTool& tool) {
  if (!std::holds_alternative<CallableAgentTool::PluginTask>(tool.kind)) return false;
  return tool.plugin_id != "mirel_ai.serial_debug" && tool.plugin_id != "mirel_ai.reze_build";
}

bool is_command_like_call(const WorkspaceToolContext& context, std::string_view tool_name,
                          const GenericPluginToolTest& is_generic_plugin_tool_call) {
  if (tool_name == "run_command") return true;
  for (const auto& tool : context.callable_tools) {
    if (tool.function_name == tool_name && is_generic_plugin_tool_call(tool)) return true;
  }
  return false;
}

ToolResult execute_approved_tool_call(cs::ApprovedExecutionState& state, bool command_like,
                                      const cs::ToolCallContext& call, std::string_view tool_name,
                                      const json::Value& arguments, const ApprovedCallDispatch& dispatch) {
  if (state.batch_aborted) {
    json::Value outcome = cs::command_outcome_object(cs::kBatchAbortedCode, cs::kNotStarted, call.tool_call_id);
    if (state.approved_commands) {
      if (auto source = cs::approved_call_source_message_id(*state.approved_commands, call.tool_call_id)) {
        outcome["approvalSourceMessageId"] = *source;
      }
    }
    return marker_failure(std::move(outcome));
  }
  if (!command_like) return dispatch(call);

  if (!state.approval_bound) {
    if (state.resolved_execution_keys.contains(cs::execution_key(state.message_id, call.tool_call_id))) {
      state.batch_aborted = true;
      return fail(cs::command_error_result(cs::kCallIdReusedCode, cs::kNotStarted, call.tool_call_id));
    }
    return dispatch(call);
  }

  if (!state.approved_commands) {
    state.batch_aborted = true;
    return fail(cs::command_error_result(cs::kOutcomeUnknownCode, cs::kStatusUnknown, call.tool_call_id));
  }
  auto grant = cs::check_command_approval_binding(*state.approved_commands, call, tool_name, arguments);
  if (!grant.ok()) {
    state.batch_aborted = true;
    return grant.failure();
  }
  cs::ToolCallContext bound = call;
  bound.grant = *grant;
  ToolResult result = dispatch(bound);
  const cs::CommandApprovalGrant& binding = **grant;
  if (!result.ok()) {
    state.batch_aborted = true;
    const std::string& text = result.error().message;
    if (auto outcome = cs::parse_command_execution_marker(text)) {
      (*outcome)["approvalSourceMessageId"] = binding.source_message_id;
      return marker_failure(std::move(*outcome));
    }
    const std::string cause = cs::prestart_cause_text(text);
    if (binding.current_state() != cs::GrantState::started) {
      json::Value outcome = cs::command_outcome_object(cs::kPrestartFailedCode, cs::kNotStarted, call.tool_call_id);
      outcome["approvalSourceMessageId"] = binding.source_message_id;
      outcome["prestartError"] = cause;
      write_diagnostic_log("WARN", "Command prestart failed session=" + call.session_id + " message=" + call.message_id +
                           " toolCallId=" + call.tool_call_id + " cause=" + cause);
      return marker_failure(std::move(outcome));
    }
    json::Value outcome = cs::command_outcome_object(cs::kOutcomeUnknownCode, cs::kStatusUnknown, call.tool_call_id);
    outcome["approvalSourceMessageId"] = binding.source_message_id;
    return marker_failure(std::move(outcome));
  }
  if (result->result.is_object()) {
    result->result["executionStatus"] = binding.current_state() == cs::GrantState::started ? "completed" : "notStarted";
    result->result["approvalSourceMessageId"] = binding.source_message_id;
  }
  return result;
}

ToolResult execute_with_call_supplement(cs::ApprovedExecutionState& state, const CallSupplementTable& supplements,
                                        bool command_like, const cs::ToolCallContext& call, std::string_view tool_name,
                                        const json::Value& arguments, const ApprovedCallDispatch& dispatch) {
  cs::ToolCallContext copy = call;
  auto found = supplements.find(call.tool_call_id);
  if (found == supplements.end()) {
    copy.supplement.reset();
  } else {
    copy.supplement = found->second;
  }
  return execute_approved_tool_call(state, command_like, copy, tool_name, arguments, dispatch);
}

ToolCallRunner approved_tool_call_runner(cs::ApprovedExecutionState& state, TurnChangeTracker* tracker,
                                         ToolDispatchServices services) {
  return [&state, tracker, services = std::move(services)](const WorkspaceToolContext& context,
                                                           const ToolCallContext& call, std::string_view name,
                                                           const json::Value& arguments,
                                                           const runtime::CancellationToken& token) {
    cs::ToolCallContext safety{call.session_id, call.message_id, call.tool_call_id, context.call_supplement,
                               context.approval_grant};
    const bool command_like = is_command_like_call(context, name, &is_generic_plugin_tool);
    return execute_approved_tool_call(state, command_like, safety, name, arguments,
                                      [&](const cs::ToolCallContext& bound) {
                                        WorkspaceToolContext bound_context = context;
                                        bound_context.approval_grant = bound.grant;
                                        bound_context.call_supplement = bound.supplement;
                                        return dispatch_workspace_tool(bound_context, call, name, arguments, tracker,
                                                                       token, services);
                                      });
  };
}

}  // namespace mirel::agent::tools
