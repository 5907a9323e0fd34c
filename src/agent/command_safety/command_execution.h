#pragma once
// The command execution marker: the one machine-readable failure text that tells the model an
// approved command was not started (or may have run) and that only a fresh user request can run
// it again. Also the digest that ties an approval to one exact call, and the bounded error texts
// that go with a failed start.

#include <optional>
#include <string>
#include <string_view>

#include "agent/records/runtime_history.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent::command_safety {

inline constexpr std::string_view kCommandExecutionMarker = "__MIREL_AI_COMMAND_EXECUTION__";

inline constexpr char kBindingChangedCode[] = "COMMAND_APPROVAL_BINDING_CHANGED";
inline constexpr char kBatchAbortedCode[] = "COMMAND_BATCH_ABORTED_NOT_STARTED";
inline constexpr char kCallIdReusedCode[] = "COMMAND_APPROVAL_CALL_ID_REUSED";
inline constexpr char kPrestartFailedCode[] = "COMMAND_PRESTART_FAILED";
inline constexpr char kOutcomeUnknownCode[] = "COMMAND_EXECUTION_OUTCOME_UNKNOWN";

inline constexpr char kNotStarted[] = "notStarted";
inline constexpr char kStatusUnknown[] = "unknown";

inline constexpr char kApprovalNoLongerActive[] = "This approval is no longer active. Send a new request to continue.";

// The outcome object {approvalToolCallId, code, executionStatus, retryPolicy: "freshUserRequest"}.
json::Value command_outcome_object(std::string_view code, std::string_view execution_status,
                                   std::string_view approval_tool_call_id);
// The marker followed by the compact JSON of `outcome` (keys in byte order).
std::string command_marker_text(const json::Value& outcome);
// The marker of a fresh outcome object.
std::string command_error_result(std::string_view code, std::string_view execution_status,
                                 std::string_view approval_tool_call_id);

// The outcome object of a marker whose `executionStatus` is "notStarted" or "unknown"; none for
// every other text (prefix only, trailing text, other statuses).
std::optional<json::Value> parse_command_execution_marker(std::string_view text);

// SHA-256 (lower-case hex) of {"id","name","arguments"} in this order, compact, argument keys in
// byte order; kApprovalNoLongerActive when the call cannot be written (invalid UTF-8).
Result<std::string> tool_call_digest(const WorkspaceToolCall& call);

// Provider secrets redacted, then cut to 512 characters plus "..." when longer.
std::string bounded_command_error_text(std::string_view text);
// Provider secrets redacted, then cut to 511 characters plus "..." when longer.
std::string prestart_cause_text(std::string_view text);

}  // namespace mirel::agent::command_safety
