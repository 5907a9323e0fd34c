#pragma once
// A turn's runtime history cut over its reply message and the guidance continuations after it.
//
// The reply R keeps the start of the turn's entries; every message "R:guidance:<G>" keeps the
// stretch that begins with the entries of guidance G (its checkpoint "guidance-checkpoint-<G>",
// its instruction "guidance-prior-<G>" and its "userGuidance" entry). The pieces are stored in
// each message's `runtimeHistory`; cutting, writing and gathering them back are exact inverses.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

struct RunSegment {
  std::size_t message_index = 0;
  std::size_t entry_start = 0;
  friend bool operator==(const RunSegment&, const RunSegment&) = default;
};

// "Agent history view: source_conflict: runtime segment identity or ordered facts changed"
std::string runtime_segment_conflict_error();

// Empty when no message has the id `reply_id`.
Result<std::vector<RunSegment>> locate_run_segments(const json::Value& messages, std::string_view reply_id,
                                                    const std::vector<json::Value>& entries);
// Writes each segment message's stretch; the id of the last one written (`reply_id` when none).
Result<std::string> assign_run_segment_histories(json::Value& messages, std::string_view reply_id,
                                                 const std::vector<json::Value>& entries);
// Merges a turn's entries into the stored stretches, creating an empty streaming reply first
// when the messages have none.
Result<std::string> merge_turn_runtime_into_segments(json::Value& messages, std::string_view reply_id,
                                                     const std::vector<json::Value>& turn_entries);

// The `runtimeHistory` entries of the reply and its continuations, in message order.
std::vector<json::Value> collect_turn_runtime_history(const json::Value& messages, std::string_view reply_id);
// The stretches of `segments` (cut from these same messages) joined in segment order.
std::vector<json::Value> collect_run_segments(const std::vector<RunSegment>& segments, const json::Value& messages);
std::optional<std::string> first_segment_message_id(const json::Value& messages,
                                                    const std::vector<RunSegment>& segments);

// Whether `a` is a prefix of `b`, entries equal as values or as the same parsed runtime entry.
bool runtime_entries_are_prefix(const std::vector<json::Value>& a, const std::vector<json::Value>& b);
// The longer list when one extends the other; the segment error otherwise.
Result<std::vector<json::Value>> merge_runtime_prefix(const std::vector<json::Value>& a,
                                                      const std::vector<json::Value>& b);

}  // namespace mirel::agent
