#include "agent/turn/loop_guard.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"

namespace mirel::agent {
namespace {

json::Value parse(std::string_view text) { return json::parse(text).value(); }

tools::WorkspaceToolOutcome result(std::string name, bool ok, std::string_view details = "{}") {
  tools::WorkspaceToolOutcome r;
  r.tool_call_id = "c";
  r.name = std::move(name);
  r.ok = ok;
  r.result = parse(details);
  return r;
}

// One batch answering a recorded request of one call.
std::optional<std::string> run_batch(TurnRuntimeState& state, std::string_view path, bool ok,
                                     std::string_view details = "{}", bool new_file_state = false) {
  auto action = workspace_tools_action({{"id", "write_file", parse(R"({"path":")" + std::string(path) + R"("})")}});
  EXPECT_TRUE(action);
  state.pending_action = *action;
  return assess_workspace_batch(state, {result("write_file", ok, details)}, new_file_state);
}

TEST(LoopGuard, RepeatedPairsStopOnTheThirdBatch) {
  TurnRuntimeState state;
  EXPECT_FALSE(run_batch(state, "a", false));
  EXPECT_FALSE(run_batch(state, "a", false));
  auto stop = run_batch(state, "a", false);
  ASSERT_TRUE(stop);
  EXPECT_EQ(*stop,
            "Agent loop stagnation detected: kind=repeated_action_result; the same completed action/result pair "
            "repeated 3 consecutive batches; actions=write_file");

  TurnRuntimeState interrupted;
  EXPECT_FALSE(run_batch(interrupted, "a", false));
  // A batch without a recorded request and without failures is not completed.
  EXPECT_FALSE(assess_workspace_batch(interrupted, {result("write_file", true)}, false));
  EXPECT_FALSE(run_batch(interrupted, "a", false));
}

TEST(LoopGuard, AlternatingPairsStopOnTheSixthBatch) {
  TurnRuntimeState state;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(run_batch(state, i % 2 ? "b" : "a", false, "{}", true)) << i;
  auto stop = run_batch(state, "b", false, "{}", true);
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->starts_with("Agent loop stagnation detected: kind=alternating_action_result; two completed "
                                "action/result pairs alternated without change for 3 cycles (6 batches); actions="));
}

TEST(LoopGuard, TwelveBatchesWithoutProgressStop) {
  TurnRuntimeState state;
  for (int i = 0; i < 11; ++i) {
    EXPECT_FALSE(run_batch(state, "f" + std::to_string(i), true)) << i;
    if (i == 5) {
      // Waiting for an approval is neutral: the count neither grows nor resets.
      tools::WorkspaceToolOutcome waiting = result("read_file", false);
      waiting.external_file_request = AiExternalFileAccessRequest{"/etc/x", "read", "r", {}, {}, {}};
      EXPECT_FALSE(assess_workspace_batch(state, {waiting}, false));
    }
  }
  EXPECT_EQ(state.no_progress_count, 11u);
  auto stop = run_batch(state, "last", true);
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->starts_with("Agent loop stagnation detected: kind=consecutive_no_progress; 12 consecutive"));
  EXPECT_TRUE(stop->ends_with("; last_actions=write_file"));

  TurnRuntimeState reset;
  for (int i = 0; i < 11; ++i) run_batch(reset, "f" + std::to_string(i), true);
  EXPECT_FALSE(run_batch(reset, "x", true, "{}", true));
  EXPECT_EQ(reset.no_progress_count, 0u);
}

TEST(LoopGuard, EvidenceAndPlanProgress) {
  TurnRuntimeState state;
  auto batch = [&](tools::WorkspaceToolOutcome r) {
    assess_workspace_batch(state, {std::move(r)}, false);
    return state.no_progress_count;
  };
  EXPECT_EQ(batch(result("read_file", true, R"({"text":"a"})")), 0u);
  EXPECT_EQ(batch(result("read_file", true, R"({"text":"a"})")), 1u);
  EXPECT_EQ(batch(result("read_file", true, R"({"text":"b"})")), 0u);
  EXPECT_EQ(batch(result("write_file", true)), 1u);
  EXPECT_EQ(batch(result("mcp_tool", true, R"({"pluginId":"p","v":1})")), 0u);

  EXPECT_EQ(batch(result("update_plan", true, R"({"items":[{"step":"a","status":"pending"},{"step":"b","status":"pending"}]})")), 0u);
  EXPECT_EQ(batch(result("update_plan", true, R"({"items":[{"step":"a","status":"pending"},{"step":"b","status":"pending"}]})")), 1u);
  EXPECT_EQ(batch(result("update_plan", true, R"({"items":[{"step":" a ","status":"Completed"}]})")), 0u);
  EXPECT_EQ(batch(result("update_plan", true, R"({"items":[{"step":"a","status":"pending"}]})")), 1u);
  EXPECT_EQ(state.plan_steps.at("a"), 2);

  EXPECT_EQ(batch(result("run_command", true, R"({"success":true})")), 0u);
  EXPECT_EQ(batch(result("run_command", true, R"({"success":true,"timedOut":true})")), 1u);

  TurnRuntimeState fresh;
  std::string first;
  for (int i = 0; i < 129; ++i) {
    std::string fp = std::string(63, '0') + static_cast<char>('a' + i % 26) + std::to_string(i);
    if (i == 0) first = fp;
    EXPECT_TRUE(note_new_evidence(fresh, fp));
  }
  EXPECT_TRUE(note_new_evidence(fresh, first));
}

TEST(LoopGuard, SubstantiveSuccess) {
  struct Case {
    const char* name;
    bool ok;
    const char* details;
    bool substantive;
  };
  const Case cases[] = {{"read_file", false, "{}", false},
                        {"read_file", true, R"({"skippedDuplicate":true})", false},
                        {"read_many", true, R"({"files":[{"ok":false},{"ok":true}]})", true},
                        {"read_many", true, R"({"files":[{"ok":false}]})", false},
                        {"run_command", true, R"({"success":true,"timedOut":"no"})", true},
                        {"run_command", true, R"({"success":"true"})", false},
                        {"get_diagnostics", true, R"({"available":true})", true},
                        {"get_diagnostics", true, "{}", false},
                        {"write_file", true, "{}", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_substantive_success(result(c.name, c.ok, c.details)), c.substantive) << c.name << " " << c.details;
  }
  EXPECT_EQ(tool_label("plugin:ÿ-tool.v2_x"), "plugin-tool.v2_x");
  EXPECT_EQ(tool_label("!!!"), "unknown");
  EXPECT_EQ(tool_label(std::string(60, 'a')).size(), 48u);
}

TEST(LoopGuard, SubagentBatchesAndFeedback) {
  TurnRuntimeState state;
  auto stop = check_subagent_batch(state, {});
  EXPECT_FALSE(stop);
  EXPECT_EQ(last_action_labels(state), "runtime_outcome");
  for (int i = 0; i < 10; ++i) check_subagent_batch(state, {});
  stop = check_subagent_batch(state, {});
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->ends_with("last_actions=runtime_outcome"));

  TurnRuntimeState other;
  EXPECT_FALSE(check_subagent_batch(other, {{"t1", "scan", std::nullopt, true, "found"}}));
  EXPECT_TRUE(other.prior_subagent_result);
  ASSERT_EQ(other.trajectory.size(), 1u);
  EXPECT_EQ(std::get<SubagentExchange>(other.trajectory[0]).arguments,
            parse(R"({"type":"runtime-recovered-subagent-result"})"));

  TurnRuntimeState feedback;
  EXPECT_EQ(record_loop_feedback(feedback, parse(R"({"a":1})")).error().message,
            "Agent runtime trajectory invariant violated: workspace loop feedback has no completed tool result");
  WorkspaceToolExchange exchange;
  exchange.results.push_back(json::Value::object());
  feedback.trajectory.emplace_back(exchange);
  // The pretty text of {"k": "xxx…"} is 13 characters plus the string.
  EXPECT_TRUE(record_loop_feedback(feedback, parse(R"({"k":")" + std::string(3987, 'x') + R"("})")));
  EXPECT_TRUE(record_loop_feedback(feedback, parse(R"({"k":")" + std::string(3988, 'x') + R"("})")));
  const auto& notes = std::get<WorkspaceToolExchange>(feedback.trajectory[0]).loop_feedback;
  EXPECT_EQ(notes[0].size(), 4000u);
  EXPECT_TRUE(notes[1].ends_with("\n...(truncated)"));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(record_loop_feedback(feedback, json::Value(i)));
  EXPECT_EQ(notes.size(), 16u);
}

}  // namespace
}  // namespace mirel::agent
