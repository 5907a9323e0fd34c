#pragma once
// The automatic context of a request (eight named editor and workspace blocks) as the model is
// told it: a document states all blocks (snapshot) or the changed ones (delta); it sits inside a
// message's text, and the message carries a receipt that pins the document by byte offsets, the
// text's digest, the applied block digests and the receipt it continues. The receipts in the
// history are the only memory of what the model was told: malformed, foreign or tampered receipts
// are ignored, so the next change goes out as a full snapshot.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent/records/history_message.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

inline constexpr std::size_t kContextDocumentLimit = 262144;
inline constexpr std::string_view kContextDocumentHeader =
    "Automatic context state: Set replaces the entire named block; Clear means the previous value no longer "
    "represents current state; Unknown is not proof of absence.";

struct ContextBlockSet {
  std::string text;
};
struct ContextBlockClear {};
struct ContextBlockUnknown {
  std::string reason;
};
using ContextBlock = std::variant<ContextBlockSet, ContextBlockClear, ContextBlockUnknown>;
// By block name, in byte order.
using ContextBlockMap = std::map<std::string, ContextBlock>;
// Block name to the SHA-256 of a set block's text, or none for a cleared one.
using AppliedDigests = std::map<std::string, std::optional<std::string>>;

enum class ContextInjectionMode { snapshot, delta };

// Whether a name is one of the eight known blocks.
bool is_known_context_block(std::string_view name);

struct AppliedContextState {
  std::string receipt_id;
  AppliedDigests applied;
};

struct PreparedContextDocument {
  std::string text;  // header line, then the document JSON
  std::string json;
  std::optional<std::string> previous_receipt_id;
  AppliedDigests applied;
  ContextInjectionMode mode = ContextInjectionMode::snapshot;
};

// The request's automatic context and what the turn prepared from it, kept in the completion
// state across the rounds of a turn.
struct AutomaticContext {
  std::string scope_key;
  ContextBlockMap blocks;
  // Pending context messages: (identity of the history message they follow, or "" for the
  // front; message). They come back into a rebuilt history at the same place.
  std::vector<std::pair<std::string, AiConversationHistoryMessage>> entries;
  std::optional<std::string> user_message_id;
  // Inputs of the prepared user message.
  bool user_message = false;
  std::optional<std::string> additional_context;
  std::optional<std::string> leading_text;
  // The prepared user message once built, with the request text it was built from.
  std::optional<AiConversationHistoryMessage> prepared_user_message;
  std::optional<std::string> prepared_from_text;
};

AppliedDigests applied_block_digests(const ContextBlockMap& blocks);

// Nothing when no block changed against `base` (all blocks without a base); an error when the
// document would pass its 262,144-byte budget.
Result<std::optional<PreparedContextDocument>> build_context_document(const ContextBlockMap& blocks,
                                                                      const std::optional<AppliedContextState>& base);

// The receipt of `document` placed in `carrying_text` (its first occurrence).
Result<::mirel::json::Value> build_context_injection_receipt(const PreparedContextDocument& document,
                                                             std::string_view scope_key, std::string_view anchor_entry_id,
                                                             std::string_view carrying_text);

// The state the accepted receipts of the history fold into for the scope.
std::optional<AppliedContextState> reconstruct_applied_context_state(
    const std::vector<AiConversationHistoryMessage>& history, std::string_view scope_key);

// The newest accepted receipt of the scope in the history, as a value.
std::optional<::mirel::json::Value> find_context_injection_receipt(
    const std::vector<AiConversationHistoryMessage>& history, std::string_view scope_key);

bool message_carries_context_document(const PreparedContextDocument& snapshot,
                                      const AiConversationHistoryMessage& message, std::string_view scope_key);

// True at the first candidate passing `carries_receipt` that equals a message of `existing` in
// entry id, content and context injection (numbers only of the same kind).
bool has_equal_context_message(
    const std::vector<std::pair<std::string, AiConversationHistoryMessage>>& candidates,
    const std::vector<AiConversationHistoryMessage>& existing,
    const std::function<bool(const AiConversationHistoryMessage&)>& carries_receipt);

// JSON equality that keeps unsigned, signed and floating-point numbers apart.
bool context_values_equal(const ::mirel::json::Value& a, const ::mirel::json::Value& b);

// What injection asks of the rest of the turn: whether a `compact` decision of the session's
// history view retired a message, and where the new snapshot's runtime entry is reported.
struct ContextInjectionTurn {
  std::function<bool(std::string_view entry_id)> compacted_away;
  std::function<void(const AiRuntimeHistoryEntry& entry)> report_runtime_entry;
};

// Restores the pending context messages into `history`, then appends one snapshot message when
// the blocks changed since the last accepted receipt. `context` absent: nothing to do.
Status inject_context_documents(std::optional<AutomaticContext>& context,
                                std::vector<AiConversationHistoryMessage>& history, const ContextInjectionTurn& turn);

}  // namespace mirel::agent
