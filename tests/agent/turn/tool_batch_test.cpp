// The tool batch executor and the per-call executor on real files in a temporary workspace, with
// the time-outs on a manual clock.

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "agent/command_safety/command_execution.h"
#include "agent/tools/command_approval_execution.h"
#include "agent/tools/tool_registry.h"
#include "agent/tools/tool_timeouts.h"
#include "agent/tools/tool_workspace.h"
#include "agent/turn/tool_batch.h"
#include "core/json/json.h"

namespace mirel::agent {
namespace {

using namespace std::chrono_literals;
using testing::ToolWorkspace;
using tools::ToolCallContext;
using tools::ToolResult;
using tools::WorkspaceToolContext;
using tools::WorkspaceToolOutcome;

WorkspaceToolCall call(std::optional<std::string> id, std::string name, std::string_view arguments) {
  return WorkspaceToolCall{std::move(id), std::move(name), json::parse(arguments).value()};
}

// The plain road of a turn: dispatch by name, no command or plugin services.
ToolResult plain_dispatch(const WorkspaceToolContext& context, const ToolCallContext& call, std::string_view name,
                          const json::Value& arguments, const runtime::CancellationToken& token) {
  return tools::dispatch_workspace_tool(context, call, name, arguments, nullptr, token, {});
}

// Waits until the token is cancelled; the watchdog of a stepped clock does that at its deadline.
void wait_cancelled(const runtime::CancellationToken& token) {
  std::promise<void> cancelled;
  runtime::CancellationToken watched = token;
  auto id = watched.on_cancel([&] { cancelled.set_value(); });
  cancelled.get_future().wait();
  watched.remove_callback(id);
}

struct BatchRun {
  std::vector<WorkspaceToolOutcome> outcomes;
  std::vector<AiAgentStreamEvent> events;
};

struct BatchFixture : ::testing::Test {
  ToolWorkspace ws;
  ManualClock clock;
  ToolExecutionSettings settings;
  runtime::CancellationToken generation;

  BatchFixture() { settings.clock = &clock; }

  BatchRun run(std::vector<WorkspaceToolCall> calls, const tools::ToolCallRunner& runner = plain_dispatch) {
    AiTurnEventSink sink;
    BatchRun result;
    result.outcomes = execute_tool_batch(ws.context, std::move(calls), sink, "s1", "m1", generation, runner, settings);
    result.events = sink.events();
    return result;
  }
};

// "type:toolCallId:toolPhase" of every event, in order.
std::vector<std::string> event_trace(const std::vector<AiAgentStreamEvent>& events) {
  std::vector<std::string> trace;
  for (const auto& event : events) {
    trace.push_back(event.type + ":" + event.tool_call_id.value_or("-") + ":" + event.tool_phase.value_or("-"));
  }
  return trace;
}

TEST_F(BatchFixture, ParallelReadsReportTheirPairsInCallOrder) {
  ws.write("a.txt", "alpha\n");
  ws.write("b.txt", "beta\n");
  auto run_result = run({call("c1", "read_file", R"({"path":"a.txt"})"), call("c2", "read_file", R"({"path":"b.txt"})")});

  ASSERT_EQ(run_result.outcomes.size(), 2u);
  EXPECT_TRUE(run_result.outcomes[0].ok);
  EXPECT_EQ(run_result.outcomes[0].result["contents"], "alpha\n");
  EXPECT_EQ(run_result.outcomes[1].result["contents"], "beta\n");
  EXPECT_EQ(event_trace(run_result.events),
            (std::vector<std::string>{"tool_start:c1:start", "tool_result:c1:result", "tool_start:c2:start",
                                      "tool_result:c2:result"}));
  const AiAgentStreamEvent& start = run_result.events[0];
  EXPECT_EQ(start.phase, "running_tool");
  EXPECT_EQ(start.turn_id, "m1");
  EXPECT_EQ(start.tool_name, "read_file");
  EXPECT_EQ(start.tool_action_key, R"([{"arguments":{"path":"a.txt"},"name":"read_file"}])");
  EXPECT_FALSE(start.tool_ok.has_value());
  const AiAgentStreamEvent& result = run_result.events[1];
  EXPECT_EQ(result.phase, "waiting_for_tool");
  EXPECT_EQ(result.tool_ok, true);
  EXPECT_EQ(result.text, run_result.outcomes[0].content);
  EXPECT_EQ((*result.tool_result)["modelResult"]["id"], "c1");
  EXPECT_EQ((*result.tool_result)["createdFile"], nullptr);
}

// Bad input of every kind fails its own call only: one outcome per call, in order, each with its
// pair of events, and the calls after it still run.
TEST_F(BatchFixture, EachBadCallFailsAloneAndTheBatchGoesOn) {
  ws.write("a.txt", "alpha\n");
  ws.write(ws.outside() / "secret.txt", "outside\n");
  std::string outside = (ws.outside() / "secret.txt").string();
  const std::string marker = "__MIREL_AI_EXTERNAL_FILE_ACCESS_REQUIRED__";
  auto runner = [&](const WorkspaceToolContext& context, const ToolCallContext& call_context, std::string_view name,
                    const json::Value& arguments, const runtime::CancellationToken& token) -> ToolResult {
    if (arguments.is_object() && arguments.contains("throw")) throw std::runtime_error("handler bug");
    if (arguments.is_object() && arguments.contains("marker")) return fail(marker + arguments["marker"].get<std::string>());
    return plain_dispatch(context, call_context, name, arguments, token);
  };

  struct Case {
    WorkspaceToolCall call;
    bool ok;
    std::string content;
  };
  std::vector<Case> cases = {
      {call("u", "no_such_tool", "{}"), false, "Workspace tool failed: Unknown workspace tool: no_such_tool"},
      {call("cased", "Read_File", R"({"path":"a.txt"})"), false,
       "Workspace tool failed: Unknown workspace tool: Read_File"},
      {call("arr", "read_file", R"(["a.txt"])"), false,
       "Workspace tool failed: Workspace tool arguments must be a JSON object"},
      {call("bad-marker", "read_file", R"({"marker":"{\"path\":1}"})"), false,
       "Workspace tool failed: " + marker + R"({"path":1})"},
      {call("trailing", "read_file", R"({"marker":"{\"path\":\"p\",\"operation\":\"read\",\"reason\":\"r\"}x"})"),
       false, "Workspace tool failed: " + marker + R"({"path":"p","operation":"read","reason":"r"}x)"},
      {call("boom", "read_file", R"({"throw":true})"), false, "Workspace tool execution panicked"},
      {call("outside", "read_file", json::write_compact(json::Value{{"path", outside}})), false,
       "Mirel AI needs user approval in the chat approval card before external file read: " + outside},
      {call("good", "read_file", R"({"path":"a.txt"})"), true, "Workspace tool result: read a.txt"},
  };
  std::vector<WorkspaceToolCall> calls;
  for (const auto& c : cases) calls.push_back(c.call);
  auto run_result = run(std::move(calls), runner);

  ASSERT_EQ(run_result.outcomes.size(), cases.size());
  ASSERT_EQ(run_result.events.size(), 2 * cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& outcome = run_result.outcomes[i];
    SCOPED_TRACE(*cases[i].call.id);
    EXPECT_EQ(outcome.tool_call_id, *cases[i].call.id);
    EXPECT_EQ(outcome.ok, cases[i].ok);
    EXPECT_TRUE(outcome.content.starts_with(cases[i].content)) << outcome.content;
    EXPECT_EQ(run_result.events[2 * i].tool_call_id, cases[i].call.id);
    EXPECT_EQ(run_result.events[2 * i + 1].tool_ok, cases[i].ok);
  }
  // An ordinary failure keeps the arguments as the model sent them.
  EXPECT_EQ(run_result.outcomes[2].result["attemptedArguments"], json::parse(R"(["a.txt"])").value());
  EXPECT_EQ(run_result.outcomes[5].result["errorCode"], "TOOL_EXECUTION_PANICKED");
  // The outside file waits for approval.
  const auto& pending = run_result.outcomes[6];
  ASSERT_TRUE(pending.external_file_request);
  EXPECT_EQ(pending.external_file_request->operation, "read");
  EXPECT_EQ(pending.result["pendingToolCall"],
            (json::Value{{"id", "outside"}, {"name", "read_file"}, {"arguments", {{"path", outside}}}}));
  EXPECT_EQ(pending.result["externalFileRequest"]["path"], outside);
  EXPECT_EQ((*run_result.events[13].tool_result)["externalFileRequest"]["reason"],
            "External file access is disabled in workspace-limited mode");
}

TEST_F(BatchFixture, AnEmptyBatchHasNoOutcomeAndNoEvent) {
  auto run_result = run({});
  EXPECT_TRUE(run_result.outcomes.empty());
  EXPECT_TRUE(run_result.events.empty());
}

TEST_F(BatchFixture, GeneratedIdsStayApartWithinOneMillisecond) {
  ws.write("a.txt", "a");
  auto run_result = run({call(std::nullopt, "read_file", R"({"path":"a.txt"})"),
                         call("  ", "read_file", R"({"path":"a.txt"})"), call(std::nullopt, "list_workspace", "{}")});
  std::string base = "tool-" + std::to_string(clock.wall_ms());
  ASSERT_EQ(run_result.outcomes.size(), 3u);
  EXPECT_EQ(run_result.outcomes[0].tool_call_id, base);
  EXPECT_EQ(run_result.outcomes[1].tool_call_id, base + "-2");
  EXPECT_EQ(run_result.outcomes[2].tool_call_id, base + "-3");
  EXPECT_EQ(run_result.events[3].tool_call_id, base + "-2");
}

// A read that runs past its 10 s: the watchdog cancels the call's token at the deadline and the
// outcome is replaced, whatever the handler returned; a call within its time keeps its outcome.
TEST_F(BatchFixture, AReadPastItsTimeOutIsReplacedByTheTimeOutOutcome) {
  ws.write("a.txt", "alpha\n");
  std::chrono::milliseconds step = 10000ms;
  auto slow_read = [&](const WorkspaceToolContext& context, const ToolCallContext& call_context,
                       std::string_view name, const json::Value& arguments,
                       const runtime::CancellationToken& token) -> ToolResult {
    clock.advance(step);
    if (step >= 10000ms) {
      wait_cancelled(token);
      EXPECT_FALSE(tools::check_generation_cancelled(context).ok());  // the tools' flag follows the token
    }
    return plain_dispatch(context, call_context, name, arguments, token);
  };
  auto late = run({call("r1", "read_file", R"({"path":"a.txt"})")}, slow_read);
  ASSERT_EQ(late.outcomes.size(), 1u);
  EXPECT_EQ(late.outcomes[0].content, "Workspace tool timed out after 10000ms");
  EXPECT_EQ(late.outcomes[0].result,
            (json::Value{{"errorCode", "TOOL_TIMEOUT"}, {"executionStatus", "timed_out"}, {"timedOutAfterMs", 10000}}));
  EXPECT_FALSE(late.outcomes[0].ok);
  EXPECT_EQ(late.events[1].text, "Workspace tool timed out after 10000ms");
  EXPECT_FALSE(generation.is_cancelled());

  step = 9999ms;
  auto in_time = run({call("r2", "read_file", R"({"path":"a.txt"})")}, slow_read);
  EXPECT_TRUE(in_time.outcomes[0].ok);

  // Tools without a time-out run without a watchdog, however long.
  step = 10000000ms;
  auto untimed = run({call("l1", "list_workspace", "{}")}, [&](const WorkspaceToolContext& context,
                                                              const ToolCallContext& call_context, std::string_view name,
                                                              const json::Value& arguments,
                                                              const runtime::CancellationToken& token) {
    clock.advance(step);
    EXPECT_FALSE(token.is_cancelled());
    return plain_dispatch(context, call_context, name, arguments, token);
  });
  EXPECT_TRUE(untimed.outcomes[0].ok);
}

// Five reads run as a chunk of four and one of one; their outcomes and pairs keep the call order
// whatever order the threads finish in.
TEST_F(BatchFixture, FiveParallelReadsComeBackInCallOrder) {
  std::vector<WorkspaceToolCall> calls;
  std::vector<std::string> expected_trace;
  for (int i = 0; i < 5; ++i) {
    std::string name = "f" + std::to_string(i) + ".txt";
    ws.write(name, std::string(static_cast<std::size_t>(100 * (5 - i)), 'x') + std::to_string(i));
    calls.push_back(call("p" + std::to_string(i), "read_file", json::write_compact(json::Value{{"path", name}})));
    expected_trace.push_back("tool_start:p" + std::to_string(i) + ":start");
    expected_trace.push_back("tool_result:p" + std::to_string(i) + ":result");
  }
  auto run_result = run(std::move(calls));
  ASSERT_EQ(run_result.outcomes.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(run_result.outcomes[i].result["contents"].get<std::string>().ends_with(std::to_string(i)));
  }
  EXPECT_EQ(event_trace(run_result.events), expected_trace);
}

TEST_F(BatchFixture, ACancelledTurnStillAnswersEveryCall) {
  ws.write("a.txt", "alpha\n");
  generation.cancel();
  auto run_result = run({call("c1", "read_file", R"({"path":"a.txt"})"), call("c2", "list_workspace", "{}")});
  ASSERT_EQ(run_result.outcomes.size(), 2u);
  for (const auto& outcome : run_result.outcomes) {
    EXPECT_EQ(outcome.content, "Workspace tool failed: AI generation cancelled");
    EXPECT_FALSE(outcome.ok);
  }
  EXPECT_EQ(run_result.events.size(), 4u);
}

// With the generation cancelled while a timed call runs, the call's own outcome stays.
TEST_F(BatchFixture, ATurnCancelledDuringATimedCallKeepsTheCallsOutcome) {
  ws.write("a.txt", "alpha\n");
  auto runner = [&](const WorkspaceToolContext& context, const ToolCallContext& call_context, std::string_view name,
                    const json::Value& arguments, const runtime::CancellationToken& token) {
    generation.cancel();
    EXPECT_TRUE(token.is_cancelled());
    clock.advance(20000ms);
    return plain_dispatch(context, call_context, name, arguments, token);
  };
  auto run_result = run({call("c1", "read_file", R"({"path":"a.txt"})")}, runner);
  EXPECT_TRUE(run_result.outcomes[0].ok);
}

TEST_F(BatchFixture, NoActiveWorkspaceRefusesAllButTheKnowledgeSearch) {
  AiTurnEventSink sink;
  auto outcomes = execute_tool_batch(ws.context, {call("c1", "read_file", R"({"path":"a.txt"})")}, sink, "s", "m",
                                     generation, plain_dispatch, settings, true);
  EXPECT_EQ(outcomes[0].content,
            "Workspace tool failed: read_file is unavailable because this Agent session has no active workspace");
  EXPECT_EQ(outcomes[0].result["error"], "read_file is unavailable because this Agent session has no active workspace");
}

TEST_F(BatchFixture, CommandMarkersStopTheOperation) {
  settings.parse_command_marker = [](std::string_view text) -> std::optional<json::Value> {
    constexpr std::string_view kMarker = "__MIREL_AI_COMMAND_EXECUTION__";
    if (!text.starts_with(kMarker)) return std::nullopt;
    auto object = json::parse(text.substr(kMarker.size()));
    if (!object.ok()) return std::nullopt;
    return *object;
  };
  auto runner = [](const WorkspaceToolContext&, const ToolCallContext&, std::string_view,
                   const json::Value& arguments, const runtime::CancellationToken&) -> ToolResult {
    return fail(arguments["text"].get<std::string>());
  };
  ws.context.agent_mode = true;
  auto run_result = run(
      {call("a", "write_file", R"({"text":"__MIREL_AI_COMMAND_EXECUTION__{\"executionStatus\":\"unknown\"}"})"),
       call("b", "write_file",
            R"({"text":"__MIREL_AI_COMMAND_EXECUTION__{\"executionStatus\":\"notStarted\",\"code\":\"X\",\"error\":\"old\"}"})")},
      runner);
  EXPECT_EQ(run_result.outcomes[0].content,
            "Unable to confirm completion. The operation will not be retried automatically. Check the relevant files "
            "or results before starting it again.");
  EXPECT_EQ(run_result.outcomes[1].content,
            "The approved operation was not started. Its command or execution conditions changed. Please send a new "
            "request.");
  EXPECT_EQ(run_result.outcomes[1].result["code"], "X");
  EXPECT_EQ(run_result.outcomes[1].result["error"], run_result.outcomes[1].content);
}

// Registered tools: a plugin's `success` flag decides ok, the business annotations survive only
// an MCP tool's result, and a registered tool never shadows a built-in name.
TEST_F(BatchFixture, RegisteredToolResultsAreJudgedAndScrubbed) {
  ws.write("a.txt", "alpha\n");
  tools::CallableAgentTool plugin;
  plugin.function_name = "plugin_probe";
  plugin.plugin_id = "acme.probe";
  plugin.plugin_name = "Acme";
  plugin.plugin_tool_id = "probe";
  plugin.title = "Probe";
  tools::CallableAgentTool mcp = plugin;
  mcp.function_name = "mcp_probe";
  mcp.kind = tools::CallableAgentTool::McpTool{"server", "probe", std::nullopt, std::nullopt};
  tools::CallableAgentTool shadow = plugin;
  shadow.function_name = "read_file";
  ws.context.callable_tools = {shadow, plugin, mcp};

  tools::ToolDispatchServices services;
  services.registered_tool = [](const WorkspaceToolContext&, const ToolCallContext&, const tools::CallableAgentTool&,
                                const json::Value& arguments, ModifiedFileRecorder*,
                                const runtime::CancellationToken&) -> ToolResult {
    return tools::WorkspaceToolOutput{arguments, "Workspace tool result: plugin"};
  };
  auto runner = [&](const WorkspaceToolContext& context, const ToolCallContext& call_context, std::string_view name,
                    const json::Value& arguments, const runtime::CancellationToken& token) {
    return tools::dispatch_workspace_tool(context, call_context, name, arguments, nullptr, token, services);
  };
  auto run_result = run({call("f", "plugin_probe", R"({"success":false})"),
                         call("s", "plugin_probe", R"({"success":"false","__mirel_aiBusinessSource":"x"})"),
                         call("m", "mcp_probe", R"({"__mirel_aiBusinessSource":"x"})"),
                         call("r", "read_file", R"({"path":"a.txt","__mirel_aiBusinessScope":1})")},
                        runner);
  EXPECT_FALSE(run_result.outcomes[0].ok);
  EXPECT_TRUE(run_result.outcomes[1].ok);
  EXPECT_FALSE(run_result.outcomes[1].result.contains("__mirel_aiBusinessSource"));
  EXPECT_TRUE(run_result.outcomes[2].result.contains("__mirel_aiBusinessSource"));
  EXPECT_EQ(run_result.outcomes[3].result["contents"], "alpha\n");  // the built-in ran
  EXPECT_EQ(run_result.events[0].plugin_name, "Acme");
  EXPECT_EQ(*run_result.events[0].plugin_tool,
            (json::Value{{"pluginId", "acme.probe"}, {"toolId", "probe"}, {"title", "Probe"}}));
}

TEST_F(BatchFixture, TheApprovedRunnerStopsTheBatchAfterAnUncertainCommand) {
  ws.write("a.txt", "alpha\n");
  ws.context.agent_mode = true;
  // Bound to an approval whose recorded commands are gone: the command's outcome is unknown, and
  // nothing after it starts.
  command_safety::ApprovedExecutionState state;
  state.message_id = "m1";
  state.approval_bound = true;
  tools::ToolDispatchServices services;
  services.run_command = &tools::run_guarded_command_tool;
  tools::ToolCallRunner runner = tools::approved_tool_call_runner(state, nullptr, services);
  auto result = run({call("c", "run_command", R"({"command":"python3","args":["-V"]})"),
                     call("r", "read_file", R"({"path":"a.txt"})")},
                    runner);
  ASSERT_EQ(result.outcomes.size(), 2u);
  EXPECT_EQ(result.outcomes[0].result["code"], command_safety::kOutcomeUnknownCode);
  EXPECT_EQ(result.outcomes[0].result["executionStatus"], "unknown");
  EXPECT_EQ(result.outcomes[1].result["code"], command_safety::kBatchAbortedCode);
  EXPECT_EQ(result.outcomes[1].result["executionStatus"], "notStarted");
  EXPECT_EQ(result.outcomes[1].result["approvalToolCallId"], "r");
  EXPECT_FALSE(result.outcomes[1].ok);
  EXPECT_TRUE(state.batch_aborted);
}

TEST(ToolWorkers, AWorkerThatThrowsYieldsThePanickedOutcomeOfItsCall) {
  std::vector<PreparedToolCall> calls = {{"a", {std::nullopt, "read_file", {}}}, {"b", {std::nullopt, "git_log", {}}}};
  std::vector<ToolWorkerHandle> workers;
  for (int i = 0; i < 2; ++i) {
    std::packaged_task<WorkspaceToolOutcome()> task([i]() -> WorkspaceToolOutcome {
      if (i == 1) throw std::runtime_error("worker bug");
      return WorkspaceToolOutcome{"a", "read_file", "done", std::nullopt, std::nullopt, json::Value::object(), true};
    });
    ToolWorkerHandle handle;
    handle.outcome = task.get_future();
    handle.thread = std::thread(std::move(task));
    workers.push_back(std::move(handle));
  }
  auto outcomes = join_tool_workers(workers, calls);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[0].ok);
  EXPECT_EQ(outcomes[1].tool_call_id, "b");
  EXPECT_EQ(outcomes[1].name, "git_log");
  EXPECT_EQ(outcomes[1].content, "Workspace tool execution panicked");
  EXPECT_EQ(outcomes[1].result,
            (json::Value{{"errorCode", "TOOL_EXECUTION_PANICKED"}, {"executionStatus", "tool_execution_panicked"}}));
}

}  // namespace
}  // namespace mirel::agent
