#include "agent/sessions/store/session_upsert.h"

#include <algorithm>

#include "agent/sessions/message_receipts.h"
#include "agent/sessions/session_document.h"
#include "agent/sessions/session_lists.h"
#include "agent/sessions/session_storage_layout.h"
#include "agent/sessions/store/session_version_merge.h"
#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::agent {
namespace {

bool is_unsigned(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return false;
  auto found = value.find(key);
  return found != value.end() && json::kind_of(*found) == json::Kind::unsigned_integer;
}

// Step 6.3: what the stored copy owns goes into the incoming one.
Status carry_store_owned_fields(json::Value& incoming, const json::Value& stored) {
  if (!incoming.is_object()) return {};
  if (stored.contains("retiredMessageIds")) {
    incoming["retiredMessageIds"] = stored["retiredMessageIds"];
    if (incoming.contains("messages")) filter_retired_messages(incoming["messages"], stored);
  }
  if (stored.contains("historyView"))
    incoming["historyView"] = stored["historyView"];
  else
    incoming.erase("historyView");
  // The runtime histories and frozen inputs the store holds win over the UI's copy of them.
  MIREL_TRY(merge_session_versions(incoming, stored));
  merge_terminal_message_receipts(incoming, stored);
  return {};
}

}  // namespace

Result<std::string> upsert_session_in_document(json::Value& document, std::string_view workspace_key,
                                               SessionUpsert upsert) {
  auto id = usable_id(upsert.session, "id");
  if (!id) return fail("AI session entry is missing id");
  std::uint64_t session_time = 0;
  if (is_unsigned(upsert.session, "updatedAt")) {
    session_time = stored_time(upsert.session, "updatedAt");
  } else {
    for (const json::Value& run : upsert.runs) session_time = std::max(session_time, stored_time(run, "updatedAt"));
  }
  if (is_session_deleted(document, *id)) {
    write_diagnostic_log("WARN", "AI session create ignored after explicit deletion session=" + *id +
                                     " workspaceHash=" + workspace_hash(workspace_key));
    return *id;
  }
  std::uint64_t document_time = session_time;
  if (upsert.updated_at_floor) document_time = std::max(document_time, *upsert.updated_at_floor);
  if (is_unsigned(document, "updatedAt")) document_time = std::max(document_time, stored_time(document, "updatedAt"));

  if (!document.is_object() || !document.contains("sessions") || !document["sessions"].is_array())
    return fail("AI session file sessions must be an array");
  json::Value& sessions = document["sessions"];
  for (const json::Value& stored : sessions) {
    if (usable_id(stored, "id") != *id) continue;
    const std::uint64_t incoming_revision = stored_time(upsert.session, "historyEditRevision");
    if (is_unsigned(stored, "historyEditRevision")) {
      const std::uint64_t stored_revision = stored_time(stored, "historyEditRevision");
      if (incoming_revision < stored_revision) return *id;
      if (incoming_revision > stored_revision)
        return fail("Agent history view: revision_conflict: edit requires an explicit transaction");
    } else if (incoming_revision != 0) {
      return fail("Agent history view: revision_conflict: edit requires an explicit transaction");
    }
    MIREL_TRY(carry_store_owned_fields(upsert.session, stored));
    break;
  }
  remove_entries_with_id(sessions, *id);
  auto& items = sessions.get_ref<json::Value::array_t&>();
  items.insert(items.begin(), std::move(upsert.session));

  if (!document.contains("runs") || !document["runs"].is_array()) return fail("AI session file runs must be an array");
  merge_terminal_run_receipts(document["runs"], std::move(upsert.runs), *id);

  std::string active = *id;
  if (upsert.requested_active_session_id) {
    std::string_view requested = trim_unicode_whitespace(*upsert.requested_active_session_id);
    if (!requested.empty() && find_entry_by_id(sessions, requested) != nullptr) active = std::string(requested);
  }
  document["activeSessionId"] = active;
  document["updatedAt"] = document_time;
  return *id;
}

}  // namespace mirel::agent
