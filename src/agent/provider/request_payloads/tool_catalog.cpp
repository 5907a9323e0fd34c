#include "agent/provider/request_payloads/tool_catalog.h"

namespace mirel::provider {

using enum ToolCategory;

const std::array<ToolCatalogEntry, 42> kToolCatalog = {{
    {"list_workspace", Read},
    {"list_plugins", Read},
    {"list_mcp_servers", Read},
    {"open_plugin_editor_view", HostAction},
    {"open_mirelscope_project", HostAction},
    {"read_file", Read},
    {"read_pdf", Read},
    {"read_xlsx", Read},
    {"read_line", Read},
    {"read_many", Read},
    {"find_files", Search},
    {"search_text", Search},
    {"list_symbols", Read},
    {"go_to_definition", Read},
    {"find_references", Search},
    {"get_diagnostics", Read},
    {"git_status", Read},
    {"git_diff", Read},
    {"git_log", Read},
    {"update_plan", Read},
    {"ui_snapshot", Read},
    {"list_windows", WindowCapture},
    {"capture_window", WindowCapture},
    {"capture_html_preview", HtmlPreviewCapture},
    {"present_image", ImagePresentation},
    {"web_search", WebSearch},
    {"mirel_knowledge_search", KnowledgeBase},
    {"write_file", FileWrite},
    {"create_xlsx", FileWrite},
    {"edit_xlsx", FileWrite},
    {"replace_text", FileWrite},
    {"apply_patch", FileWrite},
    {"run_command", Command},
    {"open_in_editor", HostAction},
    {"get_workbench_state", Read},
    {"reveal_in_workspace", HostAction},
    {"show_diff", HostAction},
    {"open_web_url", HostAction},
    {"show_diagnostics", HostAction},
    {"reveal_task_output", HostAction},
    {"present_artifacts", HostAction},
    {"show_notification", HostAction},
}};

std::optional<ToolCatalogEntry> find_catalog_tool(std::string_view name) {
  for (const auto& entry : kToolCatalog) {
    if (entry.name == name) return entry;
  }
  return std::nullopt;
}

}  // namespace mirel::provider
