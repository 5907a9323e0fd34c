#pragma once
// One entry of an agent message's runtime history: what happened between model
// rounds of a turn. A union tagged by `kind`; read from an object (tag plus the
// variant's keys, snake_case aliases accepted) or an array (tag, then the variant's
// fields by position), written as an object with `kind` first. Inside an entry an
// enumeration's one-key object form may hold `{}` as well as null.
//
// An entry records what was asked and answered; nothing runs a tool call because an
// entry says so.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/value.h"

#include "agent/records/approvals.h"
#include "agent/records/html_preview_observation.h"
#include "agent/records/user_choice.h"
#include "base/result.h"
#include "core/json/record.h"

namespace mirel::agent {

// One tool call that the model asked for.
struct WorkspaceToolCall {
  std::optional<std::string> id;
  std::string name;
  mirel::json::Value arguments;  // exactly as received; null when absent
  friend bool operator==(const WorkspaceToolCall&, const WorkspaceToolCall&) = default;
};

MIREL_RECORD(WorkspaceToolCall, "WorkspaceToolCall",
             field(&WorkspaceToolCall::id, "id", optional),
             field(&WorkspaceToolCall::name, "name", required),
             field(&WorkspaceToolCall::arguments, "arguments", with_default));

// An image that a tool call produced, as the model was shown it.
struct AiToolImageObservation {
  std::string observation_id;
  std::string tool_call_id;
  std::string tool_name;
  std::string image_id;
  std::string mime_type;
  std::string content_sha256;
  std::uint32_t image_index = 0;
  std::optional<std::string> source_path;
  friend bool operator==(const AiToolImageObservation&, const AiToolImageObservation&) = default;
};

MIREL_RECORD(AiToolImageObservation, "AiToolImageObservation",
             field(&AiToolImageObservation::observation_id, "observationId", required),
             field(&AiToolImageObservation::tool_call_id, "toolCallId", required),
             field(&AiToolImageObservation::tool_name, "toolName", required),
             field(&AiToolImageObservation::image_id, "imageId", required),
             field(&AiToolImageObservation::mime_type, "mimeType", required),
             field(&AiToolImageObservation::content_sha256, "contentSha256", required),
             field(&AiToolImageObservation::image_index, "imageIndex", required),
             field(&AiToolImageObservation::source_path, "sourcePath", optional | with_default | omit_if_none));

// A JSON value that may be absent, where a present null is a value of its own.
struct PresentJson {
  bool present = false;
  mirel::json::Value value;
  friend bool operator==(const PresentJson&, const PresentJson&) = default;
};
inline Result<PresentJson> mirel_json_decode(const mirel::json::Value& value, const PresentJson*) {
  return PresentJson{true, value};
}
inline mirel::json::Value mirel_json_encode(const PresentJson& present) { return present.value; }

// The variants of an entry, named `AiRuntimeHistoryEntry::<Variant>` below.
namespace runtime_entry {

struct WorkspaceToolRequest {
  std::string tool_call_id;
  std::optional<std::string> tool_name;
  std::optional<std::string> request_source;
  std::optional<std::string> assistant_content;
  std::optional<std::string> reasoning_content;
  std::optional<std::vector<WorkspaceToolCall>> tool_calls;
  mirel::json::Value arguments;
  friend bool operator==(const WorkspaceToolRequest&, const WorkspaceToolRequest&) = default;
};

struct WorkspaceToolResult {
  std::string tool_call_id;
  std::optional<std::string> request_source;
  mirel::json::Value output;
  PresentJson model_projection;
  std::optional<AiHtmlPreviewObservation> preview_observation;
  std::vector<AiToolImageObservation> image_observations;
  friend bool operator==(const WorkspaceToolResult&, const WorkspaceToolResult&) = default;
};

struct SubagentRequest {
  std::string tool_call_id;
  std::optional<std::string> request_source;
  std::optional<std::string> assistant_content;
  std::optional<std::string> reasoning_content;
  mirel::json::Value arguments;
  friend bool operator==(const SubagentRequest&, const SubagentRequest&) = default;
};

struct SubagentResult {
  std::string tool_call_id;
  std::optional<std::string> request_source;
  mirel::json::Value output;
  friend bool operator==(const SubagentResult&, const SubagentResult&) = default;
};

struct UserChoiceRequest {
  agent::UserChoiceRequest request;
  std::optional<std::string> request_source;
  std::optional<std::string> assistant_content;
  std::optional<std::string> reasoning_content;
  friend bool operator==(const UserChoiceRequest&, const UserChoiceRequest&) = default;
};

struct UserChoiceResult {
  agent::UserChoiceResult result;
  std::optional<std::string> request_source;
  mirel::json::Value output;
  friend bool operator==(const UserChoiceResult&, const UserChoiceResult&) = default;
};

struct AssistantCheckpoint {
  std::string checkpoint_id;
  std::string content;
  std::optional<std::string> reasoning_content;
  std::optional<bool> interrupted;
  std::optional<std::string> interruption_reason;
  friend bool operator==(const AssistantCheckpoint&, const AssistantCheckpoint&) = default;
};

struct RuntimeInstruction {
  std::string instruction_id;
  std::string content;
  std::optional<mirel::json::Value> context_injection;
  std::optional<ApprovalDenial> approval_denial;
  std::optional<ApprovalResolution> approval_resolution;
  friend bool operator==(const RuntimeInstruction&, const RuntimeInstruction&) = default;
};

struct UserGuidance {
  std::string guidance_id;
  std::string content;
  friend bool operator==(const UserGuidance&, const UserGuidance&) = default;
};

// Shared keys of the variants; the snake_case spellings are read as aliases.
#define MIREL_ENTRY_TOOL_CALL_ID(V) field(&V::tool_call_id, "toolCallId", required).with_alias("tool_call_id")
#define MIREL_ENTRY_REQUEST_SOURCE(V) field(&V::request_source, "requestSource", optional).with_alias("request_source")
#define MIREL_ENTRY_ASSISTANT_CONTENT(V) \
  field(&V::assistant_content, "assistantContent", optional | with_default).with_alias("assistant_content")
#define MIREL_ENTRY_REASONING_CONTENT(V) \
  field(&V::reasoning_content, "reasoningContent", optional | with_default).with_alias("reasoning_content")

MIREL_RECORD(WorkspaceToolRequest, "WorkspaceToolRequest",
             MIREL_ENTRY_TOOL_CALL_ID(WorkspaceToolRequest),
             field(&WorkspaceToolRequest::tool_name, "toolName", optional | with_default).with_alias("tool_name"),
             MIREL_ENTRY_REQUEST_SOURCE(WorkspaceToolRequest),
             MIREL_ENTRY_ASSISTANT_CONTENT(WorkspaceToolRequest),
             MIREL_ENTRY_REASONING_CONTENT(WorkspaceToolRequest),
             field(&WorkspaceToolRequest::tool_calls, "toolCalls", optional | with_default).with_alias("tool_calls"),
             field(&WorkspaceToolRequest::arguments, "arguments", required));

MIREL_RECORD(WorkspaceToolResult, "WorkspaceToolResult",
             MIREL_ENTRY_TOOL_CALL_ID(WorkspaceToolResult),
             MIREL_ENTRY_REQUEST_SOURCE(WorkspaceToolResult),
             field(&WorkspaceToolResult::output, "output", required),
             field(&WorkspaceToolResult::model_projection, "modelProjection", with_default | omit_if_default),
             field(&WorkspaceToolResult::preview_observation, "previewObservation",
                   optional | with_default | omit_if_none).with_alias("preview_observation"),
             field(&WorkspaceToolResult::image_observations, "imageObservations",
                   with_default | omit_if_empty).with_alias("image_observations"));

MIREL_RECORD(SubagentRequest, "SubagentRequest",
             MIREL_ENTRY_TOOL_CALL_ID(SubagentRequest),
             MIREL_ENTRY_REQUEST_SOURCE(SubagentRequest),
             MIREL_ENTRY_ASSISTANT_CONTENT(SubagentRequest),
             MIREL_ENTRY_REASONING_CONTENT(SubagentRequest),
             field(&SubagentRequest::arguments, "arguments", required));

MIREL_RECORD(SubagentResult, "SubagentResult",
             MIREL_ENTRY_TOOL_CALL_ID(SubagentResult),
             MIREL_ENTRY_REQUEST_SOURCE(SubagentResult),
             field(&SubagentResult::output, "output", required));

MIREL_RECORD(UserChoiceRequest, "UserChoiceRequest",
             field(&UserChoiceRequest::request, "request", required),
             MIREL_ENTRY_REQUEST_SOURCE(UserChoiceRequest),
             MIREL_ENTRY_ASSISTANT_CONTENT(UserChoiceRequest),
             MIREL_ENTRY_REASONING_CONTENT(UserChoiceRequest));

MIREL_RECORD(UserChoiceResult, "UserChoiceResult",
             field(&UserChoiceResult::result, "result", required),
             MIREL_ENTRY_REQUEST_SOURCE(UserChoiceResult),
             field(&UserChoiceResult::output, "output", required));

MIREL_RECORD(AssistantCheckpoint, "AssistantCheckpoint",
             field(&AssistantCheckpoint::checkpoint_id, "checkpointId", required).with_alias("checkpoint_id"),
             field(&AssistantCheckpoint::content, "content", required),
             MIREL_ENTRY_REASONING_CONTENT(AssistantCheckpoint),
             field(&AssistantCheckpoint::interrupted, "interrupted", optional | with_default | omit_if_none),
             field(&AssistantCheckpoint::interruption_reason, "interruptionReason",
                   optional | with_default | omit_if_none).with_alias("interruption_reason"));

MIREL_RECORD(RuntimeInstruction, "RuntimeInstruction",
             field(&RuntimeInstruction::instruction_id, "instructionId", required).with_alias("instruction_id"),
             field(&RuntimeInstruction::content, "content", required),
             field(&RuntimeInstruction::context_injection, "contextInjection", optional | with_default | omit_if_none),
             field(&RuntimeInstruction::approval_denial, "approvalDenial", optional | with_default | omit_if_none),
             field(&RuntimeInstruction::approval_resolution, "approvalResolution",
                   optional | with_default | omit_if_none));

MIREL_RECORD(UserGuidance, "UserGuidance",
             field(&UserGuidance::guidance_id, "guidanceId", required).with_alias("guidance_id"),
             field(&UserGuidance::content, "content", required));

#undef MIREL_ENTRY_TOOL_CALL_ID
#undef MIREL_ENTRY_REQUEST_SOURCE
#undef MIREL_ENTRY_ASSISTANT_CONTENT
#undef MIREL_ENTRY_REASONING_CONTENT

}  // namespace runtime_entry

struct AiRuntimeHistoryEntry
    : std::variant<runtime_entry::WorkspaceToolRequest, runtime_entry::WorkspaceToolResult,
                   runtime_entry::SubagentRequest, runtime_entry::SubagentResult,
                   runtime_entry::UserChoiceRequest, runtime_entry::UserChoiceResult,
                   runtime_entry::AssistantCheckpoint, runtime_entry::RuntimeInstruction,
                   runtime_entry::UserGuidance> {
  using variant::variant;

  using WorkspaceToolRequest = runtime_entry::WorkspaceToolRequest;
  using WorkspaceToolResult = runtime_entry::WorkspaceToolResult;
  using SubagentRequest = runtime_entry::SubagentRequest;
  using SubagentResult = runtime_entry::SubagentResult;
  using UserChoiceRequest = runtime_entry::UserChoiceRequest;
  using UserChoiceResult = runtime_entry::UserChoiceResult;
  using AssistantCheckpoint = runtime_entry::AssistantCheckpoint;
  using RuntimeInstruction = runtime_entry::RuntimeInstruction;
  using UserGuidance = runtime_entry::UserGuidance;
};

MIREL_UNION(AiRuntimeHistoryEntry, "AiRuntimeHistoryEntry", internally_tagged("kind").with_empty_object_units(),
            struct_alternative<runtime_entry::WorkspaceToolRequest>("workspaceToolRequest", "WorkspaceToolRequest"),
            struct_alternative<runtime_entry::WorkspaceToolResult>("workspaceToolResult", "WorkspaceToolResult"),
            struct_alternative<runtime_entry::SubagentRequest>("subagentRequest", "SubagentRequest"),
            struct_alternative<runtime_entry::SubagentResult>("subagentResult", "SubagentResult"),
            struct_alternative<runtime_entry::UserChoiceRequest>("userChoiceRequest", "UserChoiceRequest"),
            struct_alternative<runtime_entry::UserChoiceResult>("userChoiceResult", "UserChoiceResult"),
            struct_alternative<runtime_entry::AssistantCheckpoint>("assistantCheckpoint", "AssistantCheckpoint"),
            struct_alternative<runtime_entry::RuntimeInstruction>("runtimeInstruction", "RuntimeInstruction"),
            struct_alternative<runtime_entry::UserGuidance>("userGuidance", "UserGuidance"));

// Reads an entry from a parsed JSON value; the value is left unchanged.
Result<AiRuntimeHistoryEntry> deserialize_runtime_history_entry(const mirel::json::Value& value);

// Writes an entry as a JSON value (its keys then sort by their bytes).
mirel::json::Value serialize_runtime_history_entry(const AiRuntimeHistoryEntry& entry);

// Appends an entry as compact JSON text: `kind` first, then the variant's keys in
// table order.
void serialize_runtime_history_entry_text(const AiRuntimeHistoryEntry& entry, std::string& out);

}  // namespace mirel::agent
