// Whichever command writes first into a new profile, the profile folder and every folder made in
// it are the user's alone, and files holding secrets are 0600.

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "commands/builtin/builtin_commands.h"
#include "core/agent_config/prompt_defaults.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::commands {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(ProfileFolderModes, PrivateFromTheFirstWrite) {
  struct Case {
    const char* name;
    std::function<void()> first;
    std::vector<const char*> secret_files;
  };
  const std::vector<Case> cases = {
      {"ai_write_user_profile",
       [] {
         EXPECT_TRUE(invoke_command("ai_write_user_profile", mirel::json::Value{{"contents", "{}"}}, {}).ok);
       },
       {"config/user_profile.json"}},
      {"ai_read_models_config",
       [] { EXPECT_TRUE(invoke_command("ai_read_models_config", mirel::json::Value::object(), {}).ok); },
       {"config/providers.json"}},
      {"ai_write_global_rules_file",
       [] {
         EXPECT_TRUE(invoke_command("ai_write_global_rules_file", mirel::json::Value{{"contents", "x"}}, {}).ok);
       },
       {}},
      {"prompt defaults at start-up", [] { EXPECT_EQ(agent_config::sync_prompt_defaults_for_startup(), std::nullopt); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir temp;
    testing::ScopedEnv env;
    const fs::path profile = temp.path() / "profile";
    env.set("MIREL_AI_HOME", profile.string());
    c.first();
    ASSERT_TRUE(fs::is_directory(profile));
    EXPECT_EQ(mode_of(profile), 0700u);
    std::size_t folders = 0;
    for (const auto& entry : fs::recursive_directory_iterator(profile)) {
      if (!entry.is_directory()) continue;
      ++folders;
      EXPECT_EQ(mode_of(entry.path()), 0700u) << entry.path();
    }
    EXPECT_GT(folders, 0u);
    for (const char* file : c.secret_files) EXPECT_EQ(mode_of(profile / file), 0600u) << file;
  }
}

}  // namespace
}  // namespace mirel::commands
