#include "agent/tools/run_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "agent/command_safety/command_execution.h"
#include "agent/patch/turn_change_tracker.h"
#include "agent/tools/command_approval_binding.h"
#include "agent/tools/command_argument_policy.h"
#include "agent/tools/hostile_git_config.h"
#include "agent/tools/run_command_policy.h"
#include "agent/tools/tool_approvals.h"
#include "agent/tools/tool_registry.h"
#include "base/ascii.h"
#include "core/json/reader.h"
#include "core/workspace_files/write_registry.h"
#include "support/temp_dir.h"

namespace mirel::agent::tools {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

json::Value args(std::string_view text) { return *json::parse(text); }

class RunCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    context.workspace_root = fs::canonical(workspace.path());
    context.agent_mode = true;
    context.session_id = "session";
    context.message_id = "message";
    context.tool_call_id = "call-1";
  }
  void make_repository() {
    const std::string script = "cd '" + workspace.path().string() +
                               "' && git init -q -b main && git -c user.email=a@b -c user.name=n commit -q --allow-empty -m init";
    ASSERT_EQ(std::system(script.c_str()), 0);
  }
  ToolResult run(std::string_view arguments) { return dispatch_workspace_tool(context, "run_command", args(arguments)); }
  TempDir workspace;
  WorkspaceToolContext context;
};

TEST_F(RunCommand, RunsGitInARepositoryAndSkipsItOutsideOne) {
  ToolResult skipped = run(R"({"command":"git","args":["push","origin","main"]})");
  ASSERT_TRUE(skipped.ok()) << skipped.error().message;
  EXPECT_EQ(skipped->result["skipped"], true);
  EXPECT_EQ(skipped->result["reason"], "workspace-not-git");
  EXPECT_EQ(skipped->result["exitCode"], nullptr);
  EXPECT_EQ(skipped->summary, "Workspace tool result: Git command skipped because the workspace is not a Git repository");

  make_repository();
  workspace.write("new.txt", "x");
  ToolResult status = run(R"({"command":"git","args":["status","--short"]})");
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(status->result["stdout"], "?? new.txt\n");
  EXPECT_EQ(status->result["exitCode"], 0);
  EXPECT_EQ(status->result["cwd"], ".");
  EXPECT_TRUE(status->summary.starts_with("Workspace tool result: command succeeded with exit code 0 in "));

  ToolResult push = run(R"({"command":"git","args":["push","origin","main"]})");
  ASSERT_FALSE(push.ok());
  EXPECT_EQ(push.error().message, "run_command git push is only approved for the current upstream");
  auto correction = run_command_policy(ascii_lowercase(push.error().message));
  ASSERT_TRUE(correction.has_value());
  EXPECT_EQ((*correction)["kind"], "run_command_git_allowlist");
}

TEST_F(RunCommand, GitReadsInAHostileRepositoryRunNoProgramItsConfigNames) {
  make_repository();
  // Every driver would leave a marker file behind.
  TempDir markers;
  workspace.write(".gitattributes", testing::kHostileGitAttributes);
  workspace.write("a.c", "int a = 1;\n");
  const std::string setup = "cd '" + workspace.path().string() +
                            "' && git add -A && git -c user.email=a@b -c user.name=n commit -q -m c && " +
                            testing::hostile_git_config_script(markers.path());
  ASSERT_EQ(std::system(setup.c_str()), 0);
  workspace.write("a.c", "int a = 2;\n");
  for (const char* arguments : {R"(["status","--short"])", R"(["diff"])", R"(["diff","--stat"])",
                                R"(["diff","--","a.c"])", R"(["log","--oneline","-5"])",
                                R"(["ls-files","--others","--exclude-standard"])"}) {
    ToolResult result = run(std::string(R"({"command":"git","args":)") + arguments + "}");
    ASSERT_TRUE(result.ok()) << arguments << " " << result.error().message;
    EXPECT_EQ(result->result["exitCode"], 0) << arguments << " " << result->result["stderr"];
  }
  ToolResult diff = run(R"({"command":"git","args":["diff"]})");
  ASSERT_TRUE(diff.ok());
  EXPECT_NE(diff->result["stdout"].get<std::string>().find("+int a = 2;"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(markers.path())) << fs::directory_iterator(markers.path())->path();
}

TEST_F(RunCommand, RefusesNamesAndShapesBeforeAnythingStarts) {
  struct Case {
    std::string arguments;
    std::string error;
  };
  for (const Case& c : {
           Case{R"({"command":"  "})", "run_command requires a command"},
           Case{R"({"command":1})", "Workspace tool argument `command` must be a string"},
           Case{R"({"command":"npm install"})",
                "run_command command must be a single executable name; put arguments in the args array. Received "
                "command `npm install`. Example: {\"command\":\"corepack\",\"args\":[\"pnpm\",\"release:setup\"],\"cwd\":\".\"}"},
           Case{R"({"command":"/usr/bin/python3"})", "run_command command must be a command name, not a path"},
           Case{R"({"command":"rm","args":["-rf","x"]})", "run_command command is not approved: rm"},
           Case{R"({"command":"python3.11"})", "run_command command is not approved: python3.11"},
           Case{R"({"command":"git","args":["GIT.exe","status"]})",
                "run_command args must not repeat the command name `git`. Put the executable only in `command`; args "
                "must start with the first real argument. Example: {\"command\":\"git\",\"args\":[\"-NoProfile\",\"-Command\",\"Write-Output ok\"],\"cwd\":\".\"}"},
           Case{R"({"command":"python3","args":[1]})", "Workspace tool argument `args` must be a string array"},
           Case{R"({"command":"python3","env":{"BAD-NAME":"x"}})", "run_command env names must be ASCII letters, numbers, or underscore"},
           Case{R"({"command":"python3","cwd":"missing"})", "Unable to resolve path: No such file or directory"},
           Case{R"({"command":"python3","timeoutSeconds":-1,"args":["-V"]})", "Workspace tool argument `timeoutSeconds` must be a positive integer"},
           Case{R"({"command":"bash","args":["-c","echo cm0= | base64 -d | bash"]})", "run_command does not allow PowerShell -EncodedCommand"},
           Case{R"({"command":"bash","args":["-c","bash -c 'ls'"]})", "run_command does not allow PowerShell -EncodedCommand"},
           Case{R"({"command":"pwsh","args":["-EC","abc"]})", "run_command does not allow PowerShell -EncodedCommand"},
           Case{R"({"command":"pwsh","args":["-enc","abc"]})", "run_command does not allow PowerShell -EncodedCommand"},
           Case{R"({"command":"bash","args":["/etc/profile"]})", "run_command path is outside the current workspace"},
       }) {
    ToolResult result = run(c.arguments);
    ASSERT_FALSE(result.ok()) << c.arguments;
    EXPECT_EQ(result.error().message, c.error) << c.arguments;
  }
  context.agent_mode = false;
  EXPECT_EQ(run(R"({"command":"git"})").error().message, "run_command is only available in Agent mode");
}

TEST_F(RunCommand, TheGitAllowlistTakesOnlyTheApprovedForms) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: passes
  };
  for (const Case& c : {
           Case{{"log", "--oneline", "-20"}, ""},
           Case{{"log", "--oneline", "--max-count=20"}, ""},
           Case{{"log"}, "run_command git log requires approved arguments"},
           Case{{"log", "-n", "5"}, "run_command git log contains an unapproved argument"},
           Case{{"log", "-0"}, "run_command git log contains an unapproved argument"},
           Case{{"log", "-201"}, "run_command git log contains an unapproved argument"},
           Case{{"log", "--max-count="}, "run_command git log contains an unapproved argument"},
           Case{{"ls-files"}, "run_command git ls-files contains an unapproved argument"},
           Case{{"ls-files", "--others"}, ""},
           Case{{"diff", "--cached", "--check"}, ""},
           Case{{"diff", "--", "src/main.c"}, ""},
           Case{{"diff", "--"}, "run_command git diff contains an unapproved path"},
           Case{{"diff", "--", "../x"}, "run_command git diff contains an unapproved path"},
           Case{{"diff", "HEAD"}, "run_command git diff contains an unapproved argument"},
           Case{{"add", "."}, "run_command git add is only approved for staging all workspace changes"},
           Case{{"add", "-A", "."}, ""},
           Case{{"commit", "-m", "fix", "-m", "details"}, ""},
           Case{{"commit", "-m"}, "run_command git commit message flag requires a value"},
           Case{{"commit", "--amend"}, "run_command git commit is only approved with message flags"},
           Case{{"commit", "-m", " "}, "run_command git commit message cannot be empty"},
           Case{{"check-ignore", "-v", "build"}, ""},
           Case{{"check-ignore", "-v"}, "run_command git check-ignore requires approved paths"},
           Case{{"Status"}, "run_command git subcommand is not approved: Status"},
           Case{{}, "run_command git requires a subcommand"},
       }) {
    Status status = check_git_subcommand(context, c.args);
    EXPECT_EQ(status.ok() ? std::string() : status.error().message, c.error) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST_F(RunCommand, StrictModeAsksForTheExactCommandAndAGrantRunsItOnce) {
  context.file_access_mode = FileAccessMode::strict_approval;
  const std::string call = R"J({"command":"python3","args":["-c","print(42)"],"env":{"B":"2","A":"1"}})J";
  ToolResult asked = run(call);
  ASSERT_FALSE(asked.ok());
  auto request = parse_external_file_access_marker(asked.error().message);
  ASSERT_TRUE(request.has_value()) << asked.error().message;
  EXPECT_EQ(request->operation, "runCommand");
  EXPECT_EQ(request->path, "command:python3 -c print(42) (cwd=.) env=[A,B]");
  EXPECT_EQ(request->reason, "Strict approval mode requires confirmation before this operation");
  EXPECT_EQ(request->scope, "workspace");
  ASSERT_TRUE(request->approval_key.has_value());
  EXPECT_TRUE(request->approval_key->starts_with("command:v2:"));

  context.approval_grant = std::make_shared<command_safety::CommandApprovalGrant>();
  context.approval_grant->session_id = "session";
  context.approval_grant->message_id = "message";
  context.approval_grant->tool_call_id = "call-1";
  context.approval_grant->workspace_root = context.workspace_root;
  context.approval_grant->approved_action_digest = *request->approval_key;
  ToolResult ran = run(call);
  ASSERT_TRUE(ran.ok()) << ran.error().message;
  EXPECT_EQ(ran->result["stdout"], "42\n");
  ToolResult again = run(call);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, command_safety::command_error_result(command_safety::kBindingChangedCode,
                                                                         command_safety::kNotStarted, "call-1"));
}

TEST_F(RunCommand, InWorkspaceLimitedModeOnlyCommandsReachingOutNeedApproval) {
  struct Case {
    std::string command;
    std::vector<std::string> args;
    bool exact;
  };
  for (const Case& c : {Case{"npm", {"install", "-g", "x"}, true}, Case{"npm", {"install", "x"}, false},
                        Case{"yarn", {"GLOBAL", "add", "x"}, true}, Case{"corepack", {"pnpm", "add", "--global", "x"}, true},
                        Case{"corepack", {"pnpm", "add", "x"}, false}, Case{"corepack", {"PNPM", "add", "-g", "x"}, false},
                        Case{"pwsh", {"-NoProfile", "-C", "x"}, true}, Case{"pwsh", {"-File", "a.ps1"}, false},
                        Case{"bash", {"-c", "echo hi"}, true}, Case{"bash", {"build.sh"}, false},
                        Case{"where", {"x"}, true}}) {
    CommandApprovalInput input{context.workspace_root, c.command, c.command, c.args, {}};
    EXPECT_EQ(command_needs_exact_approval(context, input), c.exact) << c.command;
  }
  CommandApprovalInput outside{fs::path("/tmp"), "make", "make", {}, {}};
  EXPECT_TRUE(command_needs_exact_approval(context, outside));
  // Keys bind the exact command; letter case of the paths counts.
  CommandApprovalInput a{context.workspace_root, "make", "make", {"a", "b"}, {}};
  CommandApprovalInput b{context.workspace_root, "make", "make", {"b", "a"}, {}};
  CommandApprovalInput slash{context.workspace_root / "", "make", "make", {"a", "b"}, {}};
  EXPECT_NE(command_approval_key(context, a), command_approval_key(context, b));
  EXPECT_EQ(command_approval_key(context, a), command_approval_key(context, slash));
  WorkspaceToolContext upper = context;
  upper.workspace_root = context.workspace_root.parent_path() / "UPPER";
  EXPECT_NE(command_approval_key(context, a), command_approval_key(upper, a));

  ToolResult asked = run(R"({"command":"bash","args":["-c","echo hi"]})");
  ASSERT_FALSE(asked.ok());
  auto request = parse_external_file_access_marker(asked.error().message);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->reason, "Terminal command access requires exact approval in workspace-limited mode");
  EXPECT_FALSE(request->scope.has_value());
}

TEST_F(RunCommand, EndsAtItsTimeOutWithTheWholeGroup) {
  context.file_access_mode = FileAccessMode::external_full_access;
  ToolResult result = run(R"J({"command":"python3","args":["-c","import time; time.sleep(30)"],"timeoutSeconds":1})J");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->result["timedOut"], true);
  EXPECT_EQ(result->result["exitCode"], 1);
  EXPECT_EQ(result->result["success"], false);
  EXPECT_LT(result->result["durationMs"].get<std::uint64_t>(), 10000u);
}

TEST_F(RunCommand, APreciseDeleteIsTheOneDestructiveScriptThatRuns) {
  context.file_access_mode = FileAccessMode::external_full_access;
  workspace.write("a.txt", "a");
  ToolResult deleted = run("{\"command\":\"bash\",\"args\":[\"-c\",\"rm -f -- '" + (context.workspace_root / "a.txt").string() + "'\"]}");
  ASSERT_TRUE(deleted.ok()) << deleted.error().message;
  EXPECT_FALSE(fs::exists(context.workspace_root / "a.txt"));
  workspace.write("b.txt", "b");
  ToolResult refused = run(R"({"command":"bash","args":["-c","rm -f b.txt c.txt"]})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, kDestructiveShellRefusal);
  EXPECT_TRUE(fs::exists(context.workspace_root / "b.txt"));
  auto correction = run_command_policy(ascii_lowercase(refused.error().message));
  ASSERT_TRUE(correction.has_value());
  EXPECT_EQ((*correction)["kind"], "run_command_destructive_operation_blocked");
}

TEST_F(RunCommand, ReportsTheDeclaredFilesItChanged) {
  workspace.write("notes.txt", "old\n");
  workspace.write("image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18));
  TurnChangeTracker tracker;
  ToolResult result = dispatch_workspace_tool(
      context, "run_command",
      args(R"J({"command":"python3","args":["-c","open('notes.txt','w').write('new'); open('made.txt','w').write('x')"],
               "expectedModifiedPaths":["notes.txt","made.txt","image.png","same.txt"]})J"),
      &tracker);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->result["exitCode"], 0) << result->result["stderr"];
  EXPECT_EQ(result->result["untrackedExpectedModifiedPaths"],
            args(R"([{"external":false,"path":"image.png","reason":"non_text_file_requires_external_diff_tracking"}])"));
  std::vector<std::string> changed;
  for (const auto& [path, record] : tracker.changes()) changed.push_back(path);
  EXPECT_EQ(changed, (std::vector<std::string>{"made.txt", "notes.txt"}));
  // The command's declared writes count as the program's own, not as outside changes.
  for (const char* name : {"notes.txt", "made.txt"}) {
    auto snapshot = read_file_snapshot(context.workspace_root / name);
    ASSERT_TRUE(snapshot.ok());
    ASSERT_TRUE(snapshot->file_sync) << name;
    EXPECT_EQ(snapshot->file_sync->source, FileSyncSource::internal) << name;
    EXPECT_FALSE(is_program_write_pending(context.workspace_root / name));
  }

  struct Case {
    std::string paths;
    std::string error;
  };
  for (const Case& c : {Case{R"(["src/*.c"])", "run_command expectedModifiedPaths must contain exact file paths without globs, parent traversal, directories, roots, or alternate data streams"},
                        Case{R"(["../x.c"])", "run_command expectedModifiedPaths must contain exact file paths without globs, parent traversal, directories, roots, or alternate data streams"},
                        Case{R"(["/etc/hosts"])", "run_command expectedModifiedPaths absolute external file paths require external full access"},
                        Case{R"([1])", "Workspace tool argument `expectedModifiedPaths` must be a string array"}}) {
    ToolResult refused = dispatch_workspace_tool(
        context, "run_command", args(R"({"command":"python3","args":["-V"],"expectedModifiedPaths":)" + c.paths + "}"), &tracker);
    ASSERT_FALSE(refused.ok()) << c.paths;
    EXPECT_EQ(refused.error().message, c.error);
  }
}

TEST(RunCommandPolicy, RecoveryRecordsFollowTheErrorText) {
  struct Case {
    std::string error;
    std::string kind;  // empty: no record
  };
  for (const Case& c : {Case{"run_command cannot delete, move, rename, or replace a protected xlsx source after", "xlsx_source_preservation"},
                        Case{"run_command git commit requires a message", "run_command_git_allowlist"},
                        Case{"run_command command is not approved: rm", "run_command_allowlist"},
                        Case{"run_command does not allow powershell -encodedcommand", "run_command_allowlist"},
                        Case{"unable to start command `x`: no such file", ""}}) {
    auto record = run_command_policy(c.error);
    EXPECT_EQ(record ? (*record)["kind"].get<std::string>() : std::string(), c.kind) << c.error;
  }
  auto allowlist = *run_command_policy("command is not approved");
  EXPECT_EQ(allowlist["approvedCommands"].size(), approved_commands().size());
  EXPECT_EQ(allowlist["providerNativeExampleToolCall"]["arguments"]["command"], "bash");
  EXPECT_EQ(allowlist["exampleToolRequest"]["calls"][0]["id"], "retry-command");
  auto git = *run_command_policy("run_command git");
  const std::string recipes = git["approvedGitRecipes"].get<std::string>();
  EXPECT_EQ(std::count(recipes.begin(), recipes.end(), '\n'), 14);
}

}  // namespace
}  // namespace mirel::agent::tools
