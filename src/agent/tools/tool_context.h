#pragma once
// What every workspace tool handler receives and returns.
//
// A handler takes the per-call `WorkspaceToolContext` and the call's JSON arguments and returns a
// `WorkspaceToolOutput` or an error text. An error text that begins with the external-file access
// marker (tool_approvals.h) is a pending approval, not a failure; the executor tells them apart.

#include <array>
#include <atomic>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/command_safety/command_approval.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

enum class FileAccessMode { strict_approval, workspace_limited, external_full_access };

// "strictApproval", "workspaceLimited", "externalFullAccess"; anything else is workspaceLimited.
FileAccessMode parse_file_access_mode(std::string_view text);

// One tool beyond the fixed workspace tools that the model may call in this turn: a plugin task
// tool, an Agent report contribution, an MCP tool or a Runtime Agent Tool. Looked up by its
// function name, byte for byte; the first of equal names wins.
struct CallableAgentTool {
  struct ReportContribution {
    std::string report_contribution_id;
    bool plain_text = false;
  };
  struct McpTool {
    std::string mcp_server_id;
    std::string mcp_tool_name;
    std::optional<std::string> native_session_key;
    std::optional<std::uint64_t> native_generation;
  };
  struct RuntimeTool {
    std::uint64_t runtime_generation = 0;
    std::uint64_t registration_generation = 0;
  };
  struct PluginTask {
    std::string task_id;
    std::string program;
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> declared_executables;  // permissions.process.execute
  };

  std::string function_name;
  std::string plugin_id;
  std::string plugin_name;
  std::string plugin_tool_id;
  std::string title;
  std::string description;
  json::Value input_schema;
  bool writes = false;            // access "write"; false is "read"
  bool approval_per_call = false; // approval "per-call"; false is "none"
  std::variant<PluginTask, ReportContribution, McpTool, RuntimeTool> kind;
};

// The same record under the names the executor and the plugin tool calls use for it.
using PluginToolDefinition = CallableAgentTool;
using RegisteredAgentTool = CallableAgentTool;

// The first callable tool of that exact function name.
const CallableAgentTool* find_callable_tool(const std::vector<CallableAgentTool>& tools, std::string_view name);

struct WorkspaceToolContext {
  std::filesystem::path workspace_root;  // canonical (realpath)
  bool agent_mode = false;
  bool model_accepts_images = false;
  bool english_ui = true;
  FileAccessMode file_access_mode = FileAccessMode::workspace_limited;
  // Paths and approval keys the user approved for this turn; compared exactly.
  std::vector<std::string> approved_entries;
  // The profile folder, canonical; none when it cannot be determined. Files below it may be read
  // without an external-file approval (the sensitive-file rules still apply).
  std::optional<std::filesystem::path> profile_folder;
  // Whether a knowledge-search endpoint is configured for this build's network profile.
  bool knowledge_search_configured = false;
  std::vector<CallableAgentTool> callable_tools;
  // The turn's provider trust context; MCP and Runtime Agent Tool approval digests include it.
  std::array<std::uint8_t, 32> provider_context_digest{};
  // The turn's cancellation flag, set from another thread when the user cancels; tools that loop
  // poll it. None: the call cannot be cancelled.
  std::shared_ptr<const std::atomic<bool>> cancelled;
  // The call's place in its session: images of its result are stored under these.
  std::string session_id;
  std::string message_id;
  std::string tool_call_id;
  // The approval this exact call carries, and what the safety review approved for it; none for a
  // call that was not approved.
  std::shared_ptr<command_safety::CommandApprovalGrant> approval_grant;
  std::optional<command_safety::CallSupplement> call_supplement;
};

// The call's identity and approvals as the command checks take them.
command_safety::ToolCallContext tool_call_context_of(const WorkspaceToolContext& context);

inline constexpr char kGenerationCancelledText[] = "AI generation cancelled";
// Fails with "AI generation cancelled" once the turn's flag is set.
Status check_generation_cancelled(const WorkspaceToolContext& context);

// The profile folder as the context holds it: resolved and canonicalised, none when it cannot be
// determined or does not exist.
std::optional<std::filesystem::path> resolve_context_profile_folder();

struct WorkspaceToolOutput {
  json::Value result;   // an object; its keys serialise in byte order
  std::string summary;  // "Workspace tool result: …"
};

using ToolResult = Result<WorkspaceToolOutput>;

inline constexpr char kToolResultPrefix[] = "Workspace tool result: ";

}  // namespace mirel::agent::tools
