#include <gtest/gtest.h>

#include "core/diagnostic_log/diagnostic_log.h"
#include "core/startup/startup_modes.h"

namespace mirel {
namespace {

// The writer's source follows the start-up mode the process entry selected,
// wherever its flag stands on the command line.
TEST(DiagnosticLogSource, FollowsTheSelectedStartupMode) {
  const std::pair<std::vector<std::string>, DiagnosticSource> cases[] = {
      {{"mirel_ai", "--mirel-tray-host", "1", "2", "3", "4"}, DiagnosticSource::tray},
      {{"mirel_ai", "--plugin-id", "p", "--mirel-plugin-extension-host"}, DiagnosticSource::plugin},
      {{"mirel_ai", "--mirel-plugin-extension-host"}, DiagnosticSource::plugin},
  };
  for (const auto& [args, expected] : cases) {
    set_diagnostic_log_source(DiagnosticSource::main);
    startup::ProcessEntry entry;
    entry.tray_host = entry.plugin_extension_host = [](const std::vector<std::string>&) { return 0; };
    entry.flush_diagnostics_before_exit = [] {};
    EXPECT_EQ(startup::run_process_entry(args, entry), 0);
    EXPECT_EQ(diagnostic_log_source(), expected) << args[1];
  }
  set_diagnostic_log_source(DiagnosticSource::main);
}

}  // namespace
}  // namespace mirel
