#pragma once
// Small services the completion code offers its neighbours: the approval resolutions written when
// the user decides on pending tool calls, the usage record of a safety review call, and the fixed
// texts that tool result checks and host actions share.

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace mirel::agent
