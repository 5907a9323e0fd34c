#include "agent/tools/file_prefix.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/system_error.h"

namespace mirel::agent::tools {

Result<std::string> read_file_prefix(int fd, std::size_t limit) {
  std::string bytes;
  char block[65536];
  while (bytes.size() < limit) {
    ssize_t got = ::read(fd, block, std::min(sizeof block, limit - bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(platform::last_system_error_text());
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace mirel::agent::tools
