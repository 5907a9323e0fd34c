#include "agent/tools/tool_error_recovery.h"

#include <gtest/gtest.h>

namespace mirel::agent::tools {
namespace {

WorkspaceToolOutcome failed(std::string name, std::string error, std::optional<std::string> path = std::nullopt) {
  WorkspaceToolOutcome outcome;
  outcome.tool_call_id = "call-1";
  outcome.name = std::move(name);
  outcome.content = error;
  outcome.result = {{"error", error}};
  if (path) outcome.result["attemptedArguments"] = {{"path", *path}};
  return outcome;
}

TEST(ToolErrorRecovery, ClassifiesFailuresIntoRecoveryKinds) {
  struct Case {
    WorkspaceToolOutcome outcome;
    std::string kind;  // empty: no guidance
  };
  for (const Case& c : {
           Case{failed("read_file", "Unknown workspace tool: x"), "unknown_workspace_tool"},
           Case{failed("run_command", "UNKNOWN WORKSPACE TOOL: x"), "unknown_workspace_tool"},
           Case{failed("read_file", "oops: unknown workspace tool: x"), ""},
           Case{failed("run_command", "run_command git push is only approved for the current upstream"), "run_command_git_allowlist"},
           Case{failed("run_command", "Unable to start command `x`: missing"), ""},
           Case{failed("read_file", "File is not valid UTF-8 or GBK text", "doc/A.PDF"), "pdf_requires_read_pdf"},
           Case{failed("read_file", "File is not valid UTF-8 or GBK text", "book.xlsx"), "xlsx_requires_read_xlsx"},
           Case{failed("read_file", "read_file target is a directory", "src"), "workspace_path_is_directory"},
           Case{failed("read_file", "Workspace path does not exist: a/b.txt", "a/b.txt"), "workspace_path_not_found"},
           Case{failed("read_file", "Workspace path does not exist"), ""},
           Case{failed("write_file", "Parent directory does not exist", "new/x.txt"), "workspace_parent_directory_missing"},
           Case{failed("list_workspace", "Unable to resolve path: denied"), "path_resolution"},
           Case{failed("read_file", "Workspace tool path cannot be empty"), "path_resolution"},
           Case{failed("git_log", "Workspace tool argument `maxCount` must be a positive integer"), "workspace_tool_schema"},
           Case{failed("web_search", "web_search query must be 128 Unicode characters or fewer"), "web_search_query_too_long"},
           Case{failed("edit_xlsx", "edit_xlsx requires a sheets array"), "edit_xlsx_schema"},
           Case{failed("git_status", "fatal: bad object"), ""},
       }) {
    auto guidance = tool_error_with_recovery(c.outcome);
    EXPECT_EQ(guidance ? (*guidance)["kind"].get<std::string>() : std::string(), c.kind) << c.outcome.content;
  }
  WorkspaceToolOutcome waiting = failed("read_file", "Workspace path does not exist", "a.txt");
  waiting.external_file_request = AiExternalFileAccessRequest{"a.txt", "read", "r", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_FALSE(tool_error_with_recovery(waiting).has_value());
}

TEST(ToolErrorRecovery, TheMissingPathGuidanceNamesItsParentAndName) {
  json::Value guidance = missing_path_recovery("src/app/main.c");
  EXPECT_EQ(guidance["providerNativeParentListToolCall"]["arguments"]["path"], "src/app");
  EXPECT_EQ(guidance["providerNativeFindFilesToolCall"]["arguments"]["patterns"], json::Value::array({"main.c"}));
  EXPECT_EQ(missing_path_recovery("main.c")["providerNativeParentListToolCall"]["arguments"]["path"], ".");
  EXPECT_TRUE(is_path_resolution_error("Workspace tool path cannot be empty"));
  EXPECT_FALSE(is_path_resolution_error("Path cannot be empty"));
  EXPECT_FALSE(is_path_resolution_error("the file lies outside"));
}

TEST(ToolErrorRecovery, TheModelReceivesTheCorrectionOfAFailedCall) {
  json::Value model = model_tool_call_result(failed("run_command", "run_command command is not approved: rm"));
  EXPECT_EQ(model["ok"], false);
  EXPECT_EQ(model["error"], "run_command command is not approved: rm");
  EXPECT_EQ(model["externalFileRequest"], nullptr);
  EXPECT_EQ(model["correction"]["kind"], "run_command_allowlist");
}

}  // namespace
}  // namespace mirel::agent::tools
