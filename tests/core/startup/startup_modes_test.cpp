#include "core/startup/startup_modes.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <stdexcept>

#include "core/startup/ui_thread.h"
#include "platform/process.h"
#include "support/process_support.h"

namespace mirel::startup {
namespace {

using Args = std::vector<std::string>;

TEST(StartupModes, ModeTableClaimsExactlyTheRightCommandLines) {
  const std::string p = "mirel_ai";
  struct Case {
    Args args;
    std::optional<StartupMode> mode;
  };
  const Case cases[] = {
      {{p}, std::nullopt},
      {{p, "/work/project"}, std::nullopt},
      {{p, "--mirel-tray-host"}, StartupMode::tray_host},
      {{p, "--mirel-tray-host", "1", "2", "3", "4", "5"}, StartupMode::tray_host},
      {{p, "x", "--mirel-tray-host"}, std::nullopt},                 // only the second position counts
      {{p, "--MIREL-TRAY-HOST"}, std::nullopt},                      // no case folding
      {{p, "--mirel-tray-host=1"}, std::nullopt},                    // no joined value
      {{p, "--mirel-tray-hos"}, std::nullopt},                       // no prefix match
      {{p, "--mirel-ai-prepare-install", "/tmp/new/mirel_ai"}, StartupMode::prepare_install},
      {{p, "/x", "--mirel-ai-prepare-install"}, std::nullopt},
      {{p, "--mirel-plugin-extension-host"}, StartupMode::plugin_extension_host},
      {{p, "a", "b", "--mirel-plugin-extension-host"}, StartupMode::plugin_extension_host},
      {{p, "--mirel_ai_release_verify_plugin", "--mirel-plugin-extension-host"}, StartupMode::plugin_extension_host},
      {{p, "--mirel-tray-host", "--mirel-plugin-extension-host"}, StartupMode::tray_host},
      {{p, "--mirel-ai-prepare-install", "--mirel-plugin-extension-host"}, StartupMode::prepare_install},
      {{p, "--mirel-tray-host", "--mirel_ai_release_verify_plugin"}, StartupMode::tray_host},
      {{p, "--mirel_ai_release_verify_plugin", "a"}, StartupMode::release_plugin_verification},
      {{p, "a", "--mirel_ai_release_verify_plugin"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select_startup_mode(c.args), c.mode) << ::testing::PrintToString(c.args);
  }
}

struct Recorder {
  std::vector<std::string> steps;
  ProcessEntry entry(std::function<int()> app = [] { return 0; }) {
    ProcessEntry e;
    e.tray_host = [this](const Args&) { steps.push_back("tray_host"); return 0; };
    e.prepare_install = [this](const Args&) { steps.push_back("prepare_install"); return 1; };
    e.plugin_extension_host = [this](const Args&) { steps.push_back("extension_host"); return 2; };
    e.start_independent_tray = [this] { steps.push_back("tray"); return Status(fail("no tray")); };
    e.initialize_process_job = [this] { steps.push_back("job"); return Status(fail("no job")); };
    e.run_application = [this, app] { steps.push_back("app"); return app(); };
    e.flush_diagnostics_before_exit = [this] { steps.push_back("flush"); };
    return e;
  }
};

TEST(StartupModes, ProcessEntryRunsModesOrTheNormalStartInOrder) {
  Recorder modes;
  EXPECT_EQ(run_process_entry({"p", "--mirel-tray-host"}, modes.entry()), 0);
  EXPECT_EQ(run_process_entry({"p", "x", "--mirel-plugin-extension-host"}, modes.entry()), 2);
  EXPECT_EQ(modes.steps, (std::vector<std::string>{"tray_host", "flush", "extension_host", "flush"}));

  // Failed tray and job starts are only warnings; the application's code is the process's.
  Recorder normal;
  EXPECT_EQ(run_process_entry({"p"}, normal.entry([] { return 7; })), 7);
  EXPECT_EQ(normal.steps, (std::vector<std::string>{"tray", "job", "app", "flush"}));

  // An application that ends by an exception is fatal: 101 and no flush.
  Recorder panic;
  EXPECT_EQ(run_process_entry({"p"}, panic.entry([]() -> int { throw std::runtime_error("boom"); })), 101);
  EXPECT_EQ(panic.steps, (std::vector<std::string>{"tray", "job", "app"}));
}

TEST(StartupModes, UiThreadHasItsNameAndStack) {
  auto result = run_ui_thread([] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attributes;
    size_t stack = 0;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    return std::string(name) == "mirel-ai-ui" && stack >= kUiThreadStackSize ? 5 : 0;
  });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, 5);
}

// The built program on real command lines.
TEST(StartupModes, DesktopProgramAnswersModesWithTheirExitCodes) {
  const std::filesystem::path program = std::filesystem::path(MIREL_BINARY_DIR) / "src" / "mirel_ai";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "the desktop program is not built";
  struct Case {
    Args args;
    int code;
    std::string stderr_line;
  };
  const Case cases[] = {
      {{"--mirel-tray-host"}, 1, "mirel_ai: the tray host mode is not built yet"},
      {{"--mirel-tray-host", "1", "2", "3", "4", "5"}, 1, "mirel_ai: the tray host mode is not built yet"},
      {{"--mirel-tray-host", "--mirel_ai_release_verify_plugin"}, 1, "mirel_ai: the tray host mode is not built yet"},
      {{"--mirel-ai-prepare-install"}, 1, "mirel_ai: the prepare-install mode is not built yet"},
      {{"a", "--mirel-plugin-extension-host"}, 1, "mirel_ai: the plugin extension host mode is not built yet"},
      {{"--mirel_ai_release_verify_plugin", "x"}, 1,
       "mirel_ai: the release plugin verification mode is not built yet"},
  };
  for (const Case& c : cases) {
    platform::ProcessOptions options;
    options.argv = {program.string()};
    options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
    options.stdout_mode = platform::Stdio::pipe;
    options.stderr_mode = platform::Stdio::pipe;
    // A mode never opens a window, so no display is given.
    options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    auto process = platform::spawn_process(options);
    ASSERT_TRUE(process.ok()) << process.error().message;
    platform::UniqueFd err = process->take_stderr();
    platform::UniqueFd out = process->take_stdout();
    EXPECT_EQ(testing::read_all(err.get()), c.stderr_line + "\n") << ::testing::PrintToString(c.args);
    EXPECT_EQ(testing::read_all(out.get()), "");
    auto status = process->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->code, c.code) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace mirel::startup
