#pragma once
// The one process of a `run_command` call: started in a process group of its own with no input and
// both outputs captured (20,000 bytes each), polled until it exits, its time-out passes or the
// generation is cancelled, and its whole group ended afterwards, also after a normal exit, so
// nothing the command left running in the background survives the call.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/command_safety/command_approval.h"
#include "base/clock.h"
#include "base/result.h"

namespace mirel::agent::tools {

struct CommandProcessResult {
  std::string stdout_text;
  bool stdout_truncated = false;
  std::string stderr_text;
  bool stderr_truncated = false;
  // A process the runner stopped reports 1; one another signal ended reports 128 + the signal.
  std::int32_t exit_code = 0;
  std::uint64_t duration_ms = 0;
  bool success = false;
  bool timed_out = false;
  bool cancelled = false;
};

struct CommandProcessRequest {
  std::string command;  // as the call gave it, for messages; started when no program is resolved
  std::vector<std::string> args;
  std::filesystem::path working_directory;
  std::map<std::string, std::string> environment;  // set on top of the inherited one
  std::vector<std::string> unset_environment;       // dropped from the inherited one
  std::uint64_t timeout_seconds = 0;
  std::shared_ptr<const std::atomic<bool>> cancelled;
  std::optional<std::filesystem::path> resolved_program;
  std::shared_ptr<command_safety::CommandApprovalGrant> grant;
};

// Claims the grant's start right before the process starts (refused: nothing starts).
Result<CommandProcessResult> run_command_process(const CommandProcessRequest& request, Clock& clock = system_clock());

}  // namespace mirel::agent::tools
