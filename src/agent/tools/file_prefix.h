#pragma once
// Reading the start of an open file, for the tools that look at no more than a bounded prefix
// (a header sniff, a preview, an ignore file).

#include <cstddef>
#include <string>

#include "base/result.h"

namespace mirel::agent::tools {

// At most `limit` bytes from the file's current position; a read failure gives the system's
// error text.
Result<std::string> read_file_prefix(int fd, std::size_t limit);

}  // namespace mirel::agent::tools
