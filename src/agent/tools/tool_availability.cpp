#include "agent/tools/tool_availability.h"

#include <string>

namespace mirel::agent::tools {

Result<ToolCategory> check_tool_availability(const WorkspaceToolContext& context, std::string_view tool_name) {
  constexpr char kRunCommandAgentOnly[] = "run_command is only available in Agent mode";
  if (auto entry = provider::find_catalog_tool(tool_name)) {
    switch (entry->category) {
      case ToolCategory::Read:
      case ToolCategory::Search:
      case ToolCategory::WebSearch:
        return entry->category;
      case ToolCategory::KnowledgeBase:
        if (context.knowledge_search_configured) return entry->category;
        return fail("Mirel knowledge base is not configured for this network profile");
      case ToolCategory::FileWrite:
      case ToolCategory::HostAction:
        if (context.agent_mode) return entry->category;
        return fail(std::string(tool_name) + " is only available in Agent mode");
      case ToolCategory::Command:
        if (context.agent_mode) return entry->category;
        return fail(kRunCommandAgentOnly);
      case ToolCategory::WindowCapture:
        if (context.model_accepts_images) return entry->category;
        return fail("Window capture requires a selected model with image input enabled");
      case ToolCategory::HtmlPreviewCapture:
        if (!context.agent_mode) return fail("capture_html_preview is only available in Agent mode");
        if (!context.model_accepts_images) {
          return fail("HTML preview capture requires a selected model with image input enabled");
        }
        return entry->category;
      case ToolCategory::ImagePresentation:
        if (context.model_accepts_images) return entry->category;
        return fail("Image presentation requires a selected model with image input enabled");
    }
  }
  if (const CallableAgentTool* tool = find_callable_tool(context.callable_tools, tool_name)) {
    if (!tool->writes) return ToolCategory::Read;
    if (context.agent_mode) return ToolCategory::Command;
    return fail(kRunCommandAgentOnly);
  }
  return fail("Unknown workspace tool: " + std::string(tool_name));
}

}  // namespace mirel::agent::tools
