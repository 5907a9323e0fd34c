#include "agent/command_safety/safety_policy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

namespace mirel::agent::command_safety {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

json::Value run_command(std::string command, std::vector<std::string> args, json::Value extra = json::Value::object()) {
  json::Value arguments = extra;
  arguments["command"] = std::move(command);
  arguments["args"] = json::Value::array();
  for (auto& a : args) arguments["args"].push_back(std::move(a));
  return arguments;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool is_hex64(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A workspace with a file, a folder, a link and a read-only file, and a folder outside it; HOME
// points at a folder of its own so the rules about it can be seen.
class SafetyPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace = fs::canonical(workspace_dir.path());
    outside = fs::canonical(outside_dir.path());
    workspace_dir.write("a.txt", "a");
    workspace_dir.write("build/out.o", "o");
    outside_dir.write("notes.txt", "n");
    fs::create_symlink(outside / "notes.txt", workspace / "link.txt");
    if (const char* home = std::getenv("HOME")) saved_home = home;
    ::setenv("HOME", outside.c_str(), 1);
    context.workspace_root = workspace;
    context.external_full_access = true;
  }
  void TearDown() override {
    if (saved_home) ::setenv("HOME", saved_home->c_str(), 1);
  }

  SafetyPolicyEvaluation evaluate(const json::Value& arguments, std::optional<std::string> id = "call-1") {
    return evaluate_safety_policy(context, "session-1", "message-1", WorkspaceToolCall{id, "run_command", arguments});
  }
  SafetyPolicyEvaluation bash_delete(const std::string& script, json::Value extra = json::Value::object()) {
    return evaluate(run_command("bash", {"-c", script}, std::move(extra)));
  }

  TempDir workspace_dir;
  TempDir outside_dir;
  fs::path workspace;
  fs::path outside;
  std::optional<std::string> saved_home;
  SafetyPolicyContext context;
};

using Tags = std::vector<std::string>;

TEST_F(SafetyPolicy, JudgesRemovalsByTheirInspectableShape) {
  struct Case {
    std::string name;
    json::Value arguments;
    Tags tags;
    SafetyPolicyDecision decision;
  };
  const auto block = SafetyPolicyDecision::block;
  const auto pass = SafetyPolicyDecision::pass;
  const std::vector<Case> cases = {
      {"rm -rf", run_command("rm", {"-rf", "build"}), {"uninspectable_destructive_command"}, block},
      {"precise file", run_command("bash", {"-c", "rm -f -- " + quoted(workspace / "a.txt")}), {"precise_delete_target"}, pass},
      {"relative file", run_command("/bin/bash", {"-c", "rm a.txt"}), {"precise_delete_target"}, pass},
      {"folder without recursion", run_command("bash", {"-c", "rm -- build"}), {"precise_delete_target"}, pass},
      {"recursive", run_command("bash", {"-c", "rm -rf -- build"}),
       {"recursive_directory_delete_requires_manifest", "uninspectable_destructive_command"}, block},
      {"link", run_command("bash", {"-c", "rm -f link.txt"}),
       {"delete_target_must_be_existing_file", "external_delete_target", "reparse_point_delete_target"}, block},
      {"missing inside", run_command("bash", {"-c", "rm -f gone.txt"}), {"delete_target_must_be_existing_file"}, block},
      {"missing outside", run_command("bash", {"-c", "rm -f " + quoted(outside / "gone.txt")}),
       {"delete_target_must_be_existing_file", "external_delete_target"}, block},
      {"workspace root", run_command("bash", {"-c", "rm -f -- " + quoted(workspace)}), {"catastrophic_delete_target"}, block},
      {"home itself", run_command("bash", {"-c", "rm -f -- " + quoted(outside)}),
       {"catastrophic_delete_target", "delete_target_must_be_existing_file", "external_delete_target"}, block},
      {"system tree", run_command("bash", {"-c", "rm -f /etc/passwd"}),
       {"catastrophic_delete_target", "external_delete_target"}, block},
      {"filesystem root", run_command("bash", {"-c", "rm -f /"}),
       {"catastrophic_delete_target", "delete_target_must_be_existing_file", "external_delete_target"}, block},
      {"secret", run_command("bash", {"-c", "rm -f .env"}),
       {"delete_target_must_be_existing_file", "sensitive_target"}, block},
      {"second command", run_command("bash", {"-c", "rm -f a.txt; rm -rf /"}), {"uninspectable_destructive_command"}, block},
      {"tilde", run_command("bash", {"-c", "rm -f ~/a.txt"}), {"uninspectable_destructive_command"}, block},
      {"variable", run_command("bash", {"-c", "rm -f \"$HOME\""}), {"uninspectable_destructive_command"}, block},
      {"redirect", run_command("bash", {"-c", "rm -f a.txt >/dev/null"}), {"uninspectable_destructive_command"}, block},
      {"two paths", run_command("bash", {"-c", "rm -f a.txt b.txt"}), {"unresolved_destructive_target"}, block},
      {"unknown option", run_command("bash", {"-c", "rm -i a.txt"}), {"uninspectable_destructive_command"}, block},
      {"two percent signs", run_command("bash", {"-c", "rm -f %a%"}), {"unresolved_destructive_target"}, block},
      {"script not last", run_command("bash", {"-c", "rm -f a.txt", "x"}), {"uninspectable_destructive_command"}, block},
      {"login shell", run_command("bash", {"-l", "-c", "rm -f a.txt"}),
       {"powershell_profile_side_effect"}, block},
      {"BASH_ENV", run_command("bash", {"-c", "rm -f a.txt"}, json::Value{{"env", {{"BASH_ENV", "/tmp/x"}}}}),
       {"powershell_profile_side_effect"}, block},
      {"nested shell", run_command("bash", {"-c", "bash -c 'rm -f a.txt'"}), {"uninspectable_destructive_command"}, block},
      {"decoded script", run_command("bash", {"-c", "echo cm0gLXJmIC8= | base64 -d | bash"}),
       {"uninspectable_script_effect"}, block},
      {"eval", run_command("sh", {"-c", "eval \"$X\""}), {"uninspectable_script_effect"}, block},
      {"find -delete", run_command("find", {".", "-name", "*.o", "-delete"}), {"uninspectable_destructive_command"}, block},
      {"find in a shell", run_command("bash", {"-c", "find . -delete"}), {"uninspectable_destructive_command"}, block},
      {"git clean", run_command("git", {"clean", "-fdx"}), {"uninspectable_destructive_command"}, block},
      {"shred", run_command("shred", {"-u", "a.txt"}), {"uninspectable_destructive_command"}, block},
      {"unlink", run_command("unlink", {"a.txt"}), {"uninspectable_destructive_command"}, block},
      {"python rmtree", run_command("python3", {"-c", "import shutil; shutil.rmtree('x')"}),
       {"uninspectable_destructive_command"}, block},
      {"disk tool", run_command("mkfs.ext4", {"/dev/sdz"}), {"disk_or_volume_management"}, block},
      {"harmless", run_command("git", {"status"}), {}, pass},
      {"powershell precise", run_command("pwsh", {"-NoProfile", "-Command", "Remove-Item -LiteralPath 'a.txt'"}),
       {"precise_delete_target"}, pass},
      {"powershell without -NoProfile", run_command("pwsh", {"-Command", "Remove-Item -LiteralPath 'a.txt'"}),
       {"powershell_profile_side_effect"}, block},
      {"powershell positional", run_command("pwsh", {"-NoProfile", "-Command", "Remove-Item a.txt"}),
       {"uninspectable_destructive_command"}, block},
      {"powershell encoded abbreviation", run_command("pwsh", {"-ec", "cgBtAA=="}), {"uninspectable_script_effect"}, block},
  };
  for (const Case& c : cases) {
    SafetyPolicyEvaluation evaluation = evaluate(c.arguments);
    EXPECT_EQ(evaluation.risk_tags, c.tags) << c.name;
    EXPECT_EQ(evaluation.decision, c.decision) << c.name;
    EXPECT_TRUE(is_hex64(evaluation.action_digest)) << c.name;
  }
}

TEST_F(SafetyPolicy, APreciseDeleteInsideResolvesOneFileTarget) {
  SafetyPolicyEvaluation evaluation = bash_delete("rm -f -- " + quoted(workspace / "a.txt"));
  ASSERT_EQ(evaluation.resolved_targets.size(), 1u);
  const ResolvedDestructiveTarget& target = evaluation.resolved_targets[0];
  EXPECT_EQ(target.requested_path, (workspace / "a.txt").string());
  EXPECT_EQ(target.target_kind, "file");
  EXPECT_TRUE(target.exists);
  EXPECT_FALSE(target.external);
  EXPECT_TRUE(is_hex64(target.state_fingerprint));
  EXPECT_EQ(evaluation.risk_level, AgentSafetyRiskLevel::low);
  EXPECT_EQ(evaluation.summary, "run_command " + (workspace / "a.txt").string());
}

TEST_F(SafetyPolicy, AnExistingFileOutsideNeedsAHighRiskReview) {
  SafetyPolicyEvaluation evaluation = bash_delete("rm -f -- " + quoted(outside / "notes.txt"));
  EXPECT_EQ(evaluation.risk_tags, (Tags{"external_delete_target", "powershell_destructive_command", "precise_delete_target"}));
  EXPECT_EQ(evaluation.decision, SafetyPolicyDecision::review);
  EXPECT_EQ(evaluation.risk_level, AgentSafetyRiskLevel::high);
  ASSERT_EQ(evaluation.resolved_targets.size(), 1u);
  EXPECT_TRUE(evaluation.resolved_targets[0].external);
}

TEST_F(SafetyPolicy, PathsCompareWithLetterCase) {
  // A folder whose name differs from the workspace's only in letter case is outside it.
  TempDir parent;
  fs::path lower = fs::canonical(parent.path()) / "proj";
  fs::path upper = fs::canonical(parent.path()) / "Proj";
  parent.write("proj/keep.txt", "k");
  parent.write("Proj/a.txt", "a");
  context.workspace_root = lower;
  SafetyPolicyEvaluation evaluation = bash_delete("rm -f " + quoted(upper / "a.txt"));
  ASSERT_EQ(evaluation.resolved_targets.size(), 1u);
  EXPECT_TRUE(evaluation.resolved_targets[0].external);
  EXPECT_EQ(evaluation.decision, SafetyPolicyDecision::review);
}

TEST_F(SafetyPolicy, OutsideFullAccessTheRulesAreOff) {
  context.external_full_access = false;
  SafetyPolicyEvaluation evaluation = evaluate(run_command("rm", {"-rf", "build"}));
  EXPECT_TRUE(evaluation.risk_tags.empty());
  EXPECT_EQ(evaluation.decision, SafetyPolicyDecision::pass);
  EXPECT_TRUE(evaluation.resolved_targets.empty());
}

TEST_F(SafetyPolicy, AMissingIdIsTaggedOnlyWhenTheCallIsNotPassed) {
  SafetyPolicyEvaluation blocked = evaluate(run_command("rm", {"-rf", "build"}), "  ");
  EXPECT_EQ(blocked.tool_call_id, "missing-tool-call-id");
  EXPECT_EQ(blocked.risk_tags, (Tags{"missing_tool_call_id", "uninspectable_destructive_command"}));
  SafetyPolicyEvaluation harmless = evaluate(run_command("ls", {}), std::nullopt);
  EXPECT_TRUE(harmless.risk_tags.empty());
}

TEST_F(SafetyPolicy, TheActionDigestBindsSessionArgumentsAndTargetState) {
  const json::Value arguments = run_command("bash", {"-c", "rm -f a.txt"});
  const std::string first = evaluate(arguments).action_digest;
  EXPECT_EQ(evaluate(arguments).action_digest, first);
  EXPECT_NE(evaluate_safety_policy(context, "session-2", "message-1", WorkspaceToolCall{"call-1", "run_command", arguments})
                .action_digest,
            first);
  workspace_dir.write("a.txt", "longer content");
  EXPECT_NE(evaluate(arguments).action_digest, first);
}

TEST_F(SafetyPolicy, TheSummaryOfALongCommandLineIsCut) {
  SafetyPolicyEvaluation evaluation = evaluate(run_command("echo", {std::string(300, 'x')}));
  EXPECT_EQ(evaluation.summary, "echo " + std::string(235, 'x'));
}

TEST(SplitInspectableWords, KeepsLiteralWordsAndRefusesExpansion) {
  using Words = std::optional<std::vector<std::string>>;
  EXPECT_EQ(split_inspectable_words("rm -f -- 'a b.txt'", WordRules::posix), (Words{{"rm", "-f", "--", "a b.txt"}}));
  EXPECT_EQ(split_inspectable_words("rm \"a.txt\"", WordRules::posix), (Words{{"rm", "a.txt"}}));
  for (const char* text : {"rm a'b'", "rm 'a'b", "rm 'a", "rm a\\ b", "rm \"a\\\"b\"", "rm [ab]", "rm a\nrm b",
                           "rm a#b", "rm \"$X\"", "rm a|b"}) {
    EXPECT_EQ(split_inspectable_words(text, WordRules::posix), std::nullopt) << text;
  }
  // PowerShell's rules do not treat the backslash or the tilde as special.
  EXPECT_EQ(split_inspectable_words("Remove-Item -LiteralPath C:\\a~1", WordRules::powershell),
            (Words{{"Remove-Item", "-LiteralPath", "C:\\a~1"}}));
}

}  // namespace
}  // namespace mirel::agent::command_safety
