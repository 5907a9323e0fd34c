#include "agent/turn/tool_call_execution.h"

#include <array>
#include <atomic>
#include <exception>
#include <memory>

#include "agent/tools/argument_repair.h"
#include "agent/tools/command_approval_execution.h"
#include "agent/tools/tool_approvals.h"
#include "agent/tools/tool_availability.h"
#include "agent/tools/tool_registry.h"
#include "agent/tools/tool_result_images.h"
#include "agent/tools/tool_support.h"
#include "agent/tools/tool_timeouts.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/json.h"

namespace mirel::agent {
namespace {

using tools::WorkspaceToolOutcome;

constexpr std::array<std::string_view, 9> kHostUiTools = {
    "open_in_editor",   "get_workbench_state", "reveal_in_workspace", "show_diff",        "open_web_url",
    "show_diagnostics", "reveal_task_output",  "present_artifacts",   "show_notification"};

constexpr std::size_t kHostUiDiagnosticsLimit = 2000;

bool is_host_ui_tool(std::string_view name) {
  for (std::string_view tool : kHostUiTools) {
    if (tool == name) return true;
  }
  return false;
}

bool is_mcp_tool(const tools::CallableAgentTool* tool) {
  return tool && std::holds_alternative<tools::CallableAgentTool::McpTool>(tool->kind);
}

std::string log_fields(std::string_view session_id, std::string_view message_id) {
  return " session=" + std::string(session_id) + " message=" + std::string(message_id);
}

// The copy of the context one call runs with: its cancellation flag follows the call's token (and
// starts set when the turn's own flag already is), and its ids are the call's.
class CallContext {
 public:
  CallContext(const tools::WorkspaceToolContext& turn, const runtime::CancellationToken& token,
              const tools::ToolCallContext& call)
      : context_(turn), token_(token) {
    bool already = token.is_cancelled() || !tools::check_generation_cancelled(turn).ok();
    auto flag = std::make_shared<std::atomic<bool>>(already);
    link_ = token_.on_cancel([flag] { flag->store(true); });
    context_.cancelled = flag;
    context_.session_id = call.session_id;
    context_.message_id = call.message_id;
    context_.tool_call_id = call.tool_call_id;
  }
  ~CallContext() { token_.remove_callback(link_); }
  CallContext(const CallContext&) = delete;
  CallContext& operator=(const CallContext&) = delete;

  const tools::WorkspaceToolContext& get() const { return context_; }

 private:
  tools::WorkspaceToolContext context_;
  runtime::CancellationToken token_;
  std::uint64_t link_ = 0;
};

WorkspaceToolOutcome failure_outcome(const tools::WorkspaceToolContext& context, std::string tool_call_id,
                                     std::string name, std::string text, const json::Value& attempted,
                                     const json::Value& pending, std::string_view session_id,
                                     std::string_view message_id, const ToolExecutionSettings& settings) {
  WorkspaceToolOutcome outcome;
  outcome.tool_call_id = std::move(tool_call_id);
  outcome.name = std::move(name);
  std::string ids = log_fields(session_id, message_id);

  if (auto marker = settings.parse_command_marker ? settings.parse_command_marker(text) : std::nullopt) {
    auto text_of = [&](std::string_view key) {
      return marker->contains(key) && (*marker)[key].is_string() ? (*marker)[key].get<std::string>()
                                                                  : std::string("unknown");
    };
    std::string code = text_of("code");
    std::string status = text_of("executionStatus");
    write_diagnostic_log("WARN", "Command execution stopped" + ids + " toolCallId=" + outcome.tool_call_id +
                                     " code=" + code + " executionStatus=" + status);
    std::string message =
        status == "unknown"
            ? "Unable to confirm completion. The operation will not be retried automatically. Check the relevant "
              "files or results before starting it again."
            : "The approved operation was not started. Its command or execution conditions changed. Please send a "
              "new request.";
    outcome.result = std::move(*marker);
    outcome.result["error"] = message;
    outcome.content = std::move(message);
    return outcome;
  }

  if (auto request = tools::parse_external_file_access_marker(text)) {
    std::string message = tools::pending_approval_message(*request);
    outcome.result = json::Value{{"error", message}};
    outcome.result["externalFileRequest"] = tools::external_file_request_to_json(*request);
    outcome.result["pendingToolCall"] =
        json::Value{{"id", outcome.tool_call_id}, {"name", outcome.name}, {"arguments", pending}};
    const tools::CallableAgentTool* registered = tools::find_callable_tool(context.callable_tools, outcome.name);
    if (outcome.name == "run_command" || (registered && tools::is_generic_plugin_tool(*registered))) {
      write_diagnostic_log("DEBUG", "Command approval required" + ids + " toolCallId=" + outcome.tool_call_id +
                                        " code=approval_required");
    } else {
      write_diagnostic_log("ERROR", "Workspace tool failed" + ids + " name=" + outcome.name + " error=" + message);
    }
    outcome.content = std::move(message);
    outcome.external_file_request = std::move(*request);
    return outcome;
  }

  outcome.content = tools::kToolFailedPrefix + text;
  outcome.result = json::Value{{"error", text}, {"attemptedArguments", attempted}};
  write_diagnostic_log("ERROR",
                       "Workspace tool failed" + ids + " name=" + outcome.name + " error=" + outcome.content);
  return outcome;
}

WorkspaceToolOutcome success_outcome(const tools::WorkspaceToolContext& context, const tools::ToolCallContext& call,
                                     std::string name, tools::WorkspaceToolOutput output,
                                     const std::optional<tools::ArgumentRepair>& repair, const json::Value& attempted,
                                     const ToolExecutionSettings& settings) {
  WorkspaceToolOutcome outcome;
  outcome.tool_call_id = call.tool_call_id;
  outcome.name = std::move(name);
  outcome.content = std::move(output.summary);
  json::Value& result = outcome.result = std::move(output.result);

  const tools::CallableAgentTool* registered = tools::find_callable_tool(context.callable_tools, outcome.name);
  // Only an MCP tool's result may carry the business annotations; from anything else they are
  // forged and dropped.
  if (!is_mcp_tool(registered) && result.is_object()) {
    result.erase("__mirel_aiBusinessSource");
    result.erase("__mirel_aiBusinessScope");
  }
  bool plugin_succeeded = true;
  if (registered && result.is_object() && result.contains("success") && result["success"].is_boolean()) {
    plugin_succeeded = result["success"].get<bool>();
  }
  if (repair) {
    tools::record_argument_repair(result, *repair, attempted);
    outcome.content += " (runtime repaired arguments)";
  }
  if (!plugin_succeeded) {
    outcome.ok = false;
  } else {
    outcome.ok = true;
    auto stored =
        tools::attach_tool_result_images(result, tools::ToolImageOrigin{call.session_id, call.message_id,
                                                                        call.tool_call_id});
    if (!stored.ok()) {
      const std::string& error = stored.error().message;
      write_diagnostic_log("WARN", "Unable to persist workspace tool image assets" +
                                       log_fields(call.session_id, call.message_id) + " name=" + outcome.name +
                                       " error=" + error);
      if (error.starts_with("PLUGIN_IMAGE_EVIDENCE_INVALID") ||
          error.starts_with("REPORT_IMAGE_REQUIREMENT_MISMATCH")) {
        result = json::Value{{"success", false}, {"error", error}};
        outcome.content = "Plugin output evidence validation failed";
        outcome.ok = false;
      }
    }
  }
  if (settings.record_host_ui_output && !is_host_ui_tool(outcome.name)) {
    std::string text;
    bool first = true;
    for (const char* key : {"stdout", "stderr", "output"}) {
      if (!result.is_object() || !result.contains(key) || !result[key].is_string()) continue;
      if (!first) text += '\n';
      text += result[key].get_ref<const std::string&>();
      first = false;
    }
    if (text.empty()) text = outcome.content;
    json::Value diagnostics = json::Value::array();
    if (result.is_object() && result.contains("diagnostics") && result["diagnostics"].is_array()) {
      for (const auto& item : result["diagnostics"]) {
        if (diagnostics.size() == kHostUiDiagnosticsLimit) break;
        diagnostics.push_back(item);
      }
    }
    settings.record_host_ui_output(call, std::move(text), std::move(diagnostics));
  }
  if (auto artifact = tools::edit_xlsx_result_artifact(outcome.name, result)) {
    outcome.artifact = tools::ToolCreatedFile{std::move(artifact->first), std::move(artifact->second)};
  }
  return outcome;
}

}  // namespace

WorkspaceToolOutcome execute_tool_call(const tools::WorkspaceToolContext& context, PreparedToolCall prepared,
                                       bool no_active_workspace, std::string_view session_id,
                                       std::string_view message_id, const runtime::CancellationToken& token,
                                       const tools::ToolCallRunner& runner, const ToolExecutionSettings& settings) {
  WorkspaceToolCall& call = prepared.call;
  const json::Value attempted = call.arguments;
  std::optional<std::string> failure;
  std::optional<tools::ArgumentRepair> repair;
  if (no_active_workspace && call.name != "mirel_knowledge_search") {
    failure = call.name + " is unavailable because this Agent session has no active workspace";
  } else {
    repair = tools::repair_tool_arguments(call.name, call.arguments, settings.reference_paths);
    if (repair) call.arguments = repair->arguments;
  }
  const json::Value& pending = call.arguments;

  if (token.is_cancelled()) {
    failure = tools::kGenerationCancelledText;
  } else if (!failure) {
    auto available = tools::check_tool_availability(context, call.name);
    if (!available.ok()) failure = available.error().message;
  }
  if (!failure) {
    tools::ToolCallContext call_context{std::string(session_id), std::string(message_id), prepared.tool_call_id,
                                        std::nullopt};
    tools::ToolResult output = fail("");
    try {
      CallContext scoped(context, token, call_context);
      output = runner(scoped.get(), call_context, call.name, call.arguments, token);
    } catch (const std::exception& error) {
      write_diagnostic_log("ERROR", "Workspace tool panicked" + log_fields(session_id, message_id) +
                                        " name=" + call.name + " error=" + error.what());
      return tools::panicked_tool_outcome(prepared.tool_call_id, call.name);
    } catch (...) {
      write_diagnostic_log("ERROR", "Workspace tool panicked" + log_fields(session_id, message_id) +
                                        " name=" + call.name);
      return tools::panicked_tool_outcome(prepared.tool_call_id, call.name);
    }
    if (output.ok()) {
      return success_outcome(context, call_context, call.name, std::move(output).value(), repair, attempted,
                             settings);
    }
    failure = output.error().message;
  }
  return failure_outcome(context, std::move(prepared.tool_call_id), call.name, std::move(*failure), attempted,
                         pending, session_id, message_id, settings);
}

WorkspaceToolOutcome execute_timed_tool_call(const tools::WorkspaceToolContext& context, PreparedToolCall prepared,
                                             bool no_active_workspace, std::string_view session_id,
                                             std::string_view message_id,
                                             const runtime::CancellationToken& generation,
                                             const tools::ToolCallRunner& runner,
                                             const ToolExecutionSettings& settings) {
  std::string name = prepared.call.name;
  return tools::run_timed_tool_call(name, generation, *settings.clock, [&](const runtime::CancellationToken& token) {
    return execute_tool_call(context, std::move(prepared), no_active_workspace, session_id, message_id, token,
                             runner, settings);
  });
}

tools::ToolCallRunner read_only_tool_runner() {
  return [](const tools::WorkspaceToolContext& context, const tools::ToolCallContext&, std::string_view name,
            const json::Value& arguments, const runtime::CancellationToken&) {
    return tools::dispatch_read_only_tool(context, name, arguments);
  };
}

WorkspaceToolOutcome run_worker_tool_call(const tools::WorkspaceToolContext& context, PreparedToolCall prepared,
                                          bool no_active_workspace, std::string_view session_id,
                                          std::string_view message_id, const runtime::CancellationToken& generation,
                                          const ToolExecutionSettings& settings) {
  return execute_timed_tool_call(context, std::move(prepared), no_active_workspace, session_id, message_id,
                                 generation, read_only_tool_runner(), settings);
}

}  // namespace mirel::agent
