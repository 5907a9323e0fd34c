#pragma once
// Starting the program anew (after an update, or on the page's request).

#include <string>
#include <vector>

#include "base/result.h"

namespace mirel::gtk {

// Starts this executable with `arguments` (program path first, replaced by the
// executable's own path) in a session of its own. The caller gives up the
// single-instance lock first and then ends the current process.
Status spawn_restarted_process(const std::vector<std::string>& arguments);

}  // namespace mirel::gtk
