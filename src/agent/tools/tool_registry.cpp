#include "agent/tools/tool_registry.h"

#include <array>
#include <string>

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
#include "agent/tools/ui_snapshot.h"
#include "agent/tools/window_capture.h"
#include "agent/tools/workspace_io_search.h"
#include "agent/tools/write_file.h"

namespace mirel::agent::tools {
namespace {

constexpr std::array kHandlers = std::to_array<WorkspaceToolEntry>({
    {"list_workspace", &run_list_workspace_tool},
    {"read_file", &run_read_file_tool},
    {"read_line", &run_read_line_tool},
    {"read_many", &run_read_many_tool},
    {"read_xlsx", &run_read_xlsx_tool},
    {"create_xlsx", &run_create_xlsx_tool},
    {"edit_xlsx", &run_edit_xlsx_tool},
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

}  // namespace

std::span<const WorkspaceToolEntry> workspace_tool_handlers() { return kHandlers; }

WorkspaceToolHandler find_workspace_tool_handler(std::string_view name) {
  for (const auto& entry : kHandlers) {
    if (entry.name == name) return entry.handler;
  }
  return nullptr;
}

ToolResult dispatch_workspace_tool(const WorkspaceToolContext& context, std::string_view name,
                                   const json::Value& arguments, ModifiedFileRecorder* recorder) {
  for (const auto& entry : kHandlers) {
    if (entry.name != name) continue;
    if (entry.recording_handler) return entry.recording_handler(context, arguments, recorder);
    return entry.handler(context, arguments);
  }
  return fail("Unknown workspace tool: " + std::string(name));
}

}  // namespace mirel::agent::tools
