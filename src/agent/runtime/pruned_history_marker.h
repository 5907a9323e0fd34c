#pragma once
// The placeholders that history pruning leaves in older tool calls and results, and the guard
// that keeps them out of files: a model that copies "[mirel_ai pruned v1: …]" into a file body
// would replace real content with a note about removed content.

#include <string_view>

#include "base/result.h"

namespace mirel::agent {

// One line (trimmed): the middle-cut marker or the offload placeholder of pruned history.
bool is_pruned_history_marker(std::string_view line);

// Fails with "{label} must be a real file body, not a pruned history placeholder; read the current
// file and write its actual content" when a line outside ``` fences is a marker. Fence lines
// (three backticks after leading white space) and the lines between them are not examined.
Status contains_pruned_history_marker(std::string_view label, std::string_view text);

}  // namespace mirel::agent
