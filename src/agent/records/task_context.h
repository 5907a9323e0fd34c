#pragma once
// The editor and task context that travels with every agent request.

#include <optional>
#include <string>
#include <vector>

#include "agent/records/approvals.h"
#include "agent/records/code_review_scope.h"
#include "agent/records/continuations.h"
#include "agent/records/editor_context.h"
#include "agent/records/history_message.h"
#include "agent/records/runtime_recovery.h"
#include "agent/records/slash_command.h"
#include "core/json/record.h"


namespace mirel::agent {

enum class AgentTaskKind { general, code_review };

struct AiContextPayload {
  std::optional<AgentTaskKind> task_kind;
  std::optional<CodeReviewScope> review_scope;
  std::optional<std::string> provider_input_user_message_id;
  std::optional<AiConversationHistoryMessage> provider_input_snapshot;
  std::optional<std::string> editor_context_status;  // "available", "absent" or not collected
  std::optional<std::string> workspace_path;
  std::optional<AiFileContext> current_file;
  std::optional<AiSelectionContext> selection;
  std::vector<AiOpenTabContext> open_tabs;
  std::vector<AiSearchResultContext> search_results;
  std::vector<AiContextReference> references;
  std::vector<AiConversationQuote> conversation_quotes;
  std::vector<AiSlashCommandSelection> slash_commands;
  std::vector<std::string> external_file_approvals;
  std::optional<ApprovalReply> approval_reply;
  std::optional<AiPendingApprovedWorkspaceToolContinuation> pending_approved_workspace_tool_continuation;
  std::optional<AiPendingUserChoiceContinuation> pending_user_choice_continuation;
  std::optional<AiRuntimeRecoveryContext> runtime_recovery;
  std::optional<std::string> provider_context_summary_override;
  friend bool operator==(const AiContextPayload&, const AiContextPayload&) = default;
};

MIREL_ENUM(AgentTaskKind, "AgentTaskKind",
           variant(AgentTaskKind::general, "general"),
           variant(AgentTaskKind::code_review, "code_review"));

MIREL_RECORD(AiContextPayload, "AiContextPayload",
             field(&AiContextPayload::task_kind, "taskKind", optional | with_default),
             field(&AiContextPayload::review_scope, "reviewScope", optional | with_default),
             field(&AiContextPayload::provider_input_user_message_id, "providerInputUserMessageId", optional),
             field(&AiContextPayload::provider_input_snapshot, "providerInputSnapshot", optional),
             field(&AiContextPayload::editor_context_status, "editorContextStatus", optional),
             field(&AiContextPayload::workspace_path, "workspacePath", optional),
             field(&AiContextPayload::current_file, "currentFile", optional),
             field(&AiContextPayload::selection, "selection", optional),
             field(&AiContextPayload::open_tabs, "openTabs", with_default),
             field(&AiContextPayload::search_results, "searchResults", with_default),
             field(&AiContextPayload::references, "references", with_default),
             field(&AiContextPayload::conversation_quotes, "conversationQuotes", with_default),
             field(&AiContextPayload::slash_commands, "slashCommands", with_default),
             field(&AiContextPayload::external_file_approvals, "externalFileApprovals", with_default),
             field(&AiContextPayload::approval_reply, "approvalReply", optional),
             field(&AiContextPayload::pending_approved_workspace_tool_continuation,
                   "pendingApprovedWorkspaceToolContinuation", optional),
             field(&AiContextPayload::pending_user_choice_continuation, "pendingUserChoiceContinuation", optional),
             field(&AiContextPayload::runtime_recovery, "runtimeRecovery", optional),
             field(&AiContextPayload::provider_context_summary_override, "providerContextSummaryOverride",
                   optional));

}  // namespace mirel::agent
