#include "platform/process_pipes.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "base/utf.h"
#include "platform/system_error.h"

namespace mirel::platform {
namespace {

// Holds SIGPIPE blocked on this thread while it writes and discards one raised meanwhile, so a
// write to a closed pipe fails with EPIPE on this thread only.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &previous_);
  }
  ~SigpipeBlock() {
    if (!was_pending_) {
      const timespec zero{};
      while (sigtimedwait(&pipe_set_, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_set_;
  sigset_t previous_;
  bool was_pending_ = false;
};

}  // namespace

BoundedOutput capture_bounded_output(UniqueFd pipe) {
  std::string kept;
  bool truncated = false;
  std::array<char, kPipeReadBlock> block;
  for (;;) {
    // An interrupted read ends the capture too: nothing here retries.
    ssize_t n = ::read(pipe.get(), block.data(), block.size());
    if (n <= 0) break;
    const std::size_t room = kBoundedOutputLimit - kept.size();
    const std::size_t count = static_cast<std::size_t>(n);
    kept.append(block.data(), std::min(room, count));
    if (count > room) truncated = true;
  }
  pipe.reset();
  return {utf8_lossy(kept), truncated};
}

std::string capture_whole_output(UniqueFd pipe) {
  std::string bytes;
  std::array<char, kPipeReadBlock> block;
  for (;;) {
    ssize_t n = ::read(pipe.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(block.data(), static_cast<std::size_t>(n));
  }
  pipe.reset();
  return bytes;
}

Status feed_child_input(UniqueFd pipe, std::string bytes) {
  Status result;
  {
    SigpipeBlock block;
    std::size_t written = 0;
    while (written < bytes.size()) {
      ssize_t n = ::write(pipe.get(), bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = fail(last_system_error_text());
        break;
      }
      if (n == 0) {
        result = fail("failed to write whole buffer");
        break;
      }
      written += static_cast<std::size_t>(n);
    }
  }
  pipe.reset();
  bytes.clear();
  bytes.shrink_to_fit();
  return result;
}

}  // namespace mirel::platform
