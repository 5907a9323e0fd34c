// The desktop program's entry: start-up modes, then the normal start (tray host,
// process job, the application on its UI thread).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "agent/provider/provider_hooks/provider_hooks.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/startup/startup_modes.h"
#include "lib/application.h"
#include "platform/process_job.h"

int main(int argc, char** argv) {
  using namespace mirel;
  std::vector<std::string> args(argv, argv + argc);

  provider::install_managed_provider_migration_log();
  provider::install_usage_recorder();

  startup::ProcessEntry entry;
  // The mode bodies arrive with their subsystems; until then each mode answers
  // that it is not built yet.
  entry.start_independent_tray = [] { return Status(fail("the tray host is not built yet")); };
  entry.initialize_process_job = [] { return platform::create_process_job(); };
  entry.flush_diagnostics_before_exit = [] { (void)flush_diagnostic_log(std::chrono::milliseconds(500)); };
  entry.run_application = [argc, argv, flush = entry.flush_diagnostics_before_exit] {
    const int code = shell::run_application(argc, argv);
    // The process ends here, on the UI thread: when this thread exits, WebKitGTK's
    // per-thread run-loop teardown waits for its own worker threads, which no longer
    // answer once the window framework has shut down, and the process would hang.
    flush();
    std::fflush(nullptr);
    ::_exit(code);
    return code;
  };
  return startup::run_process_entry(args, entry);
}
