#pragma once
// What a stored session keeps when the web UI writes its own copy back: the terminal receipts of
// assistant messages and runs (a receipt is a `terminalCheckpointId`, with a message's `status`,
// `runtimePhase` and `runtimeOutcome`), and the small per-message facts the comparisons need.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

namespace mirel::agent {

// Gives the incoming session's assistant messages the receipts their stored twins hold.
void merge_terminal_message_receipts(json::Value& incoming_session, const json::Value& stored_session);
// `runs` becomes the runs of other sessions, then `incoming_runs` of `session_id`, where a stored
// run of the session with a receipt takes the place of its incoming twin or is appended.
void merge_terminal_run_receipts(json::Value& runs, std::vector<json::Value> incoming_runs,
                                 std::string_view session_id);

// Member names whose values differ between two versions of a message (each reduced to ASCII
// letters, digits and "_", at most 48); a name in both versions is examined twice.
std::vector<std::string> changed_message_member_names(const json::Value& first, const json::Value& second);
// Ids of the assistant messages that carry a terminal checkpoint id (texts as stored).
std::set<std::string> terminal_checkpoint_message_ids(const json::Value& messages);

}  // namespace mirel::agent
