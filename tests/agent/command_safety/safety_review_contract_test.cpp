#include "agent/command_safety/safety_review_contract.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/command_safety/precise_delete.h"
#include "agent/command_safety/protected_xlsx_sources.h"
#include "core/json/reader.h"
#include "support/temp_dir.h"

namespace mirel::agent::command_safety {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

json::Value bash(const std::string& script, json::Value extra = json::Value::object()) {
  json::Value arguments = extra;
  arguments["command"] = "bash";
  arguments["args"] = json::Value::array({"-c", script});
  return arguments;
}

TEST(SafetyReviewContract, RedactsValuesAfterSecretKeys) {
  struct Case {
    std::string input;
    std::string expected;
  };
  for (const Case& c : {
           Case{"api_key=abc123 rest", "api_key=[redacted] rest"},
           Case{"password  hunter2", "password  [redacted]"},
           Case{"MY_TOKEN: 'xyz'", "MY_TOKEN: '[redacted]'"},
           Case{"tokens are fine", "tokens are fine"},
           Case{"mytoken=1", "mytoken=1"},
           Case{"secret", "secret"},
           Case{"authorization: Bearer abc", "authorization: [redacted] [redacted]"},
       }) {
    EXPECT_EQ(redact_review_secrets(c.input), c.expected) << c.input;
  }
}

TEST(SafetyReviewContract, ChecksTheReviewerVerdict) {
  const std::string digest(64, 'a');
  const std::string good = R"({"actionDigest":")" + digest + R"(","decision":"approve","riskLevel":"high","reason":"  fine  "})";
  auto verdict = validate_reviewer_verdict("submit_safety_review", good, digest);
  ASSERT_TRUE(verdict.ok()) << verdict.error().message;
  EXPECT_EQ(verdict->reason, "fine");
  EXPECT_EQ(verdict->decision, AgentSafetyReviewerDecision::approve);
  EXPECT_TRUE(validate_reviewer_verdict("submit_safety_review", "[\"" + digest + "\",\"deny\",\"low\",\"no\"]", digest).ok());
  EXPECT_TRUE(validate_reviewer_verdict("submit_safety_review",
                                        R"({"actionDigest":")" + digest + R"(","decision":"deny","riskLevel":"low","reason":")" +
                                            std::string(500, 'r') + " \"}",
                                        digest)
                  .ok());
  for (const auto& [name, text, expected] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"other_tool", good, digest},
           {"submit_safety_review", good, " "},
           {"submit_safety_review", good, std::string(64, 'b')},
           {"submit_safety_review", R"({"actionDigest":")" + digest + R"(","decision":"allow","riskLevel":"low","reason":"x"})", digest},
           {"submit_safety_review", R"({"actionDigest":")" + digest + R"(","decision":"deny","riskLevel":"low","reason":"x","extra":1})", digest},
           {"submit_safety_review", R"({"actionDigest":")" + digest + R"(","decision":"deny","riskLevel":"low","reason":"   "})", digest},
           {"submit_safety_review", R"({"actionDigest":")" + digest + R"(","decision":"deny","riskLevel":"low","reason":")" + std::string(501, 'r') + "\"}", digest},
       }) {
    EXPECT_FALSE(validate_reviewer_verdict(name, text, expected).ok()) << name << " " << text;
  }
}

class ReviewedDeletion : public ::testing::Test {
 protected:
  void SetUp() override {
    context.workspace_root = fs::canonical(workspace.path());
    context.external_full_access = true;
    file = fs::canonical(outside.path()) / "old.log";
    outside.write("old.log", "x");
  }
  SafetyPolicyEvaluation evaluate(const json::Value& arguments) {
    return evaluate_safety_policy(context, "s", "m", WorkspaceToolCall{"call-1", "run_command", arguments});
  }
  TempDir workspace;
  TempDir outside;
  fs::path file;
  SafetyPolicyContext context;
};

TEST_F(ReviewedDeletion, ThePayloadDescribesTheVerifiedShape) {
  const std::string path = file.string();
  json::Value arguments = bash("rm -f -- '" + path + "'", json::Value{{"env", {{"B", "1"}, {"A", "2"}}}});
  SafetyPolicyEvaluation evaluation = evaluate(arguments);
  ASSERT_EQ(evaluation.decision, SafetyPolicyDecision::review);
  json::Value payload = safety_review_payload(evaluation, "please delete   " + path + "\n now, token=abc");
  EXPECT_EQ(payload["version"], "mirel_ai_safety_review_v1");
  EXPECT_EQ(payload["userRequestSummary"], "please delete " + path + " now, token=[redacted]");
  EXPECT_EQ(payload["intentEvidence"], (json::Value{{"exactPathLiteralMatch", true}}));
  EXPECT_EQ(payload["riskLevel"], "high");
  const json::Value& summary = payload["argumentsSummary"];
  EXPECT_EQ(summary["operation"], "delete_file");
  EXPECT_EQ(summary["command"], "bash");
  EXPECT_EQ(summary["literalPath"], path);
  EXPECT_EQ(summary["recursive"], false);
  EXPECT_EQ(summary["profileDisabled"], true);
  EXPECT_EQ(summary["environmentVariableNames"], json::Value::array({"A", "B"}));
  EXPECT_EQ(summary["cwd"], nullptr);
  // A non-string argument gives the unsupported summary.
  json::Value numbered = arguments;
  numbered["args"].push_back(1);
  EXPECT_EQ(safety_review_payload(evaluate(numbered), "")["argumentsSummary"]["operation"], "unsupported");
  std::string long_request(1201, 'q');
  EXPECT_EQ(safety_review_payload(evaluation, long_request)["userRequestSummary"], std::string(1200, 'q') + "...(truncated)");
  EXPECT_EQ(safety_review_payload(evaluation, std::string(1200, 'q'))["userRequestSummary"], std::string(1200, 'q'));
}

TEST_F(ReviewedDeletion, TheApprovalHoldsOnlyWhileTheTargetIsUnchanged) {
  json::Value arguments = bash("rm -f -- '" + file.string() + "'");
  SafetyPolicyEvaluation reviewed = evaluate(arguments);
  EXPECT_TRUE(classify_run_command_safety(context, arguments));
  EXPECT_FALSE(is_unreviewed_precise_delete(context, arguments));
  ToolCallContext call{"s", "m", "call-1", CallSupplement{reviewed.action_digest, safety_review_targets_digest(reviewed)}, {}};
  EXPECT_TRUE(matches_approved_precise_delete(context, call, arguments));
  EXPECT_TRUE(revalidate_reviewed_call(context, "s", "m", WorkspaceToolCall{"call-1", "run_command", arguments}, reviewed).ok());
  // A recursive flag or an extra argument is not the approved shape.
  EXPECT_FALSE(matches_approved_precise_delete(context, call, bash("rm -rf -- '" + file.string() + "'")));
  json::Value extra = arguments;
  extra["args"].push_back("x");
  EXPECT_FALSE(matches_approved_precise_delete(context, call, extra));

  outside.write("old.log", "changed content");
  EXPECT_FALSE(matches_approved_precise_delete(context, call, arguments));
  auto revalidated = revalidate_reviewed_call(context, "s", "m", WorkspaceToolCall{"call-1", "run_command", arguments}, reviewed);
  ASSERT_FALSE(revalidated.ok());
  EXPECT_EQ(revalidated.error().message, kRevalidationDigestChanged);
  fs::remove(file);
  revalidated = revalidate_reviewed_call(context, "s", "m", WorkspaceToolCall{"call-1", "run_command", arguments}, reviewed);
  ASSERT_FALSE(revalidated.ok());
  EXPECT_EQ(revalidated.error().message, kRevalidationBlocked);
}

TEST_F(ReviewedDeletion, AFileInsideNeedsNoReview) {
  workspace.write("a.txt", "a");
  json::Value arguments = bash("rm -f -- a.txt");
  EXPECT_TRUE(is_unreviewed_precise_delete(context, arguments));
  EXPECT_FALSE(classify_run_command_safety(context, arguments));
  EXPECT_FALSE(is_unreviewed_precise_delete(context, bash("rm -f -- missing.txt")));
}

TEST(SafetyReviewContract, CountsOnlyExistingOrdinaryFilesOfTheLiteralPath) {
  ResolvedDestructiveTarget file;
  file.requested_path = "a.txt";
  file.lexical_path = "/w/a.txt";
  file.target_kind = "file";
  file.exists = true;
  ResolvedDestructiveTarget link = file;
  link.target_kind = "symlink";
  link.is_symlink = true;
  ResolvedDestructiveTarget missing = file;
  missing.exists = false;
  missing.target_kind = "missing";
  EXPECT_EQ(count_precise_file_targets({file, link, missing}, "a.txt"), 1u);
  EXPECT_EQ(count_precise_file_targets({file, file}, "a.txt"), 2u);
  EXPECT_EQ(count_precise_file_targets({file}, "./a.txt"), 0u);
}

TEST(ProtectedXlsxSources, RefuseCommandsThatWouldLoseTheSource) {
  TempDir workspace;
  workspace.write("Data/Book.xlsx", "x");
  TurnChangeTracker tracker;
  json::Value any_removal = bash("rm -f Data/Book.xlsx");
  EXPECT_FALSE(parse_run_command_arguments(tracker, any_removal).has_value());
  record_protected_xlsx_source(tracker, workspace.path(), json::Value{{"sourcePath", "Data/Book.xlsx"}});
  struct Case {
    json::Value arguments;
    bool refused;
  };
  for (const Case& c : {
           Case{bash("rm -f Data/Book.xlsx"), true},
           Case{json::Value{{"command", "mv"}, {"args", {"Data/Book.xlsx", "old.xlsx"}}}, true},
           Case{json::Value{{"command", "/bin/cp"}, {"args", {"new.xlsx", "Data/Book.xlsx"}}}, true},
           Case{json::Value{{"command", "pwsh"}, {"args", {"-Command", "Move-Item Data/Book.xlsx old.xlsx"}}}, true},
           Case{json::Value{{"command", "python3"}, {"args", {"convert.py", "Data/Book.xlsx"}}}, false},
           Case{bash("rm -f data/book.xlsx"), false},  // another file on a case-sensitive system
       }) {
    auto refusal = parse_run_command_arguments(tracker, c.arguments);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.arguments.dump();
    if (refusal) {
      EXPECT_EQ(*refusal, kProtectedXlsxRefusal);
    }
  }
}

}  // namespace
}  // namespace mirel::agent::command_safety
