#include "agent/tools/command_process.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "agent/tools/tool_context.h"
#include "platform/process.h"
#include "platform/process_pipes.h"

namespace mirel::agent::tools {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

// The error of a failed start without the layer's own "Unable to start <program>: " prefix.
std::string start_error_text(const std::string& message, const std::string& program) {
  const std::string prefix = "Unable to start " + program + ": ";
  return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

std::int32_t exit_code_of(const platform::ExitStatus& status, bool stopped) {
  if (stopped) return 1;
  if (status.code) return *status.code;
  if (status.signal) return 128 + *status.signal;
  return 1;
}

}  // namespace

Result<CommandProcessResult> run_command_process(const CommandProcessRequest& request, Clock& clock) {
  if (request.cancelled && request.cancelled->load()) return fail(kGenerationCancelledText);
  const auto started = clock.monotonic_now();

  const std::string program = request.resolved_program ? request.resolved_program->string() : request.command;
  platform::ProcessOptions options;
  options.argv = {program};
  options.argv.insert(options.argv.end(), request.args.begin(), request.args.end());
  options.working_directory = request.working_directory;
  // A non-interactive bash reads the file these name: only the call's own env may set them.
  options.unset_environment = {"BASH_ENV", "ENV"};
  options.unset_environment.insert(options.unset_environment.end(), request.unset_environment.begin(),
                                   request.unset_environment.end());
  for (const auto& [name, value] : request.environment) options.set_environment.emplace_back(name, value);
  options.stdin_mode = platform::Stdio::null;
  options.stdout_mode = platform::Stdio::pipe;
  options.stderr_mode = platform::Stdio::pipe;

  if (request.grant) MIREL_TRY(command_safety::claim_command_start(*request.grant));
  auto process = platform::spawn_process(options);
  if (!process.ok()) {
    const std::string error = start_error_text(process.error().message, program);
    if (program != request.command) {
      return fail("Unable to start command `" + request.command + "` via `" + program + "`: " + error);
    }
    return fail("Unable to start command `" + request.command + "`: " + error);
  }

  platform::BoundedOutput out;
  platform::BoundedOutput err;
  std::thread out_reader([&, pipe = process->take_stdout()]() mutable { out = platform::capture_bounded_output(std::move(pipe)); });
  std::thread err_reader([&, pipe = process->take_stderr()]() mutable { err = platform::capture_bounded_output(std::move(pipe)); });
  const auto finish_readers = [&] {
    // Ending the group closes every inherited copy of the pipes, so the readers reach their end.
    (void)process->terminate_group();
    out_reader.join();
    err_reader.join();
  };

  CommandProcessResult result;
  for (;;) {
    auto exited = process->try_wait();
    if (!exited.ok()) {
      finish_readers();
      return fail("Unable to poll command `" + request.command + "`: " + exited.error().message);
    }
    if (exited->has_value()) {
      result.exit_code = exit_code_of(**exited, false);
      break;
    }
    const bool cancelled = request.cancelled && request.cancelled->load();
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock.monotonic_now() - started).count();
    if (!cancelled && static_cast<std::uint64_t>(elapsed) < request.timeout_seconds) {
      std::this_thread::sleep_for(kPollInterval);
      continue;
    }
    (void)process->kill_group(SIGKILL);
    auto waited = process->wait();
    if (!waited.ok()) {
      finish_readers();
      return fail("Unable to wait for terminated command `" + request.command + "`: " + waited.error().message);
    }
    result.cancelled = cancelled;
    result.timed_out = !cancelled;
    result.exit_code = exit_code_of(*waited, true);
    break;
  }
  finish_readers();

  result.stdout_text = std::move(out.text);
  result.stdout_truncated = out.truncated;
  result.stderr_text = std::move(err.text);
  result.stderr_truncated = err.truncated;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - started).count();
  result.duration_ms = elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
  result.success = result.exit_code == 0 && !result.timed_out && !result.cancelled;
  return result;
}

}  // namespace mirel::agent::tools
