#pragma once
// Approvals by failing: a tool that needs the user's consent fails with the external-file access
// marker followed by the compact JSON of an `AiExternalFileAccessRequest`. The executor turns such
// an error into a pending approval and re-runs the call once the user approved it; the approval
// key binds the approval to one exact call.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/external_file_access.h"
#include "agent/tools/tool_context.h"
#include "base/sha256.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

inline constexpr std::string_view kExternalFileAccessMarker = "__MIREL_AI_EXTERNAL_FILE_ACCESS_REQUIRED__";
inline constexpr char kWorkspaceLimitedReason[] = "External file access is disabled in workspace-limited mode";

// The compact JSON text: path, operation, reason, then scope, approvalKey, paths when present.
std::string serialize_external_file_access_request(const AiExternalFileAccessRequest& request);
// The request as a JSON value (absent members left out).
json::Value external_file_request_to_json(const AiExternalFileAccessRequest& request);
// The marker followed by the request's JSON.
std::string external_file_access_marker_text(const AiExternalFileAccessRequest& request);
// The record from its JSON text: an object (the three texts required, `scope`, `approvalKey` and
// `paths` absent or null, other keys ignored, a repeated key refused) or an array of the six
// fields; only white space may follow. The error is the JSON reader's.
Result<AiExternalFileAccessRequest> parse_external_file_access_request(std::string_view text);
// The request carried by a marker text; none for any other text or unreadable JSON.
std::optional<AiExternalFileAccessRequest> parse_external_file_access_marker(std::string_view error_text);
// The marker text for reading (or another operation on) a path outside the workspace.
std::string request_external_file_access(std::string_view operation, const std::filesystem::path& path);
// The text shown while the call waits for the user.
std::string pending_approval_message(const AiExternalFileAccessRequest& request);

// Feeds one digest field: its length as 8 big-endian bytes, then its bytes.
void digest_update_length_prefixed(Sha256& state, std::string_view bytes);

// Whether `key` is one of the turn's approved entries (exact text).
bool is_approved_entry(const WorkspaceToolContext& context, std::string_view key);

// "workspace-change:" + hex SHA-256 of tool name, NUL, canonical JSON of the arguments.
std::string file_change_approval_key(std::string_view tool_name, const json::Value& arguments);
// In strict approval mode: the marker text unless this exact call was approved; none otherwise.
std::optional<std::string> file_change_approval_target(const WorkspaceToolContext& context, std::string_view tool_name,
                                                       const json::Value& arguments, std::string_view operation,
                                                       const std::vector<std::string>& display_paths, bool external);
// Same for a serial debug plugin action; `config_json` is the compact JSON of the port
// configuration in its declared order.
std::optional<std::string> serial_action_approval_target(const WorkspaceToolContext& context,
                                                         std::string_view plugin_id, std::string_view tool_name,
                                                         const json::Value& arguments, std::string_view config_json,
                                                         std::string_view description);

// The debug action number (0..15) of a tool of the official Reze build plugin; none otherwise.
std::optional<int> reze_debug_tool_action(std::string_view plugin_id, std::string_view tool_name);

}  // namespace mirel::agent::tools
