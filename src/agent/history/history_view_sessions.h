#pragma once
// The history view of whole session records: carrying a view over to a branched session,
// reconciling two copies of one session's view, and listing image assets that only omitted image
// occurrences still reference.

#include <set>
#include <string>

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

// Gives `new_record` the changes of the source's view whose sources all lie in the new record's
// messages (or in the replacements of changes carried before). The new record's messages must be
// unchanged copies of the source's. Writes `historyView` only once everything succeeded.
Status project_user_resubmit_history(const json::Value& source_record, json::Value& new_record);

// Keeps the longer of two agreeing views in `target`; disagreeing views are an error and leave
// `target` as it was.
Status merge_history_views(json::Value& target, const json::Value& incoming);

// Asset ids that only omitted image occurrences reference (payload-reduction omissions do not count).
Result<std::set<std::string>> omitted_history_image_assets(const json::Value& record);

}  // namespace mirel::agent
