#include "agent/completion/context_documents.h"

#include <array>
#include <limits>

#include "agent/completion/compaction_records.h"
#include "agent/history/committed_history.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;

constexpr std::array<std::string_view, 8> kKnownBlocks = {
    "editor.currentFile", "editor.openTabs",    "editor.searchResults", "editor.selection",
    "workspace.agents",   "workspace.identity", "workspace.overview",   "workspace.skills"};
constexpr std::size_t kMaxEqualityDepth = 256;

std::string_view mode_name(ContextInjectionMode mode) {
  return mode == ContextInjectionMode::snapshot ? "snapshot" : "delta";
}
std::string_view mode_debug(ContextInjectionMode mode) {
  return mode == ContextInjectionMode::snapshot ? "Snapshot" : "Delta";
}
std::optional<ContextInjectionMode> read_mode(const json& value) {
  if (!value.is_string()) return std::nullopt;
  if (value == "snapshot") return ContextInjectionMode::snapshot;
  if (value == "delta") return ContextInjectionMode::delta;
  return std::nullopt;
}

std::string join_nul(std::initializer_list<std::string_view> parts) {
  std::string joined;
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) joined.push_back('\0');
    joined.append(part);
    first = false;
  }
  return joined;
}

void append_block(const ContextBlock& block, std::string& out) {
  if (const auto* set = std::get_if<ContextBlockSet>(&block)) {
    out += "{\"state\":\"set\",\"text\":";
    ::mirel::json::append_string_literal(set->text, out);
    out += "}";
  } else if (const auto* unknown = std::get_if<ContextBlockUnknown>(&block)) {
    out += "{\"state\":\"unknown\",\"reason\":";
    ::mirel::json::append_string_literal(unknown->reason, out);
    out += "}";
  } else {
    out += "{\"state\":\"clear\"}";
  }
}

// A receipt as read from a message; nothing when a required member is missing or mistyped.
struct Receipt {
  std::string scope_key;
  std::string receipt_id;
  std::string anchor_entry_id;
  std::optional<std::string> previous_receipt_id;
  ContextInjectionMode mode = ContextInjectionMode::snapshot;
  std::string content_sha256;
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  AppliedDigests applied;
};

const std::string* string_member(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}
std::optional<std::uint64_t> unsigned_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::optional<AppliedDigests> read_applied(const json& value) {
  if (!value.is_object()) return std::nullopt;
  AppliedDigests applied;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it->is_null()) {
      applied[it.key()] = std::nullopt;
    } else if (it->is_string()) {
      applied[it.key()] = it->get<std::string>();
    } else {
      return std::nullopt;
    }
  }
  return applied;
}

std::optional<Receipt> read_receipt(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto version = unsigned_member(value, "version");
  const auto* scope = string_member(value, "scopeKey");
  const auto* id = string_member(value, "receiptId");
  const auto* anchor = string_member(value, "anchorEntryId");
  const auto* digest = string_member(value, "contentSha256");
  const auto start = unsigned_member(value, "contextStartUtf8");
  const auto length = unsigned_member(value, "contextLengthUtf8");
  auto mode_it = value.find("mode");
  auto applied_it = value.find("applied");
  if (!version || *version > std::numeric_limits<std::uint16_t>::max() || !scope || !id || !anchor || !digest ||
      !start || !length || mode_it == value.end() || applied_it == value.end())
    return std::nullopt;
  const auto mode = read_mode(*mode_it);
  auto applied = read_applied(*applied_it);
  if (!mode || !applied || *version != 1) return std::nullopt;
  Receipt receipt{*scope, *id, *anchor, std::nullopt, *mode, *digest, *start, *length, std::move(*applied)};
  if (auto previous = value.find("previousReceiptId"); previous != value.end() && !previous->is_null()) {
    if (!previous->is_string()) return std::nullopt;
    receipt.previous_receipt_id = previous->get<std::string>();
  }
  return receipt;
}

// The receipt value and carrying text of a message.
struct Carrier {
  const json* receipt;
  std::string_view text;
};
std::optional<Carrier> message_carrier(const AiConversationHistoryMessage& message) {
  if (message.runtime) {
    if (const auto* instruction = std::get_if<AiRuntimeHistoryEntry::RuntimeInstruction>(&*message.runtime);
        instruction != nullptr && instruction->context_injection) {
      return Carrier{&*instruction->context_injection, instruction->content};
    }
  }
  if (message.context_injection) return Carrier{&*message.context_injection, message.content};
  return std::nullopt;
}

// An accepted receipt and the document slice it pins.
struct AcceptedReceipt {
  Receipt receipt;
  std::string_view slice;
};
std::optional<AcceptedReceipt> accepted_receipt(const AiConversationHistoryMessage& message, std::string_view scope) {
  const auto carrier = message_carrier(message);
  if (!carrier) return std::nullopt;
  auto receipt = read_receipt(*carrier->receipt);
  if (!receipt || receipt->scope_key != scope) return std::nullopt;
  if (!message.entry_id || *message.entry_id != receipt->anchor_entry_id) return std::nullopt;
  if (sha256_hex(carrier->text) != receipt->content_sha256) return std::nullopt;
  const std::uint64_t size = carrier->text.size();
  if (receipt->start > size || receipt->length > size - receipt->start) return std::nullopt;
  const std::size_t begin = receipt->start;
  const std::size_t end = begin + receipt->length;
  if (!is_char_boundary(carrier->text, begin) || !is_char_boundary(carrier->text, end)) return std::nullopt;
  return AcceptedReceipt{std::move(*receipt), carrier->text.substr(begin, end - begin)};
}

// The blocks of a document of the receipt's mode, or nothing when it does not read.
std::optional<ContextBlockMap> read_context_document(std::string_view text, ContextInjectionMode mode) {
  ::mirel::json::ParseOptions options;
  options.duplicate_key_error = [](std::string_view key) { return "duplicate field `" + std::string(key) + "`"; };
  auto parsed = ::mirel::json::parse(text, options);
  if (!parsed.ok() || !parsed->is_object() || parsed->size() != 3) return std::nullopt;
  const json& document = *parsed;
  const auto version = unsigned_member(document, "version");
  auto mode_it = document.find("mode");
  auto blocks_it = document.find("blocks");
  if (!version || *version != 1 || mode_it == document.end() || read_mode(*mode_it) != mode ||
      blocks_it == document.end() || !blocks_it->is_object())
    return std::nullopt;
  ContextBlockMap blocks;
  for (auto it = blocks_it->begin(); it != blocks_it->end(); ++it) {
    const json& block = it.value();
    if (!block.is_object()) return std::nullopt;
    const auto* state = string_member(block, "state");
    if (state == nullptr) return std::nullopt;
    if (*state == "set") {
      const auto* text_member = string_member(block, "text");
      if (text_member == nullptr) return std::nullopt;
      blocks[it.key()] = ContextBlockSet{*text_member};
    } else if (*state == "clear") {
      blocks[it.key()] = ContextBlockClear{};
    } else if (*state == "unknown") {
      const auto* reason = string_member(block, "reason");
      if (reason == nullptr) return std::nullopt;
      blocks[it.key()] = ContextBlockUnknown{*reason};
    } else {
      return std::nullopt;
    }
  }
  return blocks;
}

bool same_identity(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

bool optional_values_equal(const std::optional<json>& a, const std::optional<json>& b) {
  if (!a || !b) return !a && !b;
  return context_values_equal(*a, *b);
}

bool values_equal(const json& a, const json& b, std::size_t depth) {
  if (depth > kMaxEqualityDepth || a.type() != b.type()) return false;
  switch (a.type()) {
    case json::value_t::null: return true;
    case json::value_t::boolean: return a.get<bool>() == b.get<bool>();
    case json::value_t::number_unsigned: return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case json::value_t::number_integer: return a.get<std::int64_t>() == b.get<std::int64_t>();
    case json::value_t::number_float: return a.get<double>() == b.get<double>();
    case json::value_t::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!values_equal(a[i], b[i], depth + 1)) return false;
      return true;
    }
    case json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || !values_equal(it.value(), *other, depth + 1)) return false;
      }
      return true;
    }
    default: return a == b;
  }
}

}  // namespace

bool is_known_context_block(std::string_view name) {
  for (std::string_view known : kKnownBlocks)
    if (known == name) return true;
  return false;
}

AppliedDigests applied_block_digests(const ContextBlockMap& blocks) {
  AppliedDigests applied;
  for (const auto& [name, block] : blocks) {
    if (const auto* set = std::get_if<ContextBlockSet>(&block)) {
      applied[name] = sha256_hex(set->text);
    } else if (std::holds_alternative<ContextBlockClear>(block)) {
      applied[name] = std::nullopt;
    }
  }
  return applied;
}

Result<std::optional<PreparedContextDocument>> build_context_document(const ContextBlockMap& blocks,
                                                                      const std::optional<AppliedContextState>& base_in) {
  const AppliedDigests digests = applied_block_digests(blocks);
  const AppliedContextState* base = digests.size() == kKnownBlocks.size() && base_in ? &*base_in : nullptr;
  ContextBlockMap stated;
  for (const auto& [name, block] : blocks) {
    bool changed = base == nullptr;
    if (!changed) {
      auto mine = digests.find(name);
      auto theirs = base->applied.find(name);
      changed = mine == digests.end() ? theirs != base->applied.end()
                                      : theirs == base->applied.end() || theirs->second != mine->second;
    }
    if (changed) stated.emplace(name, block);
  }
  if (stated.empty()) return std::optional<PreparedContextDocument>{};
  PreparedContextDocument document;
  document.mode = base != nullptr ? ContextInjectionMode::delta : ContextInjectionMode::snapshot;
  document.json = "{\"version\":1,\"mode\":\"" + std::string(mode_name(document.mode)) + "\",\"blocks\":{";
  bool first = true;
  for (const auto& [name, block] : stated) {
    if (!first) document.json += ",";
    first = false;
    ::mirel::json::append_string_literal(name, document.json);
    document.json += ":";
    append_block(block, document.json);
  }
  document.json += "}}";
  if (document.json.size() > kContextDocumentLimit) return fail("Automatic context exceeds its bounded document budget");
  document.text = std::string(kContextDocumentHeader) + "\n" + document.json;
  if (base != nullptr) document.previous_receipt_id = base->receipt_id;
  document.applied = applied_block_digests(stated);
  return std::optional<PreparedContextDocument>(std::move(document));
}

Result<json> build_context_injection_receipt(const PreparedContextDocument& document, std::string_view scope_key,
                                             std::string_view anchor_entry_id, std::string_view carrying_text) {
  const std::size_t position = carrying_text.find(document.text);
  if (position == std::string_view::npos) return fail("Prepared context is absent from user content");
  const std::string content_sha256 = sha256_hex(carrying_text);
  const std::string previous_debug =
      document.previous_receipt_id ? "Some(\"" + *document.previous_receipt_id + "\")" : std::string("None");
  json applied = json::object();
  for (const auto& [name, digest] : document.applied) applied[name] = digest ? json(*digest) : json(nullptr);
  json receipt = {
      {"version", 1},
      {"scopeKey", scope_key},
      {"receiptId", sha256_hex(join_nul({scope_key, anchor_entry_id, content_sha256, mode_debug(document.mode),
                                         previous_debug}))},
      {"anchorEntryId", anchor_entry_id},
      {"previousReceiptId", document.previous_receipt_id ? json(*document.previous_receipt_id) : json(nullptr)},
      {"mode", mode_name(document.mode)},
      {"contentSha256", content_sha256},
      {"contextStartUtf8", static_cast<std::uint64_t>(position + document.text.size() - document.json.size())},
      {"contextLengthUtf8", static_cast<std::uint64_t>(document.json.size())},
      {"applied", std::move(applied)},
  };
  return receipt;
}

std::optional<AppliedContextState> reconstruct_applied_context_state(
    const std::vector<AiConversationHistoryMessage>& history, std::string_view scope_key) {
  std::optional<AppliedContextState> state;
  for (const auto& message : history) {
    auto accepted = accepted_receipt(message, scope_key);
    if (!accepted || accepted->receipt.length > kContextDocumentLimit) continue;
    const Receipt& receipt = accepted->receipt;
    auto blocks = read_context_document(accepted->slice, receipt.mode);
    if (!blocks) continue;
    bool usable = true;
    for (const auto& [name, block] : *blocks)
      usable = usable && is_known_context_block(name) && !std::holds_alternative<ContextBlockUnknown>(block);
    if (!usable || applied_block_digests(*blocks) != receipt.applied) continue;
    if (receipt.mode == ContextInjectionMode::snapshot) {
      if (blocks->size() == kKnownBlocks.size() && !receipt.previous_receipt_id) {
        state = AppliedContextState{receipt.receipt_id, receipt.applied};
      } else {
        state.reset();
      }
    } else if (state && receipt.previous_receipt_id == state->receipt_id) {
      for (const auto& [name, digest] : receipt.applied) state->applied[name] = digest;
      state->receipt_id = receipt.receipt_id;
    } else {
      state.reset();
    }
  }
  return state;
}

std::optional<json> find_context_injection_receipt(const std::vector<AiConversationHistoryMessage>& history,
                                                   std::string_view scope_key) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (accepted_receipt(*it, scope_key)) return *message_carrier(*it)->receipt;
  }
  return std::nullopt;
}

bool message_carries_context_document(const PreparedContextDocument& snapshot,
                                      const AiConversationHistoryMessage& message, std::string_view scope_key) {
  auto accepted = accepted_receipt(message, scope_key);
  if (!accepted) return false;
  const Receipt& receipt = accepted->receipt;
  return receipt.mode == ContextInjectionMode::snapshot && !receipt.previous_receipt_id &&
         receipt.applied == snapshot.applied && receipt.length == snapshot.json.size() &&
         accepted->slice == snapshot.json;
}

bool context_values_equal(const json& a, const json& b) { return values_equal(a, b, 0); }

bool has_equal_context_message(const std::vector<std::pair<std::string, AiConversationHistoryMessage>>& candidates,
                               const std::vector<AiConversationHistoryMessage>& existing,
                               const std::function<bool(const AiConversationHistoryMessage&)>& carries_receipt) {
  for (const auto& [anchor, candidate] : candidates) {
    if (!carries_receipt(candidate)) continue;
    for (const auto& message : existing) {
      if (same_identity(message.entry_id, candidate.entry_id) && message.content == candidate.content &&
          optional_values_equal(message.context_injection, candidate.context_injection))
        return true;
    }
  }
  return false;
}

Status inject_context_documents(std::optional<AutomaticContext>& context,
                                std::vector<AiConversationHistoryMessage>& history, const ContextInjectionTurn& turn) {
  if (!context) return {};
  AutomaticContext& automatic = *context;
  for (const auto& [anchor, message] : automatic.entries) {
    if (message.entry_id && turn.compacted_away && turn.compacted_away(*message.entry_id)) continue;
    bool present = false;
    for (const auto& held : history) present = present || held.entry_id == message.entry_id;
    if (present) continue;
    std::size_t position = 0;
    if (!anchor.empty()) {
      std::size_t i = 0;
      while (i < history.size() && history_entry_identity(history[i]) != anchor) ++i;
      if (i == history.size()) continue;
      position = i + 1;
    }
    history.insert(history.begin() + static_cast<std::ptrdiff_t>(position), message);
  }

  const auto base = reconstruct_applied_context_state(history, automatic.scope_key);
  MIREL_TRY_ASSIGN(auto changed, build_context_document(automatic.blocks, base));
  if (!changed) return {};
  MIREL_TRY_ASSIGN(auto built, build_context_document(automatic.blocks, std::nullopt));
  if (!built) return {};
  const PreparedContextDocument& snapshot = *built;
  const auto carries = [&](const AiConversationHistoryMessage& message) {
    return message_carries_context_document(snapshot, message, automatic.scope_key);
  };
  if (automatic.prepared_user_message && carries(*automatic.prepared_user_message)) {
    const auto& prepared = *automatic.prepared_user_message;
    for (const auto& message : history) {
      if (message.entry_id == prepared.entry_id && message.content == prepared.content &&
          optional_values_equal(message.context_injection, prepared.context_injection))
        return {};
    }
  }
  if (has_equal_context_message(automatic.entries, history, carries)) return {};
  if (!history_prefix_is_closed(history))
    return fail("Automatic context cannot be appended inside a pending native action batch");

  const std::string last = history.empty() ? std::string() : history_entry_identity(history.back());
  const std::string snapshot_id =
      "context-snapshot-" + sha256_hex(join_nul({automatic.scope_key, last, snapshot.text}));
  const std::string entry_id = "runtime:runtimeInstruction:" + snapshot_id;
  for (const auto& message : history)
    if (message.entry_id == entry_id) return {};
  MIREL_TRY_ASSIGN(json receipt, build_context_injection_receipt(snapshot, automatic.scope_key, entry_id, snapshot.text));
  AiRuntimeHistoryEntry::RuntimeInstruction instruction;
  instruction.instruction_id = snapshot_id;
  instruction.content = snapshot.text;
  instruction.context_injection = receipt;
  AiConversationHistoryMessage message;
  message.role = "user";
  message.content = snapshot.text;
  message.entry_id = entry_id;
  message.runtime = AiRuntimeHistoryEntry(instruction);
  message.context_injection = std::move(receipt);
  automatic.entries.emplace_back(last, message);
  history.push_back(std::move(message));
  if (turn.report_runtime_entry) turn.report_runtime_entry(AiRuntimeHistoryEntry(std::move(instruction)));
  return {};
}

}  // namespace mirel::agent
