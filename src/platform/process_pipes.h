#pragma once
// Thread bodies that move bytes through a child's pipes while the thread that started the child
// waits for it. Each owns the pipe end it is given and closes it before it returns, so the child
// sees end of input and no descriptor outlives the thread. The runner starts one thread per pipe
// right after the child started and joins them after it ended; draining standard output and
// standard error at the same time keeps a child that fills one pipe from blocking.

#include <cstddef>
#include <string>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace mirel::platform {

inline constexpr std::size_t kBoundedOutputLimit = 20000;
inline constexpr std::size_t kPipeReadBlock = 8192;

struct BoundedOutput {
  std::string text;        // the first 20,000 bytes as UTF-8, invalid sequences as U+FFFD
  bool truncated = false;  // bytes beyond the 20,000th arrived
  friend bool operator==(const BoundedOutput&, const BoundedOutput&) = default;
};

// Reads the pipe to its end (also past the cap, so the child never blocks) and keeps the first
// 20,000 bytes. A read error ends the reading quietly: the runner judges the run by the exit status.
BoundedOutput capture_bounded_output(UniqueFd pipe);

// Reads the pipe to its end and keeps every byte; a read error ends the reading quietly.
std::string capture_whole_output(UniqueFd pipe);

// Writes all of `bytes` into the child's standard input, then closes it. A child that closed its
// end gives the write's error (EPIPE), never a SIGPIPE of the program.
Status feed_child_input(UniqueFd pipe, std::string bytes);

}  // namespace mirel::platform
