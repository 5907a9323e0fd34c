#pragma once
// What an interrupted agent run had already done, sent back when the user asks the
// agent to continue it: counts, changed files, recent events and the safety reviews
// made for its tool calls. A recorded review is a fact about the past run, not a
// permission: nothing runs a tool call because a fact says it was approved.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "core/json/record.h"


namespace mirel::agent {

enum class AgentSafetyReviewStatus { reviewing, approved, denied, hardBlocked, error };

enum class AgentSafetyRiskLevel { low, medium, high, critical };

struct AiRuntimeSafetyReviewFact {
  std::string tool_call_id;
  std::optional<std::string> action_key;
  std::string action_digest;
  AgentSafetyReviewStatus status = AgentSafetyReviewStatus::reviewing;
  AgentSafetyRiskLevel risk_level = AgentSafetyRiskLevel::low;
  std::optional<std::string> provider_id;
  std::optional<std::string> model_id;
  std::optional<std::string> model;
  std::optional<std::uint64_t> reviewed_at;
  std::optional<std::string> target_state_fingerprint;
  bool execution_started = false;
  bool execution_completed = false;
  friend bool operator==(const AiRuntimeSafetyReviewFact&, const AiRuntimeSafetyReviewFact&) = default;
};

struct AiRuntimeRecoveryEvent {
  std::string id;
  std::string type;
  std::uint64_t created_at = 0;
  std::optional<std::string> tool_name;
  std::optional<std::string> tool_call_id;
  std::optional<std::string> action_key;
  std::optional<bool> ok;
  std::optional<std::string> text;
  friend bool operator==(const AiRuntimeRecoveryEvent&, const AiRuntimeRecoveryEvent&) = default;
};

struct AiRuntimeRecoveryContext {
  std::string previous_message_id;
  std::optional<std::string> previous_turn_id;
  std::optional<std::string> phase;
  std::size_t event_count = 0;
  std::size_t completed_tool_results = 0;
  std::size_t failed_tool_results = 0;
  std::vector<std::string> modified_files;
  std::optional<AiRuntimeRecoveryEvent> last_safe_event;
  std::vector<AiRuntimeRecoveryEvent> recent_events;
  std::vector<AiRuntimeSafetyReviewFact> safety_reviews;
  friend bool operator==(const AiRuntimeRecoveryContext&, const AiRuntimeRecoveryContext&) = default;
};

MIREL_ENUM(AgentSafetyReviewStatus, "AgentSafetyReviewStatus",
           variant(AgentSafetyReviewStatus::reviewing, "reviewing"),
           variant(AgentSafetyReviewStatus::approved, "approved"),
           variant(AgentSafetyReviewStatus::denied, "denied"),
           variant(AgentSafetyReviewStatus::hardBlocked, "hardBlocked"),
           variant(AgentSafetyReviewStatus::error, "error"));

MIREL_ENUM(AgentSafetyRiskLevel, "AgentSafetyRiskLevel",
           variant(AgentSafetyRiskLevel::low, "low"),
           variant(AgentSafetyRiskLevel::medium, "medium"),
           variant(AgentSafetyRiskLevel::high, "high"),
           variant(AgentSafetyRiskLevel::critical, "critical"));

MIREL_RECORD(AiRuntimeSafetyReviewFact, "AiRuntimeSafetyReviewFact",
             field(&AiRuntimeSafetyReviewFact::tool_call_id, "toolCallId", required),
             field(&AiRuntimeSafetyReviewFact::action_key, "actionKey", optional),
             field(&AiRuntimeSafetyReviewFact::action_digest, "actionDigest", required),
             field(&AiRuntimeSafetyReviewFact::status, "status", required),
             field(&AiRuntimeSafetyReviewFact::risk_level, "riskLevel", required),
             field(&AiRuntimeSafetyReviewFact::provider_id, "providerId", optional),
             field(&AiRuntimeSafetyReviewFact::model_id, "modelId", optional),
             field(&AiRuntimeSafetyReviewFact::model, "model", optional),
             field(&AiRuntimeSafetyReviewFact::reviewed_at, "reviewedAt", optional),
             field(&AiRuntimeSafetyReviewFact::target_state_fingerprint, "targetStateFingerprint", optional),
             field(&AiRuntimeSafetyReviewFact::execution_started, "executionStarted", required),
             field(&AiRuntimeSafetyReviewFact::execution_completed, "executionCompleted", required));

MIREL_RECORD(AiRuntimeRecoveryEvent, "AiRuntimeRecoveryEvent",
             field(&AiRuntimeRecoveryEvent::id, "id", required),
             field(&AiRuntimeRecoveryEvent::type, "type", required),
             field(&AiRuntimeRecoveryEvent::created_at, "createdAt", required),
             field(&AiRuntimeRecoveryEvent::tool_name, "toolName", optional),
             field(&AiRuntimeRecoveryEvent::tool_call_id, "toolCallId", optional),
             field(&AiRuntimeRecoveryEvent::action_key, "actionKey", optional),
             field(&AiRuntimeRecoveryEvent::ok, "ok", optional),
             field(&AiRuntimeRecoveryEvent::text, "text", optional));

MIREL_RECORD(AiRuntimeRecoveryContext, "AiRuntimeRecoveryContext",
             field(&AiRuntimeRecoveryContext::previous_message_id, "previousMessageId", required),
             field(&AiRuntimeRecoveryContext::previous_turn_id, "previousTurnId", optional),
             field(&AiRuntimeRecoveryContext::phase, "phase", optional),
             field(&AiRuntimeRecoveryContext::event_count, "eventCount", required | machine_word),
             field(&AiRuntimeRecoveryContext::completed_tool_results, "completedToolResults", required | machine_word),
             field(&AiRuntimeRecoveryContext::failed_tool_results, "failedToolResults", required | machine_word),
             field(&AiRuntimeRecoveryContext::modified_files, "modifiedFiles", with_default),
             field(&AiRuntimeRecoveryContext::last_safe_event, "lastSafeEvent", optional),
             field(&AiRuntimeRecoveryContext::recent_events, "recentEvents", with_default),
             field(&AiRuntimeRecoveryContext::safety_reviews, "safetyReviews", with_default));

}  // namespace mirel::agent
