#include "agent/history/history_view_sessions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "agent/history/history_view.h"
#include "agent/history/history_view_projection.h"
#include "agent/sessions/session_json.h"

namespace mirel::agent {
namespace {

constexpr const char* kBranchIdentityMissing = "Agent history view: branch identity missing";
constexpr const char* kBranchSourceMissing = "Agent history view: branch source is missing";
constexpr const char* kBranchSourceChanged = "Agent history view: branch source changed";
constexpr const char* kDivergent = "Agent history view: divergent committed decisions; preserve both copies";
constexpr const char* kCompactionOffload = "compaction_offload";

const json::Value kNull;

const json::Value& member_or_null(const json::Value& object, const char* key) {
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

std::string id_text(const json::Value& record) {
  const auto& id = member_or_null(record, "id");
  return id.is_string() ? id.get<std::string>() : std::string();
}

bool has_history_view(const json::Value& record) {
  return record.is_object() && record.contains("historyView");
}

const json::Value& messages_of(const json::Value& record) { return member_or_null(record, "messages"); }

}  // namespace

Status project_user_resubmit_history(const json::Value& source_record, json::Value& new_record) {
  if (!has_history_view(source_record)) {
    if (new_record.is_object()) new_record.erase("historyView");
    return {};
  }
  auto source_view = read_history_view_state(source_record, id_text(source_record));
  if (!source_view) return fail(source_view.error());
  const auto& new_id = member_or_null(new_record, "id");
  if (!new_id.is_string()) return fail(kBranchIdentityMissing);

  HistoryViewState view = empty_history_view(new_id.get<std::string>());
  std::unordered_set<std::string> kept;
  const auto& source_messages = messages_of(source_record);
  const auto& new_messages = messages_of(new_record);
  if (new_messages.is_array()) {
    static constexpr const char* kCompared[] = {"role", "content", "providerVisibleContent",
                                                "contextInjection", "runtimeHistory", "providerHistoryExcluded"};
    for (const auto& message : new_messages) {
      const json::Value* match = nullptr;
      if (source_messages.is_array()) {
        for (const auto& candidate : source_messages) {
          if (json_values_equal(member_or_null(candidate, "id"), member_or_null(message, "id"))) {
            match = &candidate;
            break;
          }
        }
      }
      if (!match) return fail(kBranchSourceMissing);
      for (const char* key : kCompared) {
        if (!json_values_equal(member_or_null(*match, key), member_or_null(message, key))) {
          return fail(kBranchSourceChanged);
        }
      }
      for (auto& id : stored_message_entry_ids(message)) kept.insert(std::move(id));
    }
  }

  for (const auto& change : source_view->changes) {
    if (kept.empty()) break;
    bool all_kept = std::all_of(change.sources.begin(), change.sources.end(),
                                [&](const SourceRef& source) { return kept.count(source.entry_id) > 0; });
    if (!all_kept) continue;
    for (const auto& entry : change.replacement) {
      if (entry.entry_id) kept.insert(*entry.entry_id);
    }
    auto recorded = record_history_view_change(view, change);
    if (!recorded) return fail(recorded.error());
  }
  new_record["historyView"] = serialize_history_view_state(view);
  return {};
}

Status merge_history_views(json::Value& target, const json::Value& incoming) {
  if (!has_history_view(incoming)) return {};
  if (!target.is_object() && !target.is_null()) {
    return fail("Agent history view: invalid saved history; preserve/export the session and retry with a compatible version");
  }
  if (!has_history_view(target)) {
    target["historyView"] = incoming["historyView"];
    return {};
  }
  if (json_values_equal(target["historyView"], incoming["historyView"])) return {};
  std::string session_id = id_text(target);
  auto target_view = read_history_view_state(target, session_id);
  if (!target_view) return fail(target_view.error());
  auto incoming_view = read_history_view_state(incoming, session_id);
  if (!incoming_view) return fail(incoming_view.error());
  std::size_t shared = std::min(target_view->changes.size(), incoming_view->changes.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (target_view->changes[i].id != incoming_view->changes[i].id) return fail(kDivergent);
  }
  if (incoming_view->revision > target_view->revision) target["historyView"] = incoming["historyView"];
  return {};
}

Result<std::set<std::string>> omitted_history_image_assets(const json::Value& record) {
  auto view = read_history_view_state(record, id_text(record));
  if (!view) return fail(view.error());
  auto is_omitted = [&](const std::string& entry_id, std::size_t index) {
    return std::any_of(view->changes.begin(), view->changes.end(), [&](const HistoryViewChange& change) {
      return change.kind == ChangeKind::omit_image && change.scope != kCompactionOffload &&
             !change.sources.empty() && change.sources.front().entry_id == entry_id && change.occurrence &&
             *change.occurrence == index;
    });
  };
  std::set<std::string> omitted;
  std::set<std::string> kept;
  auto sort_references = [&](const std::string& entry_id, const json::Value& references, const char* id_key) {
    if (!references.is_array()) return;
    for (std::size_t index = 0; index < references.size(); ++index) {
      const auto& asset = member_or_null(references[index], id_key);
      if (!asset.is_string()) continue;
      (is_omitted(entry_id, index) ? omitted : kept).insert(asset.get<std::string>());
    }
  };
  const auto& messages = messages_of(record);
  if (messages.is_array()) {
    for (const auto& message : messages) {
      if (member_or_null(message, "role") == "user") {
        sort_references("message:" + id_text(message) + ":user", member_or_null(message, "images"), "assetId");
      }
      const auto& history = member_or_null(message, "runtimeHistory");
      if (!history.is_array()) continue;
      for (const auto& entry : history) {
        if (member_or_null(entry, "kind") != "workspaceToolResult") continue;
        const auto& call_id = member_or_null(entry, "toolCallId");
        std::string entry_id =
            "runtime:workspaceToolResult:" + (call_id.is_string() ? call_id.get<std::string>() : std::string());
        const auto& results = member_or_null(member_or_null(entry, "output"), "toolResults");
        if (!results.is_array() || results.empty()) continue;
        sort_references(entry_id, member_or_null(member_or_null(results[0], "result"), "imageAssets"), "imageId");
      }
    }
  }
  std::set<std::string> only_omitted;
  for (const auto& asset : omitted) {
    if (!kept.count(asset)) only_omitted.insert(asset);
  }
  return only_omitted;
}

}  // namespace mirel::agent
