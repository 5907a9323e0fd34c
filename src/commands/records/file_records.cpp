#include "commands/records/file_records.h"

#include <algorithm>

namespace mirel::commands {

std::uint64_t LargeFileChunkRequest::effective_length() const {
  std::uint64_t wanted = length ? length->value : kDefaultLargeFileChunkLength;
  return std::clamp<std::uint64_t>(wanted, 1, kMaxLargeFileChunkLength);
}

}  // namespace mirel::commands
