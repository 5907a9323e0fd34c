#include "agent/turn/tool_failure_budget.h"

#include <gtest/gtest.h>

#include "agent/tools/image_evidence_fixtures.h"
#include "base/hex.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

json::Value parse(std::string_view text) { return json::parse(text).value(); }

RuntimeToolResult result(std::string name, bool ok, json::Value details, std::string content = "") {
  RuntimeToolResult r;
  r.tool_call_id = "c-" + name;
  r.name = std::move(name);
  r.content = std::move(content);
  r.ok = ok;
  r.result = std::move(details);
  return r;
}

// Stands in for the plugin result reader: a business failure report with the
// program's scope member gives "business:" and the scope's compact JSON.
std::optional<std::string> read_scope(const json::Value& details) {
  if (!details.is_object() || !details.contains("__mirel_aiBusinessScope")) return std::nullopt;
  auto content = details.find("structuredContent");
  if (content == details.end() || !content->is_object()) return std::nullopt;
  auto report = content->find("businessFailure");
  if (report == content->end() || !report->is_object()) return std::nullopt;
  return "business:" + json::write_compact(details["__mirel_aiBusinessScope"]);
}

std::vector<std::string> feedback_kinds(const TurnRuntimeState& state) {
  std::vector<std::string> kinds;
  for (const auto& item : state.trajectory) {
    if (const auto* round = std::get_if<WorkspaceToolExchange>(&item)) {
      for (const auto& note : round->loop_feedback) kinds.push_back(parse(note)["kind"].get<std::string>());
    }
  }
  return kinds;
}

const char kCorrectableStop[] =
    "Agent loop stagnation detected: kind=repeated_correctable_failure; The model repeatedly returned workspace tool "
    "calls that failed with the same correctable argument or schema error. Mirel AI stopped the tool loop to avoid "
    "repeating failed actions. Tool `write_file` failed 3 times with the same arguments.";

RuntimeToolResult failed_write(std::string_view path) {
  return result("write_file", false,
                json::Value{{"error", "content must be a string"}, {"attemptedArguments", {{"path", path}}}},
                "Workspace tool failed: content must be a string");
}

TEST(ToolFailureBudget, CorrectableFailuresStopOnTheThirdRepeat) {
  RuntimeToolResult success = result("list_workspace", true, json::Value{{"entries", {"a.c"}}});
  // The same error each time; "attempt" only keeps the loop guard from seeing one repeated pair.
  auto not_retryable = [](int attempt) {
    return result("run_command", false,
                  json::Value{{"error", "run_command refused: protected xlsx source"}, {"attempt", attempt}},
                  "Workspace tool failed: run_command refused: protected xlsx source");
  };
  struct Case {
    const char* name;
    std::vector<std::vector<RuntimeToolResult>> batches;
    std::optional<std::string> last_stop;  // the other batches go on
  };
  std::vector<Case> cases = {
      {"same failure three times", {{failed_write("a")}, {failed_write("a")}, {failed_write("a")}}, kCorrectableStop},
      {"twice in one batch counts once", {{failed_write("a"), failed_write("a")}, {failed_write("a")}}, std::nullopt},
      {"a success in between resets",
       {{failed_write("a")}, {failed_write("a")}, {success}, {failed_write("a")}, {failed_write("a")}},
       std::nullopt},
      {"other arguments are another failure",
       {{failed_write("a")}, {failed_write("b")}, {failed_write("a")}, {failed_write("b")}},
       std::nullopt},
      {"not retryable is never counted", {{not_retryable(1)}, {not_retryable(2)}, {not_retryable(3)}}, std::nullopt},
      {"the first of two exhausted failures stops",
       {{failed_write("a"), failed_write("b")}, {failed_write("a"), failed_write("b")},
        {failed_write("a"), failed_write("b")}},
       kCorrectableStop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TurnRuntimeState state;
    std::optional<std::string> stop;
    for (std::size_t i = 0; i < c.batches.size(); ++i) {
      stop = check_loop_guard_and_failure_budget(state, c.batches[i], false, read_scope);
      if (i + 1 < c.batches.size()) {
        ASSERT_FALSE(stop) << "batch " << i << ": " << *stop;
      }
    }
    EXPECT_EQ(stop, c.last_stop);
    if (c.last_stop) {
      EXPECT_EQ(feedback_kinds(state), std::vector<std::string>{"repeated_correctable_workspace_tool_failure"});
    }
  }

  // The second exhausted failure is not counted in the stopping batch.
  TurnRuntimeState state;
  for (int i = 0; i < 3; ++i) {
    check_loop_guard_and_failure_budget(state, {failed_write("a"), failed_write("b")}, false, read_scope);
  }
  std::vector<std::uint64_t> counts;
  for (const auto& [signature, count] : state.correctable_failure_counts) counts.push_back(count);
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{3, 2}));
  EXPECT_TRUE(state.retryable_failure);
}

TEST(ToolFailureBudget, TruncatedReadsGetFeedbackOncePerPath) {
  auto read = [](bool ok, json::Value path) {
    return result("read_file", ok, json::Value{{"truncated", true}, {"path", path}, {"originalChars", 90000}});
  };
  TurnRuntimeState state;
  EXPECT_FALSE(check_loop_guard_and_failure_budget(state, {read(true, "a.c"), read(true, "a.c")}, false, read_scope));
  EXPECT_FALSE(check_loop_guard_and_failure_budget(state, {read(true, "a.c"), read(false, "b.c"), read(true, 7)}, false,
                                                   read_scope));
  EXPECT_EQ(feedback_kinds(state), std::vector<std::string>{"repeated_truncated_read"});
  EXPECT_EQ(state.truncated_read_counts, (std::map<std::string, std::uint64_t>{{"a.c", 3}}));
  const auto& note = std::get<WorkspaceToolExchange>(state.trajectory.front()).loop_feedback.front();
  EXPECT_EQ(parse(note)["count"], 2);
  EXPECT_EQ(parse(note)["originalChars"], 90000);
}

// A plugin scope window on an MCP tool of a native window session.
struct PluginTarget {
  Sha256Digest digest = sha256("frame");
  std::vector<tools::CallableAgentTool> tools;
  json::Value source;
  json::Value scope;

  PluginTarget() {
    tools::CallableAgentTool tool;
    tool.function_name = "plugin_scope_export";
    tool.plugin_id = "scope";
    tool.kind = tools::CallableAgentTool::McpTool{"srv", "export", "sess-1", 5};
    tools.push_back(tool);
    tool.function_name = "plugin_scope_task";
    tool.kind = tools::CallableAgentTool::PluginTask{};
    tools.push_back(tool);
    std::string_view bytes(reinterpret_cast<const char*>(digest.data()), digest.size());
    source = json::Value{{"pluginId", "scope"},
                         {"serverId", "srv"},
                         {"nativeSessionId", "sess-1"},
                         {"generation", 5},
                         {"resource", json::Value::array({7, hex_encode(bytes)})}};
    scope = json::Value{{"targetId", "scope-1"}, {"dataEpoch", "epoch-7"}, {"family", "curve"}, {"source", source}};
  }

  ResourceContextReader context(std::uint64_t number) const {
    return [this, number](std::string_view key) -> std::optional<NativeResourceContext> {
      if (key != "sess-1") return std::nullopt;
      return NativeResourceContext{number, digest};
    };
  }

  // A failed export; `attempt` changes the coordinates the model tried.
  RuntimeToolResult failure(int attempt, std::string tool = "plugin_scope_export") const {
    json::Value details{{"success", false},
                        {"error", "window has no samples in range"},
                        {"attempt", attempt},
                        {"structuredContent", {{"businessFailure", {{"code", "NO_SAMPLES"}}}}},
                        {"__mirel_aiBusinessScope", scope},
                        {"__mirel_aiBusinessSource", source}};
    return result(std::move(tool), false, std::move(details), "window has no samples in range");
  }

  WorkspaceToolCall call(std::string name = "plugin_scope_export", std::string window = "scope-1") const {
    return {"call-9", std::move(name), json::Value{{"windowId", window}, {"expectedDataEpoch", "epoch-7"}}};
  }
};

TEST(ToolFailureBudget, RepeatedBusinessFailureIsSuppressedThenStops) {
  PluginTarget target;
  TurnRuntimeState state;
  // Round 1 has no feedback; rounds 2 and 3 each get one; the same key twice in a round counts once.
  EXPECT_FALSE(check_loop_guard_and_failure_budget(state, {target.failure(1), target.failure(2)}, false, read_scope));
  EXPECT_TRUE(feedback_kinds(state).empty());
  EXPECT_FALSE(check_loop_guard_and_failure_budget(state, {target.failure(3)}, false, read_scope));
  EXPECT_EQ(state.business_failure_budget.begin()->second.rounds, 2u);
  EXPECT_TRUE(suppress_exhausted_plugin_calls(state.business_failure_budget, target.tools, {target.call()},
                                              target.context(7))
                  .suppressed.empty());
  EXPECT_FALSE(check_loop_guard_and_failure_budget(state, {target.failure(4)}, false, read_scope));
  EXPECT_EQ(feedback_kinds(state),
            (std::vector<std::string>{"plugin_business_failure_budget", "plugin_business_failure_budget"}));
  const auto& note = std::get<WorkspaceToolExchange>(state.trajectory.back()).loop_feedback.back();
  EXPECT_EQ(parse(note), parse(R"({"family":"curve","instruction":"The same target failed across model rounds despite )"
                               R"(changing coordinates. Use the structured recovery strategy. After three failed rounds )"
                               R"(this tool/target is suppressed; use a different supported operation or report the )"
                               R"(unmet requirement. A status query alone is not recovery.","kind":)"
                               R"("plugin_business_failure_budget","rounds":3,"targetId":"scope-1",)"
                               R"("tool":"plugin_scope_export"})"));

  // Before round 4 runs, only the call on the exhausted target is held back.
  struct Case {
    const char* name;
    WorkspaceToolCall call;
    std::uint64_t resource_number;
    bool suppressed;
  };
  std::vector<Case> cases = {
      {"same target", target.call(), 7, true},
      {"another window", target.call("plugin_scope_export", "scope-2"), 7, false},
      {"not an MCP tool", target.call("plugin_scope_task"), 7, false},
      {"the window shows another resource", target.call(), 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto held = suppress_exhausted_plugin_calls(state.business_failure_budget, target.tools, {c.call},
                                                target.context(c.resource_number));
    EXPECT_EQ(held.suppressed.size(), c.suppressed ? 1u : 0u);
    EXPECT_EQ(held.to_run.size(), c.suppressed ? 0u : 1u);
  }
  auto unreadable = suppress_exhausted_plugin_calls(state.business_failure_budget, target.tools, {target.call()},
                                                    [](std::string_view) { return std::nullopt; });
  EXPECT_TRUE(unreadable.suppressed.empty());

  auto held = suppress_exhausted_plugin_calls(state.business_failure_budget, target.tools, {target.call()},
                                              target.context(7));
  ASSERT_EQ(held.suppressed.size(), 1u);
  const RuntimeToolResult& stand_in = held.suppressed.front();
  EXPECT_EQ(stand_in.tool_call_id, "call-9");
  EXPECT_EQ(stand_in.content, kPluginFailureBudgetExhausted);
  EXPECT_EQ(stand_in.content.size(), 124u);
  EXPECT_FALSE(stand_in.ok);
  EXPECT_EQ(stand_in.result["suppressed"], true);
  EXPECT_EQ(stand_in.result["input"], target.call().arguments);

  // The stand-in carries the stored failure, so the fourth round stops the turn.
  auto stop = check_loop_guard_and_failure_budget(state, held.suppressed, false, read_scope);
  EXPECT_EQ(stop, "Agent loop stagnation detected: kind=repeated_correctable_failure; PLUGIN_FAILURE_BUDGET_EXHAUSTED: "
                  "tool `plugin_scope_export` repeated the same target business failure across 4 model rounds; "
                  "report the unmet requirement.");
}

TEST(ToolFailureBudget, FullCoverageEvidenceForgetsTheTargetFailures) {
  PluginTarget target;
  std::string png = testing::make_png(4, 3);
  auto recovery = [&](std::string_view coverage, json::Value source) {
    json::Value evidence = testing::evidence_for(png, 4, 3);
    evidence["coverage"] = coverage;
    return result("plugin_scope_export", true,
                  json::Value{{"structuredContent", json::Value::array({{{"rows", 3}}, {{"imageEvidence", evidence}}})},
                              {"__mirel_aiBusinessSource", std::move(source)}});
  };
  json::Value other_source = target.source;
  other_source["serverId"] = "srv-2";
  struct Case {
    const char* name;
    RuntimeToolResult recovery;
    bool forgotten;
  };
  std::vector<Case> cases = {
      {"full coverage", recovery("full", target.source), true},
      {"partial coverage", recovery("partial", target.source), false},
      {"another source", recovery("full", other_source), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TurnRuntimeState state;
    for (int round = 1; round <= 2; ++round) {
      check_loop_guard_and_failure_budget(state, {target.failure(round)}, false, read_scope);
    }
    ASSERT_EQ(state.business_failure_budget.size(), 1u);
    EXPECT_FALSE(check_loop_guard_and_failure_budget(state, {c.recovery}, false, read_scope));
    EXPECT_EQ(state.business_failure_budget.empty(), c.forgotten);
  }
}

TEST(ToolFailureBudget, ForgettingMatchesSourceTargetAndEpoch) {
  auto entry = [](std::string_view scope) {
    BusinessFailureEntry e;
    e.business_scope = parse(scope);
    e.rounds = 2;
    return e;
  };
  BusinessFailureBudget budget{
      {"epoch-1", entry(R"({"source":{"pluginId":"p"},"targetId":"w","dataEpoch":"1"})")},
      {"epoch-2", entry(R"({"source":{"pluginId":"p"},"targetId":"w","dataEpoch":"2"})")},
      {"numeric target", entry(R"({"source":{"pluginId":"p"},"targetId":1,"dataEpoch":"1"})")},
      {"no source", entry(R"({"targetId":"w","dataEpoch":"1"})")},
  };
  forget_target_failures(budget, parse(R"({"pluginId":"p"})"), "w", "1");
  std::vector<std::string> left;
  for (const auto& [key, e] : budget) left.push_back(key);
  EXPECT_EQ(left, (std::vector<std::string>{"epoch-2", "no source", "numeric target"}));
  forget_target_failures(budget, nullptr, "w", "1");
  EXPECT_FALSE(budget.contains("no source"));
  EXPECT_EQ(budget.size(), 2u);
}

}  // namespace
}  // namespace mirel::agent
