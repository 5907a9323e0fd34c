#include "core/builtin_patterns.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace mirel {
namespace {

TEST(BuiltinPatterns, CredentialsAreRedactedKeepingTheirPrefix) {
  struct Case {
    std::string text;
    std::string redacted;
  };
  const Case cases[] = {
      {"Authorization: Bearer abc.def-123 next", "Authorization: Bearer [redacted] next"},
      {R"({"api_key": "sk-12345", "x": 1})", R"({"api_key": "[redacted]", "x": 1})"},
      {"password=hunter2&user=me", "password=[redacted]&user=me"},
      {"ACCESS-TOKEN : 'tok'", "ACCESS-TOKEN : '[redacted]'"},
      {"secret:abc}", "secret:[redacted]}"},
      {"bearer\xC2\xA0tok", "bearer\xC2\xA0[redacted]"},  // Unicode white space counts
      {"no secrets here", "no secrets here"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_credentials(c.text), c.redacted) << c.text;
}

TEST(BuiltinPatterns, ToolVersionClangTidyAndPngPatternsCaptureTheirGroups) {
  std::string version;
  EXPECT_TRUE(re2::RE2::PartialMatch("Debian clangd version 14.0.6", tool_version_pattern(), &version));
  EXPECT_EQ(version, "14.0.6");
  EXPECT_TRUE(re2::RE2::PartialMatch("LLVM  Version 15.0.7\n", tool_version_pattern(), &version));
  EXPECT_EQ(version, "15.0.7");
  EXPECT_FALSE(re2::RE2::PartialMatch("clangd version 14", tool_version_pattern()));

  std::string path, line, column, severity, message;
  ASSERT_TRUE(re2::RE2::FullMatch("C:\\src\\main.c:10:5: warning: unused variable 'x' [misc]",
                                  clang_tidy_diagnostic_pattern(), &path, &line, &column, &severity, &message));
  EXPECT_EQ(path, "C:\\src\\main.c");
  EXPECT_EQ(line, "10");
  EXPECT_EQ(column, "5");
  EXPECT_EQ(severity, "warning");
  EXPECT_EQ(message, "unused variable 'x' [misc]");
  ASSERT_TRUE(re2::RE2::FullMatch("/a/b.c:1:2: fatal error: 'x.h' file not found", clang_tidy_diagnostic_pattern(),
                                  &path, &line, &column, &severity, &message));
  EXPECT_EQ(severity, "fatal error");
  EXPECT_FALSE(re2::RE2::FullMatch("just text", clang_tidy_diagnostic_pattern()));

  EXPECT_TRUE(re2::RE2::PartialMatch(R"(<Types><Default Extension="png" ContentType="image/png"/></Types>)",
                                     png_content_type_pattern()));
  EXPECT_TRUE(re2::RE2::PartialMatch("<default\n extension = 'PNG'\n ContentType='image/png' />",
                                     png_content_type_pattern()));
  EXPECT_FALSE(re2::RE2::PartialMatch(R"(<Default Extension="jpeg" ContentType="image/jpeg"/>)",
                                      png_content_type_pattern()));
}

TEST(BuiltinPatterns, EnvironmentFlagsAndCapabilitySwitches) {
  testing::ScopedEnv env;
  struct Case {
    std::optional<std::string> value;
    bool enabled;
  };
  const Case cases[] = {
      {std::nullopt, false}, {"1", true},      {"  Yes  ", true}, {"TRUE", true},  {"on", true},
      {"Enabled", true},     {"y", false},     {"2", false},      {"enable", false}, {"", false},
      {"\xFF", false},       {"\xE3\x80\x80yes", true},
  };
  for (const Case& c : cases) {
    if (c.value) env.set("MIREL_TEST_FLAG", *c.value);
    else env.unset("MIREL_TEST_FLAG");
    EXPECT_EQ(env_flag_enabled("MIREL_TEST_FLAG"), c.enabled) << c.value.value_or("<unset>");
  }

  // The four variables land in their own switches.
  env.unset("MIREL_AI_RUNTIME_WORKSPACE_WRITE");
  env.set("MIREL_AI_RUNTIME_CONFIGURATION_WRITE", " Yes ");
  env.set("MIREL_AI_RUNTIME_AGENT_TOOLS", "enable");
  env.set("MIREL_AI_RUNTIME_PUBLIC_NETWORK", "on");
  RuntimeCapabilitySwitches read = read_runtime_capability_switches();
  EXPECT_FALSE(read.workspace_write);
  EXPECT_TRUE(read.configuration_write);
  EXPECT_FALSE(read.agent_tools);
  EXPECT_TRUE(read.public_network);

  // The window surface switch takes only the single character "1".
  const std::pair<std::optional<std::string>, bool> surface_cases[] = {
      {"1", true}, {" 1", false}, {"1 ", false}, {"true", false}, {"on", false}, {"", false}, {std::nullopt, false},
  };
  for (const auto& [value, enabled] : surface_cases) {
    if (value) env.set("MIREL_AI_WINDOW_SURFACE_DIAGNOSTICS", *value);
    else env.unset("MIREL_AI_WINDOW_SURFACE_DIAGNOSTICS");
    EXPECT_EQ(read_window_surface_diagnostics_switch(), enabled) << value.value_or("<unset>");
  }

  RuntimeCapabilitySwitches switches;
  switches.agent_tools = true;
  EXPECT_TRUE(check_runtime_capability_switch(switches, "runtimeAgentTools").ok());
  auto refused = check_runtime_capability_switch(switches, "runtimePublicNetwork");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "capability-disabled");
  EXPECT_EQ(refused.error().message, "Plugin Runtime capability `runtimePublicNetwork` is disabled by the host");
}

}  // namespace
}  // namespace mirel
