#pragma once
// The user's answers to pending approvals, the records that keep a decided approval
// with the conversation, and quotes of earlier messages attached to a request.
// These records carry what the UI says the user decided; they never authorise a tool
// call by themselves: the turn runtime binds them to the stored pending request.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "core/json/record.h"


namespace mirel::agent {

enum class ApprovalDecision { approve, reject, skip, clarify };

struct PendingApprovalTarget {
  std::string source_message_id;
  std::string tool_call_id;
  friend bool operator==(const PendingApprovalTarget&, const PendingApprovalTarget&) = default;
};

struct ApprovalReply {
  std::string user_message_id;
  std::vector<PendingApprovalTarget> pending;
  std::optional<ApprovalDecision> decision;
  friend bool operator==(const ApprovalReply&, const ApprovalReply&) = default;
};

struct AiConversationQuote {
  std::string id;
  std::string source_message_id;
  std::string text;
  std::optional<bool> truncated;
  std::optional<std::size_t> original_length;  // in Unicode code points
  friend bool operator==(const AiConversationQuote&, const AiConversationQuote&) = default;
};

// A decided approval as the session keeps it.
struct ApprovalResolution {
  std::string source_message_id;
  std::string tool_call_id;
  std::string action_digest;
  std::string reply_message_id;
  ApprovalDecision decision = ApprovalDecision::approve;
  std::string source;
  std::uint64_t decided_at = 0;
  friend bool operator==(const ApprovalResolution&, const ApprovalResolution&) = default;
};

// Pending tool calls that the user rejected.
struct ApprovalDenial {
  std::string source_message_id;
  std::vector<std::string> tool_call_ids;
  std::vector<std::string> approval_keys;
  std::uint64_t decided_at = 0;
  friend bool operator==(const ApprovalDenial&, const ApprovalDenial&) = default;
};

MIREL_ENUM(ApprovalDecision, "ApprovalDecision",
           variant(ApprovalDecision::approve, "approve"),
           variant(ApprovalDecision::reject, "reject"),
           variant(ApprovalDecision::skip, "skip"),
           variant(ApprovalDecision::clarify, "clarify"));

MIREL_RECORD(PendingApprovalTarget, "PendingApprovalTarget",
             field(&PendingApprovalTarget::source_message_id, "sourceMessageId", required),
             field(&PendingApprovalTarget::tool_call_id, "toolCallId", required));

MIREL_RECORD(ApprovalReply, "ApprovalReply",
             field(&ApprovalReply::user_message_id, "userMessageId", required),
             field(&ApprovalReply::pending, "pending", required),
             field(&ApprovalReply::decision, "decision", optional));

MIREL_RECORD(AiConversationQuote, "AiConversationQuote",
             field(&AiConversationQuote::id, "id", required),
             field(&AiConversationQuote::source_message_id, "sourceMessageId", required),
             field(&AiConversationQuote::text, "text", required),
             field(&AiConversationQuote::truncated, "truncated", optional | with_default),
             field(&AiConversationQuote::original_length, "originalLength",
                   optional | with_default | machine_word));

MIREL_RECORD(ApprovalResolution, "ApprovalResolution",
             field(&ApprovalResolution::source_message_id, "sourceMessageId", required),
             field(&ApprovalResolution::tool_call_id, "toolCallId", required),
             field(&ApprovalResolution::action_digest, "actionDigest", required),
             field(&ApprovalResolution::reply_message_id, "replyMessageId", required),
             field(&ApprovalResolution::decision, "decision", required),
             field(&ApprovalResolution::source, "source", required),
             field(&ApprovalResolution::decided_at, "decidedAt", required));

MIREL_RECORD(ApprovalDenial, "ApprovalDenial",
             field(&ApprovalDenial::source_message_id, "sourceMessageId", required),
             field(&ApprovalDenial::tool_call_ids, "toolCallIds", required),
             field(&ApprovalDenial::approval_keys, "approvalKeys", required),
             field(&ApprovalDenial::decided_at, "decidedAt", required));

}  // namespace mirel::agent
