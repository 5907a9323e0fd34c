#pragma once
// What crosses between the safety review stage and the independent reviewer model: the reviewed
// operation (user texts redacted), the reviewer's verdict and its checks, the fingerprint that binds
// a decision to the state of its targets, and the revalidation just before an approved call runs.

#include <optional>
#include <string>
#include <string_view>

#include "agent/command_safety/safety_policy.h"
#include "agent/records/runtime_history.h"
#include "agent/records/runtime_recovery.h"
#include "base/result.h"
#include "core/json/record.h"
#include "core/json/value.h"

namespace mirel::agent::command_safety {

enum class AgentSafetyReviewerDecision { approve, deny };

struct AgentSafetyReviewerVerdict {
  std::string action_digest;
  AgentSafetyReviewerDecision decision = AgentSafetyReviewerDecision::deny;
  AgentSafetyRiskLevel risk_level = AgentSafetyRiskLevel::low;
  std::string reason;
  friend bool operator==(const AgentSafetyReviewerVerdict&, const AgentSafetyReviewerVerdict&) = default;
};

MIREL_ENUM(AgentSafetyReviewerDecision, "AgentSafetyReviewerDecision",
           variant(AgentSafetyReviewerDecision::approve, "approve"),
           variant(AgentSafetyReviewerDecision::deny, "deny"));

MIREL_RECORD(AgentSafetyReviewerVerdict, "AgentSafetyReviewerVerdict", deny_unknown_fields,
             field(&AgentSafetyReviewerVerdict::action_digest, "actionDigest", required),
             field(&AgentSafetyReviewerVerdict::decision, "decision", required),
             field(&AgentSafetyReviewerVerdict::risk_level, "riskLevel", required),
             field(&AgentSafetyReviewerVerdict::reason, "reason", required));

// The reviewed operation as the reviewer receives it (`AgentSafetyReviewRequest`, keys in byte order).
json::Value safety_review_payload(const SafetyPolicyEvaluation& evaluation, std::string_view user_request);

// Provider secrets, then the values after key words such as api_key, token or password.
std::string redact_review_secrets(std::string_view text);

// The verdict of a `submit_safety_review` call whose action digest matches and whose trimmed reason
// has 1 to 500 characters (stored trimmed); a failure text otherwise.
Result<AgentSafetyReviewerVerdict> validate_reviewer_verdict(std::string_view tool_name, std::string_view arguments_json,
                                                             std::string_view expected_action_digest);

// The digest of the targets' state fingerprints in order; none without targets.
std::optional<std::string> safety_review_targets_digest(const SafetyPolicyEvaluation& evaluation);

inline constexpr char kRevalidationBlocked[] = "Safety policy hard-blocked the operation during execution revalidation";
inline constexpr char kRevalidationDigestChanged[] =
    "Safety review action digest changed before execution; a new review is required";
inline constexpr char kRevalidationTargetsChanged[] =
    "Safety review target state changed before execution; a new review is required";

// Evaluates the call again just before it runs; the fresh evaluation when nothing changed.
Result<SafetyPolicyEvaluation> revalidate_reviewed_call(const SafetyPolicyContext& context, std::string_view session_id,
                                                        std::string_view message_id, const WorkspaceToolCall& call,
                                                        const SafetyPolicyEvaluation& reviewed);

// The number of targets that are exactly the existing ordinary file `literal_path` names
// (requested byte for byte, kind "file", no link).
std::size_t count_precise_file_targets(const std::vector<ResolvedDestructiveTarget>& targets,
                                       std::string_view literal_path);

// The literal path and recursion flag of a verified single-deletion shell call, or none.
struct VerifiedDeletion {
  std::string program;
  std::string script;
  RemovalTarget target;
};
std::optional<VerifiedDeletion> single_deletion_shape(const json::Value& arguments);

}  // namespace mirel::agent::command_safety
