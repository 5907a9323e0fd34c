#include "agent/provider/provider_hooks/provider_hooks.h"

#include <gtest/gtest.h>

#include "core/agent_config/bundled_provider.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "support/logged_lines.h"

namespace mirel::provider {
namespace {

using mirel::testing::profile_lines_with;

TEST(ProviderHooks, PresetMergeWritesTheMigrationLineWithoutSecrets) {
  install_managed_provider_migration_log();
  const std::string document =
      R"({"providers":[{"id":"provider-default","type":"openai-chat","baseUrl":"https://secret-host.example/v1","apiKey":"sk-hidden-key","models":[{"id":"m","apiModel":"a"}]}],"selectedModelId":"m"})";
  auto merged = agent_config::merge_bundled_provider_preset(document);
  agent_config::set_managed_provider_migration_reporter(nullptr);
  ASSERT_TRUE(merged.ok()) << merged.error().message;
  ASSERT_TRUE(flush_diagnostic_log(std::chrono::seconds(5)));

  auto lines = profile_lines_with("AI managed provider migration reason=");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("from=custom_or_invalid:"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("secret-host"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("sk-hidden-key"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace mirel::provider
