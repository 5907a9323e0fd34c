#pragma once
// A multiple-choice question that the agent puts to the user, and its answer.
// The records check JSON form only; whether a question or answer is well formed
// (option ids, recommended option, timestamps) is decided by whoever shows or uses it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "core/json/record.h"


namespace mirel::agent {

// Who may settle a question.
enum class UserChoiceDecisionScope { agent_execution, user_preference, manual_decision };

// Who did settle it.
enum class UserChoiceDecisionSource { user, agent_timeout };

struct UserChoiceOption {
  std::string id;
  std::string label;
  std::optional<std::string> description;
  friend bool operator==(const UserChoiceOption&, const UserChoiceOption&) = default;
};

struct UserChoiceRequest {
  std::string tool_call_id;
  std::string question;
  std::vector<UserChoiceOption> options;
  std::string recommended_option_id;
  UserChoiceDecisionScope decision_scope = UserChoiceDecisionScope::manual_decision;
  std::uint64_t requested_at = 0;  // milliseconds since the Unix epoch
  friend bool operator==(const UserChoiceRequest&, const UserChoiceRequest&) = default;
};

struct UserChoiceResult {
  std::string tool_call_id;
  std::string selected_option_id;  // empty when the user answered in words
  std::optional<std::string> response_text;
  UserChoiceDecisionSource source = UserChoiceDecisionSource::user;
  std::uint64_t decided_at = 0;  // milliseconds since the Unix epoch
  friend bool operator==(const UserChoiceResult&, const UserChoiceResult&) = default;
};

MIREL_ENUM(UserChoiceDecisionScope, "UserChoiceDecisionScope", unit_expected("unit variant"),
           variant(UserChoiceDecisionScope::agent_execution, "agent_execution"),
           variant(UserChoiceDecisionScope::user_preference, "user_preference"),
           variant(UserChoiceDecisionScope::manual_decision, "manual_decision"));

MIREL_ENUM(UserChoiceDecisionSource, "UserChoiceDecisionSource", unit_expected("unit variant"),
           variant(UserChoiceDecisionSource::user, "user"),
           variant(UserChoiceDecisionSource::agent_timeout, "agent_timeout"));

MIREL_RECORD(UserChoiceOption, "UserChoiceOption",
             field(&UserChoiceOption::id, "id", required),
             field(&UserChoiceOption::label, "label", required),
             field(&UserChoiceOption::description, "description", optional | with_default | omit_if_none));

MIREL_RECORD(UserChoiceRequest, "UserChoiceRequest",
             field(&UserChoiceRequest::tool_call_id, "toolCallId", required),
             field(&UserChoiceRequest::question, "question", required),
             field(&UserChoiceRequest::options, "options", required),
             field(&UserChoiceRequest::recommended_option_id, "recommendedOptionId", required),
             field(&UserChoiceRequest::decision_scope, "decisionScope", with_default),
             field(&UserChoiceRequest::requested_at, "requestedAt", required));

MIREL_RECORD(UserChoiceResult, "UserChoiceResult",
             field(&UserChoiceResult::tool_call_id, "toolCallId", required),
             field(&UserChoiceResult::selected_option_id, "selectedOptionId", required),
             field(&UserChoiceResult::response_text, "responseText", optional | with_default | omit_if_none),
             field(&UserChoiceResult::source, "source", required),
             field(&UserChoiceResult::decided_at, "decidedAt", required));

}  // namespace mirel::agent
