#pragma once
// The step of the per-call executor that runs one call of a batch with its approvals: an approved
// command runs at most once and exactly as approved, a batch stops at the first command that failed
// or whose outcome is uncertain, and every such outcome reaches the model as a command execution
// marker. The checks bite on command-like calls (`run_command` and generic plugin tools).

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "agent/command_safety/command_approval.h"
#include "agent/patch/turn_change_tracker.h"
#include "agent/tools/tool_call_runner.h"
#include "agent/tools/tool_context.h"
#include "agent/tools/tool_registry.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

// Runs the call (the tool dispatch of the executor) with the call context it is given.
using ApprovedCallDispatch = std::function<ToolResult(const command_safety::ToolCallContext&)>;
// Whether a registered tool is a plugin tool the program does not carry out itself.
using GenericPluginToolTest = std::function<bool(const CallableAgentTool&)>;

// A plugin agent tool other than the official plugins' natively handled ones.
bool is_generic_plugin_tool(const CallableAgentTool& tool);

// `run_command`, or a registered tool of this exact name that is a generic plugin tool.
bool is_command_like_call(const WorkspaceToolContext& context, std::string_view tool_name,
                          const GenericPluginToolTest& is_generic_plugin_tool_call);

ToolResult execute_approved_tool_call(command_safety::ApprovedExecutionState& state, bool command_like,
                                      const command_safety::ToolCallContext& call, std::string_view tool_name,
                                      const json::Value& arguments, const ApprovedCallDispatch& dispatch);

// The same with the call's supplement taken from the safety review's table (cleared when the
// table has no entry for the call).
using CallSupplementTable = std::map<std::string, command_safety::CallSupplement>;
ToolResult execute_with_call_supplement(command_safety::ApprovedExecutionState& state,
                                        const CallSupplementTable& supplements, bool command_like,
                                        const command_safety::ToolCallContext& call, std::string_view tool_name,
                                        const json::Value& arguments, const ApprovedCallDispatch& dispatch);

// The turn's runner of a one-after-another batch: every call through `execute_approved_tool_call`
// with `state` (which outlives the runner), then the dispatch by name with the tracker and the
// services; the grant and supplement it binds reach the tool through the call's context.
ToolCallRunner approved_tool_call_runner(command_safety::ApprovedExecutionState& state, TurnChangeTracker* tracker,
                                         ToolDispatchServices services);

}  // namespace mirel::agent::tools
