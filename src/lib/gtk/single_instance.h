#pragma once
// One running desktop program per user: the first instance holds a lock file
// and listens on a Unix socket in a private (0700) runtime folder; a later
// launch hands its working directory and arguments to it and ends.

#include <filesystem>
#include <functional>
#include <memory>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mirel::gtk {

struct SecondLaunch {
  std::vector<std::string> arguments;  // program path first; bytes unchanged
  std::string working_directory;
  // The launch's startup-notification id (DESKTOP_STARTUP_ID); empty when it has none.
  std::string startup_id;
};

class SingleInstanceServer {
 public:
  ~SingleInstanceServer();
  SingleInstanceServer(const SingleInstanceServer&) = delete;
  SingleInstanceServer& operator=(const SingleInstanceServer&) = delete;

  // Starts accepting launches; `on_launch` runs on the listener thread.
  void start(std::function<void(SecondLaunch)> on_launch);
  // Stops listening and gives the lock up (so that a restarted program can take it).
  void close();

  struct State;  // opaque: the lock, the socket and the listener thread

 private:
  friend struct SingleInstanceAccess;
  SingleInstanceServer() = default;
  std::shared_ptr<State> state_;
};

struct SingleInstanceClaim {
  // Set in the first instance.
  std::unique_ptr<SingleInstanceServer> server;
  // True when the launch went to a running instance: this process is to end with 0.
  bool forwarded = false;
};

// The folder: $XDG_RUNTIME_DIR/mirel_ai when that variable names a folder, else
// `fallback`. Created 0700; refused when another user owns it or others may enter it.
Result<std::filesystem::path> prepare_runtime_folder(const std::filesystem::path& fallback);

// Takes the lock named after `identifier` in `folder`, or hands `self` to the
// instance holding it. When the lock is held but nobody answers on the socket,
// this launch runs as an ordinary instance (no server, not forwarded).
// `before_forward` runs with the running instance's process id once it answered
// and before this launch is handed to it.
Result<SingleInstanceClaim> claim_single_instance(const std::filesystem::path& folder, std::string_view identifier,
                                                  const SecondLaunch& self,
                                                  const std::function<void(pid_t)>& before_forward = {});

}  // namespace mirel::gtk
