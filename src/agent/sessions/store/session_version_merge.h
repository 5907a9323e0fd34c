#pragma once
// Two versions of one session merged without losing what only the store and the turn know: the
// runtime history of every run, the frozen provider input of user messages and the history view.
// Versions that disagree about them are refused rather than merged silently.

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

// True when the two `historyEditRevision`s differ and the newer edit has won (the target may now
// be a copy of the incoming version); false when they are equal.
bool arbitrate_edit_revision(json::Value& target, const json::Value& incoming);

// Merges `incoming` into `target` in place; on an error the target may be half merged, so callers
// work on a copy.
Status merge_session_versions(json::Value& target, const json::Value& incoming);

}  // namespace mirel::agent
