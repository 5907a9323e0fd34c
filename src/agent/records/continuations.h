#pragma once
// What a later request needs to continue a turn that stopped for the user: a
// question with its answer, or tool calls of an earlier model round that the user
// approved. The web UI builds these; they carry its word only, so the turn runtime
// binds them to the pending request it stored before it runs anything.

#include <optional>
#include <string>
#include <vector>

#include "agent/records/runtime_history.h"
#include "agent/records/user_choice.h"
#include "core/json/record.h"


namespace mirel::agent {

struct AiPendingUserChoiceContinuation {
  UserChoiceRequest request;
  UserChoiceResult result;
  friend bool operator==(const AiPendingUserChoiceContinuation&,
                         const AiPendingUserChoiceContinuation&) = default;
};

struct AiPendingApprovedWorkspaceToolContinuation {
  std::vector<WorkspaceToolCall> calls;
  std::vector<std::string> source_message_ids;  // one per call, same position
  std::optional<std::string> assistant_content;
  std::optional<std::string> reasoning_content;
  std::optional<std::string> request_source;
  std::optional<std::string> original_user_request;
  friend bool operator==(const AiPendingApprovedWorkspaceToolContinuation&,
                         const AiPendingApprovedWorkspaceToolContinuation&) = default;
};

MIREL_RECORD(AiPendingUserChoiceContinuation, "AiPendingUserChoiceContinuation",
             field(&AiPendingUserChoiceContinuation::request, "request", required),
             field(&AiPendingUserChoiceContinuation::result, "result", required));

MIREL_RECORD(AiPendingApprovedWorkspaceToolContinuation, "AiPendingApprovedWorkspaceToolContinuation",
             field(&AiPendingApprovedWorkspaceToolContinuation::calls, "calls", required),
             field(&AiPendingApprovedWorkspaceToolContinuation::source_message_ids, "sourceMessageIds",
                   with_default),
             field(&AiPendingApprovedWorkspaceToolContinuation::assistant_content, "assistantContent", optional),
             field(&AiPendingApprovedWorkspaceToolContinuation::reasoning_content, "reasoningContent", optional),
             field(&AiPendingApprovedWorkspaceToolContinuation::request_source, "requestSource", optional),
             field(&AiPendingApprovedWorkspaceToolContinuation::original_user_request, "originalUserRequest",
                   optional));

}  // namespace mirel::agent
