// Runs run_command through the real mirel_tool_call program: approvals, grants and the object the
// model receives for a failed call.

#include <gtest/gtest.h>

#include "agent/tools/tool_workspace.h"
#include "core/json/json.h"
#include "support/program_run.h"

namespace mirel {
namespace {

json::Value tool_call(const testing::ToolWorkspace& ws, std::vector<std::string> flags, const std::string& arguments) {
  flags.insert(flags.begin(), {"--agent", "--workspace", ws.root().string()});
  flags.push_back("run_command");
  flags.push_back(arguments);
  auto run = testing::run_program(std::string(MIREL_BINARY_DIR) + "/tools/mirel_tool_call", flags, "", {});
  auto answer = json::parse(run.out);
  EXPECT_TRUE(answer.ok()) << run.out << run.err;
  return answer.ok() ? *answer : json::Value();
}

TEST(MirelToolCallCommand, AStrictApprovalKeyGrantedRunsTheCommand) {
  testing::ToolWorkspace ws;
  const std::string call = R"J({"command":"python3","args":["-c","print(7)"]})J";
  json::Value asked = tool_call(ws, {"--mode", "strictApproval"}, call);
  ASSERT_TRUE(asked.contains("request")) << asked.dump();
  const std::string key = asked["request"]["approvalKey"].get<std::string>();
  EXPECT_TRUE(key.starts_with("command:v2:"));
  EXPECT_EQ(asked["request"]["path"], "command:python3 -c print(7) (cwd=.)");
  EXPECT_EQ(asked["modelResult"]["externalFileRequest"]["approvalKey"], key);
  EXPECT_FALSE(asked["modelResult"].contains("correction"));

  json::Value ran = tool_call(ws, {"--mode", "strictApproval", "--grant", key}, call);
  EXPECT_EQ(ran["result"]["stdout"], "7\n") << ran.dump();
  json::Value other = tool_call(ws, {"--mode", "strictApproval", "--grant", key}, R"({"command":"python3","args":["-V"]})");
  EXPECT_TRUE(other["error"].get<std::string>().starts_with("__MIREL_AI_COMMAND_EXECUTION__")) << other.dump();
}

TEST(MirelToolCallCommand, AFailedCallShowsTheModelItsCorrection) {
  testing::ToolWorkspace ws;
  json::Value refused = tool_call(ws, {}, R"({"command":"rm","args":["-rf","x"]})");
  EXPECT_EQ(refused["error"], "run_command command is not approved: rm");
  EXPECT_EQ(refused["modelResult"]["ok"], false);
  EXPECT_EQ(refused["modelResult"]["correction"]["kind"], "run_command_allowlist");
}

}  // namespace
}  // namespace mirel
