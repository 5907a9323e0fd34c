#include "agent/sessions/message_receipts.h"

#include <array>
#include <optional>
#include <unordered_map>

#include "agent/sessions/session_lists.h"
#include "core/json/value_equality.h"

namespace mirel::agent {
namespace {

constexpr std::array<std::string_view, 4> kFullReceipt = {"terminalCheckpointId", "status", "runtimePhase",
                                                          "runtimeOutcome"};
constexpr std::array<std::string_view, 1> kIdOnlyReceipt = {"terminalCheckpointId"};

bool is_assistant(const json::Value& message) { return usable_id(message, "role") == "assistant"; }

template <class Fields>
void copy_receipt(json::Value& incoming, const json::Value& stored, const Fields& fields) {
  for (std::string_view field : fields) {
    auto found = stored.find(field);
    if (found != stored.end())
      incoming[std::string(field)] = *found;
    else
      incoming.erase(std::string(field));
  }
}

const json::Value& member_or_null(const json::Value& value, const std::string& key) {
  static const json::Value null_value;
  if (!value.is_object()) return null_value;
  auto found = value.find(key);
  return found == value.end() ? null_value : *found;
}

std::string reduced_name(std::string_view name) {
  std::string kept;
  for (char c : name) {
    if (kept.size() == 48) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') kept.push_back(c);
  }
  return kept;
}

}  // namespace

void merge_terminal_message_receipts(json::Value& incoming_session, const json::Value& stored_session) {
  std::unordered_map<std::string, const json::Value*> holders;
  if (stored_session.is_object()) {
    auto stored = stored_session.find("messages");
    if (stored != stored_session.end() && stored->is_array())
      for (const json::Value& message : *stored) {
        auto id = usable_id(message, "id");
        if (is_assistant(message) && id && usable_id(message, "terminalCheckpointId")) holders[*id] = &message;
      }
  }
  if (holders.empty() || !incoming_session.is_object()) return;
  auto incoming = incoming_session.find("messages");
  if (incoming == incoming_session.end() || !incoming->is_array()) return;
  for (json::Value& message : *incoming) {
    if (!is_assistant(message)) continue;
    auto id = usable_id(message, "id");
    if (!id) continue;
    auto holder = holders.find(*id);
    if (holder == holders.end()) continue;
    auto status = usable_id(message, "status");
    if (status == "guided") {
      message.erase("terminalCheckpointId");
    } else if (status == "error" || status == "failed" || status == "blocked" || status == "cancelled") {
      copy_receipt(message, *holder->second, kIdOnlyReceipt);
    } else {
      copy_receipt(message, *holder->second, kFullReceipt);
    }
  }
}

void merge_terminal_run_receipts(json::Value& runs, std::vector<json::Value> incoming_runs,
                                 std::string_view session_id) {
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < incoming_runs.size(); ++i)
    if (auto id = usable_id(incoming_runs[i], "id")) index[*id] = i;
  json::Value others = json::Value::array();
  if (runs.is_array())
    for (json::Value& run : runs) {
      if (usable_id(run, "sessionId") != session_id) {
        others.push_back(std::move(run));
        continue;
      }
      if (!usable_id(run, "terminalCheckpointId")) continue;
      auto id = usable_id(run, "id");
      auto position = id ? index.find(*id) : index.end();
      if (position != index.end())
        incoming_runs[position->second] = std::move(run);
      else
        incoming_runs.push_back(std::move(run));
    }
  for (json::Value& run : incoming_runs) others.push_back(std::move(run));
  runs = std::move(others);
}

std::vector<std::string> changed_message_member_names(const json::Value& first, const json::Value& second) {
  std::vector<std::string> names;
  auto examine = [&](const json::Value& version) {
    if (!version.is_object()) return;
    for (auto member = version.begin(); member != version.end(); ++member) {
      const std::string& name = member.key();
      if (json::json_values_equal(member_or_null(first, name), member_or_null(second, name))) continue;
      names.push_back(reduced_name(name));
    }
  };
  examine(first);
  examine(second);
  return names;
}

std::set<std::string> terminal_checkpoint_message_ids(const json::Value& messages) {
  std::set<std::string> ids;
  if (!messages.is_array()) return ids;
  for (const json::Value& message : messages) {
    if (!message.is_object()) continue;
    auto role = message.find("role");
    auto checkpoint = message.find("terminalCheckpointId");
    auto id = message.find("id");
    if (role == message.end() || !role->is_string() || role->get_ref<const std::string&>() != "assistant") continue;
    if (checkpoint == message.end() || !checkpoint->is_string() || checkpoint->get_ref<const std::string&>().empty())
      continue;
    if (id == message.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
    ids.insert(id->get<std::string>());
  }
  return ids;
}

}  // namespace mirel::agent
