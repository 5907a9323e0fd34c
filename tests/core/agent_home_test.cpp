#include "core/agent_home.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace mirel {
namespace {

struct HomeCase {
  const char* mirel_home;
  const char* user_profile;
  const char* home;
  const char* expected;  // nullptr: the error
};

TEST(AgentHome, ResolvesFromEnvironmentInOrder) {
  const HomeCase cases[] = {
      {"/data/mirel", "/win/user", "/home/u", "/data/mirel"},
      {"/data/mirel/", nullptr, "/home/u", "/data/mirel/"},  // used as it stands
      {"", "/win/user", "/home/u", "/win/user/.mirel_ai"},  // empty does not count
      {nullptr, "", "/home/u", "/home/u/.mirel_ai"},
      {nullptr, nullptr, " /home/u", " /home/u/.mirel_ai"},  // not trimmed
      {nullptr, nullptr, nullptr, nullptr},
      {"", "", "", nullptr},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    auto put = [&](const char* name, const char* value) {
      if (value) env.set(name, value);
      else env.unset(name);
    };
    put("MIREL_AI_HOME", c.mirel_home);
    put("USERPROFILE", c.user_profile);
    put("HOME", c.home);
    auto home = resolve_agent_home_dir();
    if (c.expected) {
      ASSERT_TRUE(home.ok()) << home.error().message;
      EXPECT_EQ(home->string(), c.expected);
    } else {
      ASSERT_FALSE(home.ok());
      EXPECT_EQ(home.error().message,
                "Unable to resolve Mirel AI user directory: MIREL_AI_HOME, USERPROFILE or HOME is not set");
    }
  }
}

}  // namespace
}  // namespace mirel
