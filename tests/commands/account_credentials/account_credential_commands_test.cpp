// The credential commands through the dispatcher, and through the real mirel_invoke against a
// private D-Bus session with a keyring (the Secret Service path) and without one (the file).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "commands/builtin/builtin_commands.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/value.h"
#include "support/logged_lines.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::commands {
namespace {

namespace fs = std::filesystem;
using json = mirel::json::Value;

CommandAnswer call(const std::string& name, const std::string& args, const std::string& window = "main") {
  CommandContext context;
  context.window_label = window;
  return invoke_command(name, json::parse(args), context);
}

TEST(AccountCredentialCommands, AnswerTheMainWindowOnlyAndKeepSecretsOutOfErrorsAndTheLog) {
  testing::ScopedEnv env;
  testing::TempDir home;
  testing::TempDir runtime;
  env.set("MIREL_AI_HOME", home.path().string());
  env.set("DBUS_SESSION_BUS_ADDRESS", "");
  env.set("XDG_RUNTIME_DIR", runtime.path().string());

  struct Case {
    std::string name;
    std::string args;
    std::string window;
    bool ok;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"account_credential_read", R"({"kind":"password","key":"k"})", "main", true, "null"},
      {"account_credential_write", R"({"kind":"password","key":"k","secret":"s3cret-pass"})", "main", true, "null"},
      {"account_credential_read", R"({"kind":"password","key":"k"})", "main", true, R"("s3cret-pass")"},
      {"account_credential_read", R"({"kind":"password","key":"k"})", "completion-toast", false,
       R"("Account credentials are available only in the main window")"},
      {"account_credential_write", R"({"kind":"password","key":"k","secret":"s3cret-pass"})", "completion-toast", false,
       R"("Account credentials are available only in the main window")"},
      {"account_credential_write", R"({"kind":"token","key":"k","secret":"s3cret-pass"})", "main", false,
       R"("Unknown account credential kind")"},
      {"account_credential_write", R"({"kind":"password","key":"","secret":"s3cret-pass"})", "main", false,
       R"("The account credential key must hold 1 to 4096 bytes without NUL")"},
      {"account_credential_delete", R"({"kind":"deviceTrustToken","key":"k"})", "main", true, "false"},
      {"account_credential_delete", R"({"kind":"password","key":"k"})", "main", true, "true"},
      {"account_credential_read", R"({"kind":"password","key":"k"})", "main", true, "null"},
  };
  for (const Case& c : cases) {
    const CommandAnswer answer = call(c.name, c.args, c.window);
    EXPECT_EQ(answer.ok, c.ok) << c.name << " " << c.args;
    EXPECT_EQ(answer.json, c.answer) << c.name << " " << c.args;
  }
  const CommandAnswer missing = call("account_credential_write", R"({"kind":"password","key":"k"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.json.find("missing required key secret"), std::string::npos) << missing.json;

  flush_diagnostic_log(std::chrono::seconds(5));
  EXPECT_TRUE(testing::profile_lines_with("s3cret-pass", "logs").empty());
}

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// One scenario in a private session bus: the keyring is unlocked, mirel_invoke stores both
// kinds, secret-tool finds them by their attributes, and the profile holds no copy.
TEST(AccountCredentialCommands, UseTheSecretServiceOfTheSessionWhenOneAnswers) {
  if (!have("dbus-run-session") || !have("gnome-keyring-daemon") || !have("secret-tool")) {
    GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon or secret-tool is not installed";
  }
  testing::TempDir world;
  const fs::path profile = world.path() / "profile";
  const std::string invoke = std::string(MIREL_BINARY_DIR) + "/tools/mirel_invoke";
  const std::string script =
      "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
      "$INVOKE account_credential_write '{\"kind\":\"password\",\"key\":\"mirel_ai.remoteAgent\",\"secret\":\"kr-pass\"}' && "
      "$INVOKE account_credential_write '{\"kind\":\"deviceTrustToken\",\"key\":\"id-1\",\"secret\":\"kr-token\"}' && "
      "$INVOKE account_credential_read '{\"kind\":\"deviceTrustToken\",\"key\":\"id-1\"}' && "
      "secret-tool search kind password 2>&1 | grep '^secret = ' && "
      "secret-tool search kind deviceTrustToken key id-1 2>&1 | grep '^secret = ' && "
      "$INVOKE account_credential_delete '{\"kind\":\"deviceTrustToken\",\"key\":\"id-1\"}' && "
      "secret-tool search kind deviceTrustToken 2>&1 | grep -c '^secret = ' || true";
  const testing::ProgramOutcome run = testing::run_program(
      "dbus-run-session", {"--", "sh", "-c", script}, "",
      {"INVOKE=" + invoke, "MIREL_AI_HOME=" + profile.string(), "HOME=" + world.path().string(),
       "XDG_DATA_HOME=" + (world.path() / "data").string(), "XDG_RUNTIME_DIR=" + world.path().string(),
       "MIREL_TEST_PROFILE_ISOLATED=1"});
  EXPECT_EQ(run.out, "null\nnull\n\"kr-token\"\nsecret = kr-pass\nsecret = kr-token\ntrue\n0\n") << run.err;
  EXPECT_FALSE(fs::exists(profile / "credentials" / "account.json"));
}

}  // namespace
}  // namespace mirel::commands
