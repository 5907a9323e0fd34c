#include "agent/tools/git_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "agent/tools/hostile_git_config.h"
#include "agent/tools/tool_registry.h"
#include "core/json/reader.h"
#include "support/temp_dir.h"

namespace mirel::agent::tools {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

void sh(const fs::path& folder, const std::string& script) {
  const std::string command = "cd '" + folder.string() + "' && " + script + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << script;
}

json::Value args(std::string_view text) { return *json::parse(text); }

class GitTools : public ::testing::Test {
 protected:
  void SetUp() override {
    context.workspace_root = fs::canonical(repo.path());
    sh(repo.path(), "git init -q -b main && git config user.email t@example.com && git config user.name T");
    repo.write("a.c", "int a;\n");
    repo.write("README.md", "readme\n");
    sh(repo.path(), "git add -A && git commit -q -m first && git commit -q --allow-empty -m second");
    repo.write("a.c", "int a = 1;\n");
  }
  ToolResult call(std::string_view name, std::string_view arguments) {
    return dispatch_workspace_tool(context, name, args(arguments));
  }
  TempDir repo;
  WorkspaceToolContext context;
};

TEST_F(GitTools, ReportGitsOutputWithTheCommandTheyRan) {
  ToolResult status = call("git_status", "{}");
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(status->result["command"], "git status");
  EXPECT_EQ(status->result["short"], true);
  EXPECT_EQ(status->result["stdout"], "## main\n M a.c\n");
  EXPECT_EQ(status->summary, "Workspace tool result: git_status completed");

  ToolResult diff = call("git_diff", R"({"mode":"Name-Status","paths":["a.c"],"path":"README.md"})");
  ASSERT_TRUE(diff.ok()) << diff.error().message;
  EXPECT_EQ(diff->result["mode"], "name-status");
  EXPECT_EQ(diff->result["paths"], json::Value::array({"a.c", "README.md"}));
  EXPECT_EQ(diff->result["stdout"], "M\ta.c\n");
  EXPECT_EQ(diff->result["truncated"], false);

  ToolResult log = call("git_log", R"({"maxCount":0})");
  ASSERT_TRUE(log.ok()) << log.error().message;
  EXPECT_EQ(log->result["maxCount"], 1);
  EXPECT_NE(log->result["stdout"].get<std::string>().find(" second\n"), std::string::npos);
  EXPECT_EQ(log->result["stdout"].get<std::string>().find("first"), std::string::npos);
  EXPECT_EQ(call("git_log", R"({"maxCount":1000})")->result["maxCount"], 200);
}

TEST_F(GitTools, RefuseBadArgumentsBeforeGitStarts) {
  struct Case {
    std::string_view tool;
    std::string_view arguments;
    std::string error;
  };
  for (const Case& c : {
           Case{"git_status", "[]", "Workspace tool arguments must be a JSON object"},
           Case{"git_status", R"({"short":"yes"})", "Workspace tool argument `short` must be a boolean"},
           Case{"git_diff", R"({"mode":"patch"})", "git_diff mode must be full, stat, name-status, or check"},
           Case{"git_diff", R"({"mode":""})", "git_diff mode must be full, stat, name-status, or check"},
           Case{"git_diff", R"({"paths":["../x"]})", "Git path is not a safe workspace-relative path"},
           Case{"git_diff", R"({"path":"-p"})", "Git path is not a safe workspace-relative path"},
           Case{"git_diff", R"({"path":"/etc/passwd"})", "Git path is outside the current workspace"},
           Case{"git_diff", R"({"path":"  "})", "Git path cannot be empty"},
           Case{"git_log", R"({"maxCount":-1})", "Workspace tool argument `maxCount` must be a positive integer"},
       }) {
    ToolResult result = call(c.tool, c.arguments);
    ASSERT_FALSE(result.ok()) << c.arguments;
    EXPECT_EQ(result.error().message, c.error) << c.arguments;
  }
  ToolResult absolute = call("git_diff", "{\"path\":\"" + (context.workspace_root / "a.c").string() + "\"}");
  ASSERT_TRUE(absolute.ok());
  EXPECT_EQ(absolute->result["paths"], json::Value::array({"a.c"}));
}

TEST_F(GitTools, CutALongDiffAt20000Characters) {
  repo.write("big.txt", "");
  sh(repo.path(), "git add big.txt && git commit -q -m big");
  repo.write("big.txt", std::string(30000, 'x') + "\n");
  ToolResult diff = call("git_diff", "{}");
  ASSERT_TRUE(diff.ok());
  EXPECT_EQ(diff->result["stdout"].get<std::string>().size(), 20000u);
  EXPECT_EQ(diff->result["truncated"], true);
}

TEST(GitToolsOutsideARepository, AreSkippedNotFailed) {
  TempDir plain;
  WorkspaceToolContext context;
  context.workspace_root = fs::canonical(plain.path());
  for (const char* tool : {"git_status", "git_diff", "git_log"}) {
    ToolResult result = dispatch_workspace_tool(context, tool, args(R"({"paths":["../x"]})"));
    ASSERT_TRUE(result.ok()) << tool;
    EXPECT_EQ(result->result["skipped"], true);
    EXPECT_EQ(result->result["success"], true);
    EXPECT_EQ(result->result["reason"], "workspace-not-git");
    EXPECT_EQ(result->summary,
              "Workspace tool result: " + std::string(tool) + " skipped because the workspace is not a Git repository");
  }
  EXPECT_EQ(dispatch_workspace_tool(context, "git_diff", args("{}"))->result["paths"], json::Value::array());
  EXPECT_FALSE(dispatch_workspace_tool(context, "git_diff", args(R"({"mode":"x"})")).ok());
}

TEST_F(GitTools, AHostileRepositoryConfigRunsNothing) {
  // Every driver would leave a marker file behind.
  TempDir markers;
  const std::string touch = "touch " + markers.path().string() + "/";
  repo.write(".gitattributes", testing::kHostileGitAttributes);
  sh(repo.path(), "git add .gitattributes && git commit -q -m attrs");
  sh(repo.path(), testing::hostile_git_config_script(markers.path()));
  fs::create_directories(repo.path() / ".git/hooks");
  repo.write(".git/hooks/post-index-change", "#!/bin/sh\n" + touch + "hook\n");
  fs::permissions(repo.path() / ".git/hooks/post-index-change", fs::perms::owner_all);
  // A changed stat makes status read the file's content again.
  repo.write("a.c", "int a = 2;\n");
  for (const char* tool : {"git_status", "git_diff", "git_log"}) {
    for (const char* arguments : {"{}", R"({"mode":"stat"})", R"({"short":false})"}) {
      ToolResult result = call(tool, arguments);
      EXPECT_TRUE(result.ok()) << tool << " " << (result.ok() ? "" : result.error().message);
    }
  }
  EXPECT_TRUE(fs::is_empty(markers.path())) << fs::directory_iterator(markers.path())->path();
}

}  // namespace
}  // namespace mirel::agent::tools
