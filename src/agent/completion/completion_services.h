#pragma once
// Small services the completion code offers its neighbours: the approval resolutions written when
// the user decides on pending tool calls, the usage record of a safety review call, and the fixed
// texts and small helpers that tool result checks, native windows and host actions share.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/completion/context_documents.h"
#include "agent/provider/stream_parsing/native_tool_calls.h"
#include "agent/records/approvals.h"
#include "agent/records/input_token_stats.h"
#include "base/clock.h"
#include "core/json/value.h"

namespace mirel::agent {

// One pending tool call awaiting the user's decision.
struct PendingApprovalCall {
  std::string source_message_id;
  std::string tool_call_id;
  std::string action_digest;
};

// One resolution per (call, decision) pair, up to the shorter list; one `decidedAt` for the batch.
std::vector<ApprovalResolution> build_approval_resolutions(const std::vector<PendingApprovalCall>& pending,
                                                           const std::vector<ApprovalDecision>& decisions,
                                                           std::string_view reply_message_id, std::string_view source,
                                                           const Clock& clock = system_clock());

// The reviewer call's usage: kind safety_review, round "{id}:safety-review".
AiInputTokenStats safety_review_token_stats(AiInputTokenStats stats, std::string_view id);

// True unless the result has `ok` true and `status` "opened".
bool host_ui_result_not_opened(const ::mirel::json::Value& result);

// Each call's id replaced by `id` when one is given (kept otherwise); an empty name becomes
// `default_name`.
void fill_tool_call_item_defaults(std::vector<provider::NativeToolCall>& items, const std::optional<std::string>& id,
                                  std::string_view default_name);

// True when `name` equals none of the caller's seven reserved names.
bool name_not_in_reserved_set(std::string_view name, const std::array<std::string, 7>& reserved);

// The context injection receipt builder bound to the scope key, anchor entry id and carrying text
// the caller captured, for code that only holds the prepared document.
using ContextInjectionReceiptBuilder =
    std::function<Result<::mirel::json::Value>(const PreparedContextDocument& document)>;
ContextInjectionReceiptBuilder forward_context_injection_receipt(std::string scope_key, std::string anchor_entry_id,
                                                                 std::string carrying_text);

inline constexpr std::string_view kMcpInvalidStructuredContent = "MCP_PROTOCOL_INVALID: invalid structuredContent: ";
inline constexpr std::string_view kMcpInvalidToolResult = "MCP_PROTOCOL_INVALID: invalid tool result: ";
inline constexpr std::string_view kMcpLowSensitivityNotObject =
    "MCP_TOOL_RESULT_POLICY_VIOLATION: low-sensitivity content item must be an object";
inline constexpr std::string_view kMcpLowSensitivityTextMissing =
    "MCP_TOOL_RESULT_POLICY_VIOLATION: low-sensitivity content item text is missing";
inline constexpr std::string_view kMcpLowSensitivityNotStrictJson =
    "MCP_TOOL_RESULT_POLICY_VIOLATION: low-sensitivity text is not strict JSON: ";
inline constexpr std::string_view kNativeDataFieldInvalid = "NATIVE_DATA_SCHEMA_MARKER_INVALID: record field is invalid";
inline constexpr std::string_view kNativeDataMigrationMissing =
    "NATIVE_DATA_SCHEMA_MARKER_INVALID: migrationId is missing";
inline constexpr std::string_view kNativeWindowHelloCapabilitiesNotArray =
    "Native window hello capabilities must be an array";
inline constexpr std::string_view kNativeWindowHelloCapabilityInvalid = "Native window hello capability is invalid";
inline constexpr std::string_view kNativeWindowReadyMcpPortInvalid = "Native window ready MCP port is invalid";
inline constexpr std::string_view kNativeWindowReadyResourceContextMissing =
    "Native window ready resource context payload is missing";
inline constexpr std::string_view kNativeWindowPayloadNotObject = "Native window protocol payload must be an object";

}  // namespace mirel::agent
