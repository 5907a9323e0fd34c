#pragma once
// The decided approvals a session keeps in `approvalResolutions`: reading the list, and uniting
// two copies of it so that a final decision, once recorded, is never displaced.

#include <vector>

#include "agent/records/approvals.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

// All or nothing: the first element that does not read as a resolution fails the list.
Result<std::vector<ApprovalResolution>> read_approval_resolution_list(const json::Value& list);

// Unites the other copy's resolutions into the target session's. Same approval: same `toolCallId`
// and the same `sourceMessageId` (or neither a string). A final decision replaces "clarify"; of
// two "clarify" the later stays; of two final ones the earlier.
void merge_approval_resolutions(json::Value& target_session, const json::Value& other_session);

}  // namespace mirel::agent
