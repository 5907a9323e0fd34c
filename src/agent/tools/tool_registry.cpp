#include "agent/tools/tool_registry.h"

#include <array>
#include <cstdlib>
#include <string>

#include "agent/command_safety/protected_xlsx_sources.h"
#include "agent/provider/request_payloads/tool_catalog.h"
#include "agent/tools/bounded_workspace_search.h"
#include "agent/tools/file_finding.h"
#include "agent/tools/git_tools.h"
#include "agent/tools/run_command.h"
#include "agent/tools/patch_replace.h"
#include "agent/tools/pdf.h"
#include "agent/tools/plan_tool.h"
#include "agent/tools/session_image_assets.h"
#include "agent/tools/spreadsheet.h"
#include "agent/tools/spreadsheet_create.h"
#include "agent/tools/spreadsheet_edit.h"
#include "agent/tools/tool_support.h"
#include "agent/tools/ui_snapshot.h"
#include "agent/tools/window_capture.h"
#include "agent/tools/workspace_io_search.h"
#include "agent/tools/write_file.h"

namespace mirel::agent::tools {
namespace {

// The spreadsheet tools poll a callback; it reads the same flag as every other tool.
std::function<bool()> cancellation_flag(const WorkspaceToolContext& context) {
  return [&context] { return !check_generation_cancelled(context).ok(); };
}

constexpr std::array kHandlers = std::to_array<WorkspaceToolEntry>({
    {"list_workspace", &run_list_workspace_tool},
    {"read_file", &run_read_file_tool},
    {"read_line", &run_read_line_tool},
    {"read_many", &run_read_many_tool},
    {"read_xlsx", [](const WorkspaceToolContext& context, const json::Value& arguments) {
       return run_read_xlsx(context, arguments, cancellation_flag(context));
     }},
    {"create_xlsx", [](const WorkspaceToolContext& context, const json::Value& arguments) {
       return run_create_xlsx(context, arguments, cancellation_flag(context));
     }},
    {"edit_xlsx", [](const WorkspaceToolContext& context, const json::Value& arguments) {
       return run_edit_xlsx(context, arguments, cancellation_flag(context));
     }},
    {"write_file", &run_write_file_tool, &run_write_file_tool},
    {"apply_patch", &run_apply_patch_tool, &run_apply_patch_tool},
    {"replace_text", &run_replace_text_tool, &run_replace_text_tool},
    {"find_files", &run_find_files_tool},
    {"search_text", [](const WorkspaceToolContext& context, const json::Value& arguments) {
       return run_search_text_tool(context, arguments);
     }},
    {"read_pdf", &run_read_pdf_tool},
    {"list_symbols", &run_list_symbols_tool},
    {"update_plan", &run_update_plan_tool},
    {"ui_snapshot", [](const WorkspaceToolContext& context, const json::Value& arguments) {
       return run_ui_snapshot_tool(context, arguments);
     }},
    {"list_windows", &list_windows_tool},
    {"capture_window", &capture_window_tool},
    {"present_image", &present_image_tool},
    {"git_status", &run_git_status_tool},
    {"git_diff", &run_git_diff_tool},
    {"git_log", &run_git_log_tool},
    {"run_command",
     [](const WorkspaceToolContext& context, const json::Value& arguments) {
       return run_command_tool(context, arguments, nullptr);
     },
     [](const WorkspaceToolContext& context, const json::Value& arguments, ModifiedFileRecorder* recorder) {
       return run_command_tool(context, arguments, recorder);
     }},
});

ToolResult unknown_tool(std::string_view name) { return fail("Unknown workspace tool: " + std::string(name)); }

// The workbook an edit_xlsx call edited, by the path text its result reports.
void protect_edited_workbook(const WorkspaceToolContext& context, const json::Value& result,
                             TurnChangeTracker& tracker) {
  if (!result.is_object() || !result.contains("sourcePath") || !result["sourcePath"].is_string()) return;
  std::filesystem::path source(result["sourcePath"].get<std::string>());
  if (source.is_relative()) source = context.workspace_root / source;
  char* resolved = ::realpath(source.c_str(), nullptr);
  tracker.add_protected_source(resolved ? std::string(resolved) : source.lexically_normal().string());
  std::free(resolved);
}

}  // namespace

std::span<const WorkspaceToolEntry> workspace_tool_handlers() { return kHandlers; }

WorkspaceToolHandler find_workspace_tool_handler(std::string_view name) {
  for (const auto& entry : kHandlers) {
    if (entry.name == name) return entry.handler;
  }
  return nullptr;
}

bool is_builtin_workspace_tool(std::string_view name) { return provider::find_catalog_tool(name).has_value(); }

ToolResult dispatch_workspace_tool(const WorkspaceToolContext& context, std::string_view name,
                                   const json::Value& arguments, ModifiedFileRecorder* recorder) {
  for (const auto& entry : kHandlers) {
    if (entry.name != name) continue;
    if (entry.recording_handler) return entry.recording_handler(context, arguments, recorder);
    return entry.handler(context, arguments);
  }
  return unknown_tool(name);
}

ToolResult run_guarded_command_tool(const WorkspaceToolContext& context, const ToolCallContext&,
                                    const json::Value& arguments, TurnChangeTracker* tracker,
                                    const runtime::CancellationToken&) {
  if (tracker) {
    if (auto refusal = command_safety::parse_run_command_arguments(*tracker, arguments)) return fail(*refusal);
  }
  return run_command_tool(context, arguments, tracker);
}

ToolResult dispatch_workspace_tool(const WorkspaceToolContext& context, const ToolCallContext& call,
                                   std::string_view name, const json::Value& arguments, TurnChangeTracker* tracker,
                                   const runtime::CancellationToken& token, const ToolDispatchServices& services) {
  if (name == "run_command") {
    if (!services.run_command) return unknown_tool(name);
    return services.run_command(context, call, arguments, tracker, token);
  }
  if (is_builtin_workspace_tool(name)) {
    auto output = dispatch_workspace_tool(context, name, arguments, tracker);
    if (output.ok() && tracker && name == "edit_xlsx") protect_edited_workbook(context, output->result, *tracker);
    return output;
  }
  const CallableAgentTool* registered = find_callable_tool(context.callable_tools, name);
  if (!registered || !services.registered_tool) return unknown_tool(name);
  return services.registered_tool(context, call, *registered, arguments, tracker, token);
}

ToolResult dispatch_read_only_tool(const WorkspaceToolContext& context, std::string_view name,
                                   const json::Value& arguments) {
  if (is_parallel_read_tool(name)) return dispatch_workspace_tool(context, name, arguments, nullptr);
  return fail("Workspace tool is not safe for parallel execution: " + std::string(name));
}

}  // namespace mirel::agent::tools
