#include "agent/provider/models_and_urls/provider_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/agent_config/bundled_provider.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::provider {
namespace {

// Every line of every file under the profile folder that contains `needle`.
std::vector<std::string> profile_lines_with(const std::string& needle) {
  std::vector<std::string> found;
  const char* home = std::getenv("MIREL_AI_HOME");
  if (home == nullptr) return found;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home, error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path());
    std::string line;
    while (std::getline(file, line)) {
      if (line.find(needle) != std::string::npos) found.push_back(line);
    }
  }
  return found;
}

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
