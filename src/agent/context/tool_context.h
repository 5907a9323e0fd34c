#pragma once
// The turn's tool context, assembled before the first model round: the canonical workspace
// folder, the external targets the user already approved, the absolute paths outside the
// workspace that the user named (in the message or as manual references), and the agent tools
// that plugins and MCP servers contribute, reloaded between rounds.
//
// Paths are Linux paths: absolute paths in a message are found where a "/" begins the text or
// follows white space or an opening delimiter; containment in the workspace is byte-exact.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/provider_config.h"
#include "agent/records/task_context.h"
#include "agent/tools/tool_context.h"
#include "base/result.h"

namespace mirel::agent {

using AgentToolEntry = tools::CallableAgentTool;

// Where the agent tools come from; each loader answers the tools or its failure text.
struct AgentToolSources {
  std::function<Result<std::vector<AgentToolEntry>>()> plugin_tools;
  std::function<Result<std::vector<AgentToolEntry>>()> mcp_tools;
};

struct RuntimeToolContext {
  std::filesystem::path workspace_root;  // canonical
  std::vector<std::string> approved_external_targets;
  std::vector<std::filesystem::path> mentioned_external_paths;  // canonical, in order of discovery
  std::optional<AiWebSearchBrokerConfig> web_search_broker;
  std::vector<AgentToolEntry> agent_tools;
  std::array<std::uint8_t, 32> provider_trust_context{};
  bool write_tools_allowed = false;
  bool caller_flag = false;
  bool english = false;
  tools::FileAccessMode file_access_mode = tools::FileAccessMode::workspace_limited;
};

struct RuntimeToolContextRequest {
  std::string_view message;
  const AiContextPayload* payload = nullptr;
  bool write_tools_allowed = false;
  tools::FileAccessMode file_access_mode = tools::FileAccessMode::workspace_limited;
  bool caller_flag = false;
  std::array<std::uint8_t, 32> provider_trust_context{};
  std::optional<AiWebSearchBrokerConfig> web_search_broker;
  bool english = false;
};

// None for a missing, blank, unresolvable or non-folder workspace. Failed tool loads are logged
// at WARN and count as no tools.
std::optional<RuntimeToolContext> collect_runtime_tool_context(const RuntimeToolContextRequest& request,
                                                               const AgentToolSources& sources);

// Reloads plugin and MCP tools (tools already in the context win over fresh ones of the same
// name); the number of usable MCP tools, or the failure text with the context unchanged.
Result<std::size_t> refresh_runtime_tool_context(RuntimeToolContext& context, const AgentToolSources& sources);

// Without write tools both lists keep only read-only entries; on a name collision the second
// list's entry wins; order otherwise kept.
std::vector<AgentToolEntry> merge_agent_tool_lists(std::vector<AgentToolEntry> first, std::vector<AgentToolEntry> second,
                                                   bool write_tools_allowed);
// As above, but only `added` is reduced to read-only entries.
std::vector<AgentToolEntry> merge_runtime_agent_tools(std::vector<AgentToolEntry> base,
                                                      std::vector<AgentToolEntry> added, bool write_tools_allowed);

// Approval targets that are not paths ("command:", "mcp-call:", …) stay as they are; a path
// becomes its canonical form, or for a file not yet made its canonical parent joined with its name.
Result<std::string> normalize_approval_key(std::string_view text);

// The path as text, trailing "/" removed; a text of only "/" becomes empty. Other bytes, "\"
// included, are kept.
std::string normalize_path_trim_slash(const std::filesystem::path& path);

// The texts in a message that may name paths: quoted texts, then absolute paths.
std::vector<std::string> path_candidates(std::string_view message);

}  // namespace mirel::agent
