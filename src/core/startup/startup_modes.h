#pragma once
// Process entry of the desktop program: which start-up mode a command line asks
// for, and the order of a normal start. The mode bodies, the tray host start and
// the application live in higher layers; the program's `main` hands them in.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mirel::startup {

inline constexpr std::string_view kTrayHostFlag = "--mirel-tray-host";
inline constexpr std::string_view kPrepareInstallFlag = "--mirel-ai-prepare-install";
inline constexpr std::string_view kPluginExtensionHostFlag = "--mirel-plugin-extension-host";
inline constexpr std::string_view kReleaseVerifyPluginFlag = "--mirel_ai_release_verify_plugin";

// In the order the modes are asked.
enum class StartupMode { tray_host, prepare_install, plugin_extension_host, release_plugin_verification };

// `args` holds the program path first. Flags match byte for byte: no case
// folding, no prefixes, no "--flag=value" forms.
std::optional<StartupMode> select_startup_mode(const std::vector<std::string>& args);
std::string_view startup_mode_name(StartupMode mode);

// The body of a mode; its result is the process exit code.
using ModeBody = std::function<int(const std::vector<std::string>& args)>;

// Stands in for a mode whose body is not built yet: one line on standard error, exit code 1.
int mode_not_built_yet(StartupMode mode);

struct ProcessEntry {
  ModeBody tray_host;
  ModeBody prepare_install;
  ModeBody plugin_extension_host;
  ModeBody release_plugin_verification;
  // Forces the tray host child slot; its failure is logged and the start goes on.
  std::function<Status()> start_independent_tray;
  // Forces the process job slot; its failure is logged and the start goes on.
  std::function<Status()> initialize_process_job;
  // Runs the application on the UI thread and gives its exit code.
  std::function<int()> run_application;
  // Asks the diagnostic log to flush, waiting at most 0.5 s.
  std::function<void()> flush_diagnostics_before_exit;
};

inline constexpr int kFatalStartupExitCode = 101;

// Runs the whole entry and gives the process exit code. Fatal start-up errors
// are written to standard error and give 101 without a log flush.
int run_process_entry(const std::vector<std::string>& args, const ProcessEntry& entry);

}  // namespace mirel::startup
