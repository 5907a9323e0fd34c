// The batch form of the real mirel_tool_call program in a temporary workspace.

#include <gtest/gtest.h>

#include <sstream>

#include "agent/tools/tool_workspace.h"
#include "core/json/json.h"
#include "support/program_run.h"

namespace mirel {
namespace {

using testing::ToolWorkspace;

struct BatchLines {
  std::vector<json::Value> events;
  std::vector<json::Value> outcomes;
  std::vector<json::Value> model_results;
};

BatchLines run_batch(const ToolWorkspace& ws, std::vector<std::string> flags, const std::string& calls) {
  std::vector<std::string> args = {"--workspace", ws.root().string(), "--batch"};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back(calls);
  auto run = testing::run_program(std::string(MIREL_BINARY_DIR) + "/tools/mirel_tool_call", args, "", {});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  BatchLines lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    auto value = json::parse(line);
    EXPECT_TRUE(value.ok()) << line;
    if (!value.ok()) continue;
    if (value->contains("event")) lines.events.push_back((*value)["event"]);
    else {
      lines.outcomes.push_back((*value)["outcome"]);
      lines.model_results.push_back((*value)["modelResult"]);
    }
  }
  return lines;
}

TEST(MirelToolCallBatch, TwoReadsGiveTheirPairsInCallOrder) {
  ToolWorkspace ws;
  ws.write("a.txt", "alpha\n");
  ws.write("b.txt", "beta\n");
  auto lines = run_batch(ws, {}, R"([{"id":"c1","name":"read_file","arguments":{"path":"a.txt"}},
                                    {"id":"c2","name":"read_file","arguments":{"path":"b.txt"}}])");
  ASSERT_EQ(lines.events.size(), 4u);
  std::vector<std::string> trace;
  for (const auto& event : lines.events) trace.push_back(event["type"].get<std::string>() + ":" +
                                                         event["toolCallId"].get<std::string>());
  EXPECT_EQ(trace, (std::vector<std::string>{"tool_start:c1", "tool_result:c1", "tool_start:c2", "tool_result:c2"}));
  ASSERT_EQ(lines.outcomes.size(), 2u);
  EXPECT_EQ(lines.outcomes[1]["result"]["contents"], "beta\n");
  EXPECT_EQ(lines.outcomes[1]["ok"], true);
}

TEST(MirelToolCallBatch, TimeOutUnknownToolAndOutsideFile) {
  ToolWorkspace ws;
  ws.write("a.txt", "alpha\n");
  std::string outside = ws.write(ws.outside() / "x.txt", "x").string();

  auto late = run_batch(ws, {"--advance-clock-ms", "10000"},
                        R"([{"id":"r","name":"read_file","arguments":{"path":"a.txt"}}])");
  ASSERT_EQ(late.outcomes.size(), 1u);
  EXPECT_EQ(late.outcomes[0]["content"], "Workspace tool timed out after 10000ms");
  EXPECT_EQ(late.outcomes[0]["result"]["errorCode"], "TOOL_TIMEOUT");

  auto mixed = run_batch(ws, {}, R"([{"id":"u","name":"frobnicate","arguments":{}},
      {"id":"o","name":"read_file","arguments":{"path":")" + outside + R"("}}])");
  ASSERT_EQ(mixed.outcomes.size(), 2u);
  EXPECT_EQ(mixed.outcomes[0]["content"], "Workspace tool failed: Unknown workspace tool: frobnicate");
  const json::Value& pending = mixed.outcomes[1];
  EXPECT_EQ(pending["ok"], false);
  EXPECT_EQ(pending["externalFileRequest"]["path"], outside);
  EXPECT_EQ(pending["result"]["pendingToolCall"]["id"], "o");
  EXPECT_EQ(pending["result"]["externalFileRequest"]["operation"], "read");
  EXPECT_EQ(mixed.events[3]["toolResult"]["externalFileRequest"]["path"], outside);
}

TEST(MirelToolCallBatch, RunCommandRunsAsksForApprovalAndCorrectsAFailedCall) {
  ToolWorkspace ws;
  const std::string calls = R"J([{"id":"py","name":"run_command","arguments":{"command":"python3","args":["-c","print(6*7)"]}},
      {"id":"rm","name":"run_command","arguments":{"command":"rm","args":["-rf","x"]}}])J";

  auto ran = run_batch(ws, {"--agent"}, calls);
  ASSERT_EQ(ran.outcomes.size(), 2u);
  EXPECT_EQ(ran.outcomes[0]["ok"], true) << ran.outcomes[0].dump();
  EXPECT_EQ(ran.outcomes[0]["result"]["stdout"], "42\n");
  EXPECT_EQ(ran.outcomes[1]["ok"], false);
  EXPECT_EQ(ran.outcomes[1]["content"], "Workspace tool failed: run_command command is not approved: rm");
  EXPECT_EQ(ran.model_results[1]["ok"], false);
  EXPECT_EQ(ran.model_results[1]["correction"]["kind"], "run_command_allowlist");
  EXPECT_FALSE(ran.model_results[0].contains("correction"));

  auto asked = run_batch(ws, {"--agent", "--mode", "strictApproval"}, calls);
  ASSERT_EQ(asked.outcomes.size(), 2u);
  const json::Value& pending = asked.outcomes[0];
  EXPECT_EQ(pending["ok"], false);
  EXPECT_EQ(pending["result"]["pendingToolCall"]["id"], "py");
  EXPECT_EQ(pending["result"]["pendingToolCall"]["name"], "run_command");
  EXPECT_TRUE(pending["externalFileRequest"]["approvalKey"].get<std::string>().starts_with("command:v2:"))
      << pending.dump();
  EXPECT_FALSE(asked.outcomes[0]["result"].contains("stdout"));
}

}  // namespace
}  // namespace mirel
