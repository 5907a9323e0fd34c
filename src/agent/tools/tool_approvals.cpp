#include "agent/tools/tool_approvals.h"

#include <array>

#include "base/utf.h"
#include "core/agent_config/models_config.h"
#include "core/json/json.h"

namespace mirel::agent::tools {
namespace {

constexpr char kApprovalPrefix[] = "Mirel AI needs user approval in the chat approval card before ";

// Approval keys hash the arguments in their canonical form, so member order never matters;
// a value the canonical form cannot hold falls back to the compact writer (also sorted).
std::string canonical_arguments_text(const json::Value& arguments) {
  std::string text;
  if (!json::canonical_json_bytes(arguments, text).ok()) text = json::write_compact(arguments);
  return text;
}

}  // namespace

std::string serialize_external_file_access_request(const AiExternalFileAccessRequest& request) {
  return json::encode_compact(request);
}

json::Value external_file_request_to_json(const AiExternalFileAccessRequest& request) {
  return json::encode(request);
}

std::string external_file_access_marker_text(const AiExternalFileAccessRequest& request) {
  return std::string(kExternalFileAccessMarker) + serialize_external_file_access_request(request);
}

Result<AiExternalFileAccessRequest> parse_external_file_access_request(std::string_view text) {
  return json::decode_text<AiExternalFileAccessRequest>(text);
}

std::optional<AiExternalFileAccessRequest> parse_external_file_access_marker(std::string_view error_text) {
  if (!error_text.starts_with(kExternalFileAccessMarker)) return std::nullopt;
  auto request = parse_external_file_access_request(error_text.substr(kExternalFileAccessMarker.size()));
  if (!request.ok()) return std::nullopt;
  return std::move(request).value();
}

std::string request_external_file_access(std::string_view operation, const std::filesystem::path& path) {
  AiExternalFileAccessRequest request;
  request.path = agent_config::display_path_string_lossy(path);
  request.operation = std::string(operation);
  request.reason = kWorkspaceLimitedReason;
  return external_file_access_marker_text(request);
}

std::string pending_approval_message(const AiExternalFileAccessRequest& request) {
  const std::string& path = request.path;
  const std::string& operation = request.operation;
  std::string text = kApprovalPrefix;
  if (request.scope == "mcp") return text + "MCP call: " + path;
  if (operation == "captureWindow") return text + "capturing window pixels: " + path;
  if (operation == "hostAction") return text + "changing host application state: " + path;
  if (operation == "mcpCall") return text + "MCP call: " + path;
  if (request.scope == "workspace") return text + "workspace " + operation + ": " + path;
  if (operation == "runCommand") return text + "terminal command: " + path;
  return text + "external file " + operation + ": " + path;
}

void digest_update_length_prefixed(Sha256& state, std::string_view bytes) {
  std::uint64_t length = bytes.size();
  std::array<char, 8> prefix{};
  for (int i = 7; i >= 0; --i) {
    prefix[static_cast<std::size_t>(i)] = static_cast<char>(length & 0xff);
    length >>= 8;
  }
  state.update(std::string_view(prefix.data(), prefix.size()));
  state.update(bytes);
}

bool is_approved_entry(const WorkspaceToolContext& context, std::string_view key) {
  for (const auto& entry : context.approved_entries) {
    if (utf8_lossy(entry) == key) return true;
  }
  return false;
}

std::string file_change_approval_key(std::string_view tool_name, const json::Value& arguments) {
  std::string input(tool_name);
  input.push_back('\0');
  input += canonical_arguments_text(arguments);
  return "workspace-change:" + sha256_hex(input);
}

std::optional<std::string> file_change_approval_target(const WorkspaceToolContext& context, std::string_view tool_name,
                                                       const json::Value& arguments, std::string_view operation,
                                                       const std::vector<std::string>& display_paths, bool external) {
  if (context.file_access_mode != FileAccessMode::strict_approval) return std::nullopt;
  std::string key = file_change_approval_key(tool_name, arguments);
  if (is_approved_entry(context, key)) return std::nullopt;
  AiExternalFileAccessRequest request;
  request.path = display_paths.empty() ? std::string() : display_paths.front();
  request.operation = std::string(operation);
  request.reason = "Strict approval mode requires confirmation before this operation";
  request.scope = external ? "external" : "workspace";
  request.approval_key = std::move(key);
  if (display_paths.size() >= 2) request.paths = display_paths;
  return external_file_access_marker_text(request);
}

std::optional<std::string> serial_action_approval_target(const WorkspaceToolContext& context,
                                                         std::string_view plugin_id, std::string_view tool_name,
                                                         const json::Value& arguments, std::string_view config_json,
                                                         std::string_view description) {
  if (context.file_access_mode != FileAccessMode::strict_approval) return std::nullopt;
  std::string input(plugin_id);
  input.push_back('\0');
  input += tool_name;
  input.push_back('\0');
  input += config_json;
  input.push_back('\0');
  input += canonical_arguments_text(arguments);
  std::string key = "command:serial-debug:" + sha256_hex(input);
  if (is_approved_entry(context, key)) return std::nullopt;
  AiExternalFileAccessRequest request;
  request.path = std::string(description);
  request.operation = "hostAction";
  request.reason =
      "Strict approval requires confirmation before this Serial Debug plugin action uses the selected port, "
      "configuration, and data";
  request.scope = "plugin";
  request.approval_key = std::move(key);
  return external_file_access_marker_text(request);
}

std::optional<int> reze_debug_tool_action(std::string_view plugin_id, std::string_view tool_name) {
  static constexpr std::array<std::string_view, 16> kActions = {
      "start-debug",       "set-breakpoint",  "remove-breakpoint", "continue-debug",
      "pause-debug",       "step-debug",      "stop-debug",        "debug-status",
      "reset-debug",       "run-to-cursor",   "debug-stack-trace", "debug-variables",
      "evaluate-debug-expression", "debug-registers", "read-debug-memory", "write-debug-memory"};
  if (plugin_id != "mirel_ai.reze_build") return std::nullopt;
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    if (kActions[i] == tool_name) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace mirel::agent::tools
