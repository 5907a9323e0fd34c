#include "agent/tools/tool_context.h"

#include <cstdlib>

#include "core/agent_home.h"

namespace mirel::agent::tools {

FileAccessMode parse_file_access_mode(std::string_view text) {
  if (text == "strictApproval") return FileAccessMode::strict_approval;
  if (text == "externalFullAccess") return FileAccessMode::external_full_access;
  return FileAccessMode::workspace_limited;
}

const CallableAgentTool* find_callable_tool(const std::vector<CallableAgentTool>& tools, std::string_view name) {
  for (const auto& tool : tools) {
    if (tool.function_name == name) return &tool;
  }
  return nullptr;
}

Status check_generation_cancelled(const WorkspaceToolContext& context) {
  if (context.cancelled && context.cancelled->load(std::memory_order_relaxed)) return fail(kGenerationCancelledText);
  return {};
}

std::optional<std::filesystem::path> resolve_context_profile_folder() {
  auto home = resolve_agent_home_dir();
  if (!home.ok()) return std::nullopt;
  char* resolved = ::realpath(home->c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::filesystem::path canonical(resolved);
  std::free(resolved);
  return canonical;
}

command_safety::ToolCallContext tool_call_context_of(const WorkspaceToolContext& context) {
  return {context.session_id, context.message_id, context.tool_call_id, context.call_supplement, context.approval_grant};
}

}  // namespace mirel::agent::tools
