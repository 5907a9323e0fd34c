#include <gtest/gtest.h>

#include <fstream>

#include "core/asset_paths.h"
#include "core/git/git_watcher_callback.h"
#include "core/mcu/reze_build_output.h"
#include "core/plugins/manifest_enums.h"
#include "core/plugins/plugin_localization.h"
#include "support/temp_dir.h"

namespace mirel {
namespace {

TEST(PluginLocalization, AcceptsTheObjectOrOneStringArrayAndNothingElse) {
  EXPECT_EQ(parse_plugin_localization_document(" {\"description\":\"\u8bf4\u660e\"} \n")->description, "\u8bf4\u660e");
  EXPECT_EQ(parse_plugin_localization_document(R"(["from array"])")->description, "from array");
  struct Case {
    std::string text;
    std::string error;
  };
  const Case refused[] = {
      {R"({"description":"a","extra":1})", "unknown field `extra`, expected `description` at line 1 column 26"},
      {R"({"description":"a","description":"b"})", "duplicate field `description` at line 1 column 32"},
      {R"({})", "missing field `description` at line 1 column 2"},
      {R"([])", "invalid length 0, expected struct PluginLocalizationDocument with 1 element at line 1 column 2"},
      {R"(["a","b"])", "trailing characters at line 1 column 6"},
      {R"("text")", "invalid type: string \"text\", expected struct PluginLocalizationDocument at line 1 column 6"},
      {R"({"description":5})", "invalid type: integer `5`, expected a string at line 1 column 16"},
      {R"({"description":"a"} x)", "trailing characters at line 1 column 21"},
  };
  for (const Case& c : refused) {
    auto result = parse_plugin_localization_document(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error().message, c.error) << c.text;
  }
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_EQ(parse_plugin_localization_document(nested(128)).error().message,
            "recursion limit exceeded at line 1 column 128");
}

TEST(ManifestEnums, UseTheirJsonStrings) {
  EXPECT_EQ(json::encode(AgentReportTrigger::agent_turn_completed), "agent-turn-completed");
  EXPECT_EQ(json::encode(ExecutableArchitecture::x86), "x86");
  EXPECT_EQ(json::encode(ExecutableArchitecture::x86_64), "x86_64");
  EXPECT_EQ(*json::decode<ExecutableArchitecture>("x86"), ExecutableArchitecture::x86);
  EXPECT_FALSE(json::decode<ExecutableArchitecture>("X86").ok());
  EXPECT_FALSE(json::decode<AgentReportTrigger>("agent_turn_completed").ok());
}

TEST(GitWatcherCallback, AnnouncesChangesButNotReads) {
  std::vector<std::pair<std::string, mirel::json::Value>> emitted;
  GitWatcherCallback callback([&emitted](std::string_view event, const mirel::json::Value& payload) {
    emitted.emplace_back(std::string(event), payload);
  }, "watcher-7");
  callback.on_event(FileSystemEventKind::access);
  callback.on_error();
  callback.on_event(FileSystemEventKind::modify);
  callback.on_event(FileSystemEventKind::other);
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].first, "mirel_ai_git_changed");
  EXPECT_EQ(emitted[0].second, "watcher-7");
}

TEST(RezeBuildOutput, MatchesTheTargetsOutputFilesOnly) {
  testing::TempDir dir;
  for (const char* name : {"app.axf", "app.hex", "app.bin", "App.axf", "app.map", "APP.HEX"}) {
    std::ofstream(dir / name) << "x";
  }
  std::filesystem::create_directory(dir / "app.elf");
  auto matches = [&dir](const char* output_name, const char* entry) {
    return is_reze_build_output(output_name, dir / entry);
  };
  EXPECT_TRUE(matches("app", "app.axf"));
  EXPECT_TRUE(matches("app", "app.hex"));
  EXPECT_TRUE(matches("Objects/app", "app.bin"));
  EXPECT_FALSE(matches("app", "App.axf"));  // stem differs in case
  EXPECT_FALSE(matches("app", "app.map"));
  EXPECT_FALSE(matches("app", "app.elf"));  // a folder
  EXPECT_TRUE(matches("APP.HEX", "APP.HEX"));
  EXPECT_FALSE(matches("APP.HEX", "app.hex"));
  EXPECT_FALSE(matches("APP.HEX", "app.axf"));
}

TEST(AssetPaths, ParentSegmentsAreRefused) {
  EXPECT_TRUE(asset_path_has_parent_segment("/assets/../secret"));
  EXPECT_TRUE(asset_path_has_parent_segment(".."));
  EXPECT_FALSE(asset_path_has_parent_segment("/assets/.../x"));
  EXPECT_FALSE(asset_path_has_parent_segment("/assets/..x/y"));
}

}  // namespace
}  // namespace mirel
