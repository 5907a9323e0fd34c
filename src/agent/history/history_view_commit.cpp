#include "agent/history/history_view_commit.h"

#include <algorithm>

#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::agent {
namespace {

constexpr const char* kCancelled = "AI generation cancelled";

json::Value tool_result(std::string_view name, json::Value model_result) {
  return {{"name", name}, {"ok", true}, {"modelResult", std::move(model_result)}};
}

}  // namespace

Status load_committed_history_view(CommittedHistoryTurn& turn, const HistoryViewState& view,
                                   const HistoryViewCommitServices& services) {
  if (services.is_cancelled && services.is_cancelled()) return fail(kCancelled);
  if (!turn.store_workspace_key || view.revision == turn.history_view.revision) return {};
  std::vector<json::Value> events = turn.event_payloads;
  if (turn.pending_input && turn.pending_input->user_message_id && turn.pending_input->prepared_user_message &&
      services.build_event) {
    const auto& prepared = *turn.pending_input->prepared_user_message;
    json::Value model_result = {
        {"userMessageId", *turn.pending_input->user_message_id},
        {"providerVisibleContent", prepared.content},
        {"contextInjection", prepared.context_injection ? *prepared.context_injection : json::Value()}};
    events.push_back(services.build_event("provider_input_prepared", turn.session_id, turn.message_id,
                                          tool_result("provider_input_prepared", std::move(model_result))));
  }
  if (!services.rebuild_history_view) return fail("Agent history view: the session store is unavailable");
  auto document = services.rebuild_history_view(*turn.store_workspace_key, view, events);
  if (!document) {
    const std::string& error = document.error().message;
    if (error == kCancelled || error.starts_with("Agent history view:")) return fail(error);
    return fail("Agent history view: " + error);
  }
  turn.history_view = view;
  turn.session_document = std::move(*document);
  json::Value serialized = serialize_history_view_state(view);
  if (services.build_event && services.push_stream_event) {
    services.push_stream_event(services.build_event("history_view_committed", view.session_id, turn.message_id,
                                                    tool_result("history_view_committed", serialized)));
  }
  if (!view.changes.empty()) {
    const auto& last = view.changes.back();
    write_diagnostic_log("DEBUG", "AI history view committed session=" + view.session_id +
                                      " message=" + turn.message_id + " revision=" + std::to_string(view.revision) +
                                      " decisionId=" + last.id + " kind=" + std::string(change_kind_name(last.kind)) +
                                      " sourceCount=" + std::to_string(last.sources.size()));
  }
  if (services.is_cancelled && services.is_cancelled()) return fail(kCancelled);
  return {};
}

void merge_pending_input_entries(CommittedHistoryTurn& turn,
                                 const std::vector<AiConversationHistoryMessage>& reference_messages) {
  if (!turn.pending_input) return;
  std::vector<AiConversationHistoryMessage> pending;
  if (turn.pending_input->prepared_user_message) pending.push_back(*turn.pending_input->prepared_user_message);
  for (const auto& [anchor, message] : turn.pending_input->entries) pending.push_back(message);
  if (!turn.store_workspace_key) return;
  auto& committed = turn.committed_messages;
  for (auto& message : pending) {
    if (!message.entry_id) continue;
    auto held = [&](const std::optional<std::string>& id) {
      return std::find_if(committed.begin(), committed.end(),
                          [&](const AiConversationHistoryMessage& c) { return c.entry_id == id; });
    };
    if (held(message.entry_id) != committed.end()) continue;
    std::size_t position = committed.size();
    auto reference = std::find_if(reference_messages.begin(), reference_messages.end(),
                                  [&](const AiConversationHistoryMessage& r) { return r.entry_id == message.entry_id; });
    if (reference != reference_messages.end()) {
      for (auto later = reference + 1; later != reference_messages.end(); ++later) {
        auto found = held(later->entry_id);
        if (found != committed.end()) {
          position = static_cast<std::size_t>(found - committed.begin());
          break;
        }
      }
    }
    committed.insert(committed.begin() + static_cast<std::ptrdiff_t>(position), std::move(message));
  }
}

}  // namespace mirel::agent
