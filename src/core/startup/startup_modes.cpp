#include "core/startup/startup_modes.h"

#include <algorithm>
#include <cstdio>

#include "core/diagnostic_log/diagnostic_log.h"
#include "core/startup/ui_thread.h"

namespace mirel::startup {

std::optional<StartupMode> select_startup_mode(const std::vector<std::string>& args) {
  auto second_is = [&args](std::string_view flag) { return args.size() >= 2 && args[1] == flag; };
  if (second_is(kTrayHostFlag)) return StartupMode::tray_host;
  if (second_is(kPrepareInstallFlag)) return StartupMode::prepare_install;
  if (std::find(args.begin(), args.end(), kPluginExtensionHostFlag) != args.end()) {
    return StartupMode::plugin_extension_host;
  }
  if (second_is(kReleaseVerifyPluginFlag)) return StartupMode::release_plugin_verification;
  return std::nullopt;
}

std::string_view startup_mode_name(StartupMode mode) {
  switch (mode) {
    case StartupMode::tray_host: return "tray host";
    case StartupMode::prepare_install: return "prepare-install";
    case StartupMode::plugin_extension_host: return "plugin extension host";
    case StartupMode::release_plugin_verification: return "release plugin verification";
  }
  return "unknown";
}

int mode_not_built_yet(StartupMode mode) {
  std::fprintf(stderr, "mirel_ai: the %s mode is not built yet\n", std::string(startup_mode_name(mode)).c_str());
  return 1;
}

int run_process_entry(const std::vector<std::string>& args, const ProcessEntry& entry) {
  if (auto mode = select_startup_mode(args)) {
    // The log's segment names and quota class follow the selected mode.
    if (*mode == StartupMode::tray_host) set_diagnostic_log_source(DiagnosticSource::tray);
    if (*mode == StartupMode::plugin_extension_host) set_diagnostic_log_source(DiagnosticSource::plugin);
    const ModeBody* body = nullptr;
    switch (*mode) {
      case StartupMode::tray_host: body = &entry.tray_host; break;
      case StartupMode::prepare_install: body = &entry.prepare_install; break;
      case StartupMode::plugin_extension_host: body = &entry.plugin_extension_host; break;
      case StartupMode::release_plugin_verification: body = &entry.release_plugin_verification; break;
    }
    int code = (body && *body) ? (*body)(args) : mode_not_built_yet(*mode);
    entry.flush_diagnostics_before_exit();
    return code;
  }

  if (auto tray = entry.start_independent_tray(); !tray.ok()) {
    write_diagnostic_log("WARN", "Independent tray startup failed: " + tray.error().message);
  }
  if (auto job = entry.initialize_process_job(); !job.ok()) {
    write_diagnostic_log("WARN", "Unable to initialize Mirel AI process job: " + job.error().message);
  }
  auto code = run_ui_thread(entry.run_application);
  if (!code.ok()) {
    std::fprintf(stderr, "%s\n", code.error().message.c_str());
    return kFatalStartupExitCode;
  }
  entry.flush_diagnostics_before_exit();
  return *code;
}

}  // namespace mirel::startup
