#include "agent/provider/request_payloads/native_envelopes.h"

#include <gtest/gtest.h>

namespace mirel::provider {
namespace {

TEST(SubagentTaskNormalization, TrimsBoundsAndDefaults) {
  struct Case {
    NativeSubagentTaskRequest task;
    std::size_t n;
    SubagentTask expected;
  };
  const std::string long_prompt(9000, 'p');
  const std::vector<Case> cases = {
      {{std::nullopt, std::nullopt, std::nullopt, " look "}, 3, {"subagent-3", "Subagent 3", std::nullopt, "look"}},
      {{"任务 #7", "  Scan  ", "   ", "x"}, 1, {"7", "Scan", std::nullopt, "x"}},
      {{"###", "", " reviewer ", "x"}, 2, {"subagent-2", "Subagent 2", "reviewer", "x"}},
      {{std::string(70, 'a') + "-_", std::string(90, 'n'), std::string(130, 'r'), long_prompt}, 1,
       {std::string(64, 'a'), std::string(80, 'n'), std::string(120, 'r'), std::string(8000, 'p')}},
      {{std::nullopt, "名字很长的任务", std::nullopt, "\u3000提示\u3000"}, 4, {"subagent-4", "名字很长的任务", std::nullopt, "提示"}},
  };
  for (const auto& c : cases) {
    auto task = normalize_subagent_task(c.task, c.n);
    ASSERT_TRUE(task.ok()) << task.error().message;
    EXPECT_EQ(*task, c.expected) << c.task.prompt.substr(0, 20);
  }
}

TEST(SubagentTaskNormalization, BlankPromptStopsTheBatch) {
  std::vector<NativeSubagentTaskRequest> tasks = {{std::nullopt, std::nullopt, std::nullopt, "   "},
                                                  {std::nullopt, std::nullopt, std::nullopt, ""}};
  auto result = validate_subagent_task_requests(tasks);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Subagent task 1 prompt cannot be empty");
  tasks[0].prompt = "ok";
  result = validate_subagent_task_requests(tasks);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Subagent task 2 prompt cannot be empty");
}

}  // namespace
}  // namespace mirel::provider
