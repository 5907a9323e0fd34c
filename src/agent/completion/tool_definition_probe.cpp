#include "agent/completion/tool_definition_probe.h"

#include <deque>
#include <map>
#include <mutex>

#include "base/build_info.h"
#include "base/hex.h"
#include "base/sha256.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/canonical.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;

constexpr std::size_t kStoreEntries = 64;
constexpr std::size_t kCapturedTools = 256;
constexpr std::size_t kToolsPerLine = 4;
constexpr std::size_t kLoggedChanges = 32;
constexpr std::size_t kChangesPerLine = 2;

struct Snapshot {
  std::uint64_t index = 0;
  std::string name;
  std::string kind;
  std::string identity_hash;
  std::uint64_t occurrence = 0;
  std::string definition_hash;
  std::string description_hash;
  std::string schema_hash;
  std::string other_hash;

  json to_json() const {
    return {{"index", index},
            {"name", name},
            {"kind", kind},
            {"identityHash", identity_hash},
            {"occurrence", occurrence},
            {"definitionHash", definition_hash},
            {"descriptionHash", description_hash},
            {"schemaHash", schema_hash},
            {"otherHash", other_hash}};
  }
};

struct Observation {
  std::string tools_fingerprint;
  std::vector<Snapshot> tools;
  std::string request_round;
  std::chrono::steady_clock::time_point observed_at;
  std::uint64_t total_tools = 0;
};

struct Store {
  std::mutex mutex;
  std::deque<std::pair<std::string, Observation>> entries;  // oldest first
};

Store& store() {
  static Store* instance = new Store();
  return *instance;
}

std::optional<std::string> digest(const json& value) {
  auto sha = ::mirel::json::canonical_json_sha256(value);
  if (!sha.ok()) return std::nullopt;
  return hex_encode(std::string_view(reinterpret_cast<const char*>(sha->data()), sha->size()));
}

json present_pair(const json& definition, const char* key) {
  if (definition.is_object() && definition.contains(key)) return json::array({true, definition.at(key)});
  return json::array({false, nullptr});
}

std::optional<Snapshot> snapshot_of(const json& tool, std::uint64_t index, std::map<std::string, std::uint64_t>& seen) {
  const json* function = tool.is_object() && tool.contains("function") && tool["function"].is_object() ? &tool["function"] : nullptr;
  const json& definition = function ? *function : tool;
  const json* type = tool.is_object() && tool.contains("type") && tool["type"].is_string() ? &tool["type"] : nullptr;
  const json* name = definition.is_object() && definition.contains("name") ? &definition["name"] : nullptr;
  const std::string type_text = type ? type->get<std::string>() : "function";
  Snapshot snapshot;
  snapshot.index = index;
  snapshot.name = loggable_identifier(name && name->is_string() ? name->get<std::string>() : "unnamed");
  snapshot.kind = loggable_identifier(type_text);
  auto identity = digest(json::array({type_text, name ? *name : json(nullptr)}));
  json other = tool;
  json& other_definition = function ? other["function"] : other;
  if (other_definition.is_object()) {
    other_definition.erase("description");
    other_definition.erase("parameters");
    other_definition.erase("input_schema");
  }
  auto whole = digest(tool);
  auto description = digest(present_pair(definition, "description"));
  auto schema = digest(json::array({present_pair(definition, "parameters"), present_pair(definition, "input_schema")}));
  auto rest = digest(other);
  if (!identity || !whole || !description || !schema || !rest) return std::nullopt;
  snapshot.identity_hash = *identity;
  snapshot.occurrence = seen[*identity]++;
  snapshot.definition_hash = *whole;
  snapshot.description_hash = *description;
  snapshot.schema_hash = *schema;
  snapshot.other_hash = *rest;
  return snapshot;
}

using ToolKey = std::pair<std::string, std::uint64_t>;
ToolKey key_of(const Snapshot& s) { return {s.identity_hash, s.occurrence}; }

std::vector<json> changes_between(const std::vector<Snapshot>& before, const std::vector<Snapshot>& after) {
  std::map<ToolKey, const Snapshot*> previous, current;
  for (const auto& s : before) previous[key_of(s)] = &s;
  for (const auto& s : after) current[key_of(s)] = &s;
  std::vector<ToolKey> previous_order, current_order;
  for (const auto& s : before)
    if (current.count(key_of(s))) previous_order.push_back(key_of(s));
  for (const auto& s : after)
    if (previous.count(key_of(s))) current_order.push_back(key_of(s));
  const bool order_changed = previous_order != current_order;

  std::vector<json> changes;
  for (const auto& s : after) {
    auto found = previous.find(key_of(s));
    if (found == previous.end()) {
      changes.push_back({{"fields", {"added"}}, {"before", nullptr}, {"after", s.to_json()}});
      continue;
    }
    const Snapshot& p = *found->second;
    json fields = json::array();
    if (order_changed && p.index != s.index) fields.push_back("order");
    if (p.description_hash != s.description_hash) fields.push_back("description");
    if (p.schema_hash != s.schema_hash) fields.push_back("schema");
    if (p.other_hash != s.other_hash) fields.push_back("other");
    if (!fields.empty()) changes.push_back({{"fields", fields}, {"before", p.to_json()}, {"after", s.to_json()}});
  }
  for (const auto& p : before) {
    if (!current.count(key_of(p))) {
      changes.push_back({{"fields", {"removed"}}, {"before", p.to_json()}, {"after", nullptr}});
    }
  }
  return changes;
}

std::string request_kind_text(AiProviderRequestKind kind) { return ::mirel::json::encode(kind).get<std::string>(); }

}  // namespace

std::string loggable_identifier(std::string_view text) {
  bool plain = !text.empty() && text.size() <= 96;
  for (char c : text) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == ':' || c == '_');
  }
  if (plain) return std::string(text);
  const Sha256Digest sha = sha256(text);
  return "redacted-" + hex_encode(std::string_view(reinterpret_cast<const char*>(sha.data()), 16));
}

std::vector<std::string> tool_definition_probe_lines(std::string_view session_id, std::string_view message_id,
                                                     std::string_view request_round, AiProviderRequestKind kind,
                                                     const ModelInputProjection& projection,
                                                     std::chrono::steady_clock::time_point now) {
  const std::string kind_text = request_kind_text(kind);
  Observation current;
  std::optional<Observation> previous;
  std::vector<json> changes;
  {
    Store& shared = store();
    std::unique_lock lock(shared.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return {};
    auto key = digest(json::array({session_id, kind_text, projection.capability_profile_fingerprint}));
    if (!key) return {};
    auto& entries = shared.entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->first != *key) continue;
      previous = std::move(it->second);
      entries.erase(it);
      break;
    }
    if (previous && previous->tools_fingerprint == projection.tools_fingerprint) {
      previous->request_round = loggable_identifier(request_round);
      previous->observed_at = now;
      entries.emplace_back(*key, std::move(*previous));
      return {};
    }
    current.tools_fingerprint = projection.tools_fingerprint;
    current.request_round = loggable_identifier(request_round);
    current.observed_at = now;
    std::map<std::string, std::uint64_t> seen;
    for (const auto& segment : projection.segments) {
      if (segment.kind != ModelInputSegmentKind::tools) continue;
      if (current.total_tools < kCapturedTools) {
        auto snapshot = snapshot_of(segment.value, current.total_tools, seen);
        if (!snapshot) return {};  // the entry stays out: the next request is a baseline
        current.tools.push_back(std::move(*snapshot));
      }
      ++current.total_tools;
    }
    if (previous) changes = changes_between(previous->tools, current.tools);
    if (entries.size() >= kStoreEntries) entries.pop_front();
    entries.emplace_back(*key, current);
  }

  const std::string header = "session=" + loggable_identifier(session_id) + " message=" +
                             loggable_identifier(message_id) + " requestKind=" + loggable_identifier(kind_text) +
                             " requestRound=" + current.request_round + " toolsFingerprint=" + current.tools_fingerprint;
  auto count_word = [&changes](const char* word) {
    std::size_t n = 0;
    for (const auto& change : changes)
      for (const auto& field : change["fields"])
        if (field == word) ++n;
    return n;
  };
  json details = {
      {"probeVersion", 1},
      {"appVersion", app_version()},
      {"capabilityProfileFingerprint", projection.capability_profile_fingerprint},
      {"state", previous ? "changed" : "baseline"},
      {"comparisonBasis", "previous_observed_request"},
      {"previousToolsFingerprint", previous ? json(previous->tools_fingerprint) : json(nullptr)},
      {"previousRequestRound", previous ? json(previous->request_round) : json(nullptr)},
      {"gapMs", previous ? json(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              now - previous->observed_at)
                                                              .count()))
                         : json(nullptr)},
      {"totalTools", current.total_tools},
      {"capturedTools", current.tools.size()},
      {"omittedTools", current.total_tools - current.tools.size()},
      {"comparisonComplete", previous && previous->total_tools == previous->tools.size() &&
                                 current.total_tools == current.tools.size()},
      {"changes", changes.size()},
      {"omittedChanges", changes.size() > kLoggedChanges ? changes.size() - kLoggedChanges : 0},
      {"added", count_word("added")},
      {"removed", count_word("removed")},
      {"order", count_word("order")},
      {"description", count_word("description")},
      {"schema", count_word("schema")},
      {"other", count_word("other")},
  };
  std::vector<std::string> lines;
  lines.push_back("AI tool definition probe " + header + " details=" + ::mirel::json::write_compact(details));
  for (std::size_t i = 0; i < current.tools.size(); i += kToolsPerLine) {
    json tools = json::array();
    for (std::size_t k = i; k < std::min(i + kToolsPerLine, current.tools.size()); ++k)
      tools.push_back(current.tools[k].to_json());
    lines.push_back("AI tool definition snapshot " + header + " details=" +
                    ::mirel::json::write_compact(json{{"chunk", i / kToolsPerLine}, {"tools", tools}}));
  }
  const std::size_t logged = std::min(changes.size(), kLoggedChanges);
  for (std::size_t i = 0; i < logged; i += kChangesPerLine) {
    json chunk = json::array();
    for (std::size_t k = i; k < std::min(i + kChangesPerLine, logged); ++k) chunk.push_back(changes[k]);
    lines.push_back("AI tool definition change " + header + " details=" +
                    ::mirel::json::write_compact(json{{"changes", chunk}, {"chunk", i / kChangesPerLine}}));
  }
  return lines;
}

void probe_tool_definitions(std::string_view session_id, std::string_view message_id, std::string_view request_round,
                            AiProviderRequestKind kind, const ModelInputProjection& projection) {
  for (const std::string& line : tool_definition_probe_lines(session_id, message_id, request_round, kind, projection,
                                                             std::chrono::steady_clock::now())) {
    write_diagnostic_log("DEBUG", line);
  }
}

}  // namespace mirel::agent
