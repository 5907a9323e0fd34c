#include "agent/sessions/store/legacy_workspace_files.h"

#include "agent/sessions/session_document.h"

#include <gtest/gtest.h>

#include "agent/sessions/v2_test_support.h"
#include "core/json/reader.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

using testing::J;

class LegacyWorkspaceFiles : public ::testing::Test {
 protected:
  mirel::testing::TempDir home;
  LegacyWorkspacePaths paths = *legacy_workspace_paths(home.path() / "sessions", "/w");

  void write_index(std::string_view updated_at, std::string_view ids) {
    home.write(fs::path("sessions") / paths.split_directory.filename() / "index.json",
               R"({"version":1,"workspaceKey":" /w ","activeSessionId":"","updatedAt":)" + std::string(updated_at) +
                   R"(,"sessionIds":)" + std::string(ids) + "}");
  }
  void write_shard(std::string_view stem, std::string_view session_id) {
    home.write(fs::path("sessions") / paths.split_directory.filename() / (std::string(stem) + ".json"),
               R"({"version":1,"workspaceKey":"/w","sessionId":")" + std::string(session_id) +
                   R"(","session":{"id":")" + std::string(session_id) + R"("},"runs":[{"id":"r"}]})");
  }
  void write_single(std::string_view text) { home.write(fs::path("sessions") / paths.single_file.filename(), text); }
  std::optional<json::Value> read_contents() {
    auto read = read_legacy_workspace_file(paths, "/w");
    EXPECT_TRUE(read.ok()) << read.error().message;
    if (!read.ok() || !read->contents) return std::nullopt;
    return J(*read->contents);
  }
};

TEST_F(LegacyWorkspaceFiles, NewerSplitDirectoryReplacesTheSingleFile) {
  write_single(R"({"version":1,"workspaceKey":"/w","updatedAt":100,"sessions":[]})");
  write_index("100", R"(["a b"])");
  write_shard("a_b", "a b");
  EXPECT_EQ((*read_contents())["sessions"], json::Value::array()) << "equal times keep the single file";
  write_index("101", R"(["a b"])");
  auto contents = read_contents();
  ASSERT_TRUE(contents);
  EXPECT_EQ((*contents)["sessions"], J(R"([{"id":"a b"}])"));
  EXPECT_EQ((*contents)["activeSessionId"], "a b");
  EXPECT_EQ((*contents)["runs"], J(R"([{"id":"r"}])"));
  EXPECT_EQ(*read_session_file_text(paths.single_file), *read_legacy_workspace_file(paths, "/w")->contents)
      << "written to the single file";
}

TEST_F(LegacyWorkspaceFiles, SplitIndexRules) {
  write_single("not json");
  write_index("5", "[]");
  EXPECT_EQ(*read_contents(), J(R"({"version":1,"workspaceKey":"/w","activeSessionId":"","sessions":[],"runs":[],"updatedAt":5})"));
  fs::remove(paths.single_file);
  write_index("7", R"(["missing"])");
  EXPECT_FALSE(read_contents()) << "listed sessions none of which were found";
  EXPECT_FALSE(fs::exists(paths.single_file));
  write_index("\"7\"", "[]");
  EXPECT_FALSE(read_contents()) << "an index whose time is a string does not count";
  write_index("9", R"(["a b"])");
  write_shard("a_b", "a_b");
  EXPECT_FALSE(read_contents()) << "a shard of another session is refused";
  EXPECT_EQ(legacy_shard_stem("été"), "_t_");
  EXPECT_EQ(legacy_shard_stem(""), "session");
}

TEST_F(LegacyWorkspaceFiles, ParsingAndLoadingChecks) {
  struct Case {
    const char* text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"{", "AI session file is not valid JSON: "},
      {"[]", "AI session file must contain a JSON object"},
      {R"({"workspaceKey":5})", "AI session file is missing workspaceKey"},
      {R"({"workspaceKey":"/other"})", "AI session file workspaceKey does not match requested workspace"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_workspace_document(c.text, "/w");
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_TRUE(parsed.error().message.starts_with(c.error)) << parsed.error().message;
  }
  auto parsed = parse_workspace_document(R"(  {"workspaceKey":"/w/"}  )", "/w");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ((*parsed)["workspaceKey"], "/w");

  write_single(R"({"version":1,"workspaceKey":"/w/"})");
  auto loaded = load_legacy_workspace_value(paths, "/w");
  ASSERT_FALSE(loaded.ok()) << "the stored key must already be normalised";
  EXPECT_EQ(loaded.error().message, "AI session file workspaceKey does not match requested workspace");
  EXPECT_FALSE(is_legacy_document_for_key(J(R"({"version":1.0,"workspaceKey":"/w"})"), "/w"));
  EXPECT_FALSE(is_legacy_document_for_key(J(R"({"version":"1","workspaceKey":"/w"})"), "/w"));
  EXPECT_TRUE(*legacy_workspace_exists(paths, "/w"));
  fs::remove(paths.single_file);
  fs::create_directories(paths.split_directory);
  EXPECT_FALSE(*legacy_workspace_exists(paths, "/w")) << "a split folder without its index";
}

}  // namespace
}  // namespace mirel::agent
