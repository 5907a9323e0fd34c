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
    else lines.outcomes.push_back((*value)["outcome"]);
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

}  // namespace
}  // namespace mirel
