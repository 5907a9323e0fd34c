#pragma once
// The few command bodies that live beside the dispatcher, and the process-wide flags they share
// with the long-running commands (installation searches, update downloads).

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

// The running/stop pair of one installation search (Qt or Reze). Clear at start-up.
struct InstallationSearchFlags {
  std::atomic<bool> running{false};
  std::atomic<bool> stop{false};

  // Claims the running flag (clear to set); false when a search already runs. A successful claim
  // clears a stop request left over from an earlier search.
  bool try_claim();
  // Ends the search, whatever its outcome.
  void release();
  // The stop command: asks a running search to stop; answers whether one was running.
  bool request_stop();
};

InstallationSearchFlags& qt_installation_search_flags();
InstallationSearchFlags& reze_installation_search_flags();

// The request id of the most recently cancelled update download; 0 means nothing cancelled.
std::atomic<std::uint64_t>& cancelled_update_request_id();

// The existing files named on the process's command line (after the program itself), in order,
// each as its canonical absolute path where it can be resolved.
std::vector<std::string> startup_file_paths(const std::vector<std::string>& arguments);
// The process's own command-line arguments, the program itself first.
std::vector<std::string> process_command_line();

Status register_dispatch_commands(CommandRegistry& registry);

}  // namespace mirel::commands
