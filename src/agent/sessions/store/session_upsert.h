#pragma once
// Placing a session written by the web UI into a workspace document: a deleted session stays
// deleted, a stale copy (lower edit revision) is dropped, a higher revision is refused, and what
// only the store owns (retired messages, history view, runtime histories, terminal receipts of
// messages and runs) is carried over. The written session goes first; the document's time never
// goes back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

struct SessionUpsert {
  json::Value session;
  std::vector<json::Value> runs;
  std::optional<std::string> requested_active_session_id;
  // The caller's time of change, a lower bound of the document's new `updatedAt`.
  std::optional<std::uint64_t> updated_at_floor;
};

// The session's trimmed id, also when the write was dropped. The document may be changed in part
// when an error is returned; the caller then drops it.
Result<std::string> upsert_session_in_document(json::Value& document, std::string_view workspace_key,
                                               SessionUpsert upsert);

}  // namespace mirel::agent
