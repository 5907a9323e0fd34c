#include "agent/provider/request_payloads/native_envelopes.h"

#include <gtest/gtest.h>

#include <set>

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

namespace mirel::provider {
namespace {

using json = mirel::json::Value;

std::string error_of(const Status& status) { return status.ok() ? "ok" : status.error().message; }

TEST(NativeActionEnvelope, UserChoice) {
  const json good = json::parse(R"({"question":"  Which?  ","options":[{"id":" a ","label":"A","description":"  "},
      {"id":"b","label":"B","description":null}],"recommendedOptionId":" a"})");
  NativeActions actions;
  ASSERT_EQ(error_of(validate_native_action_envelope(std::nullopt, "request_user_choice", good, actions)), "ok");
  ASSERT_EQ(actions.user_choices.size(), 1u);
  const auto& request = actions.user_choices[0];
  EXPECT_EQ(request.question, "Which?");
  EXPECT_EQ(request.options[0].id, "a");
  EXPECT_FALSE(request.options[0].description);
  EXPECT_EQ(request.recommended_option_id, "a");
  EXPECT_TRUE(request.tool_call_id.starts_with("mirel_ai_choice_"));
  EXPECT_EQ(request.tool_call_id.size(), 16u + 16u);

  const json array_form = json::parse(R"(["Which?",[["a","A",null],["b","B",null]],"a"])");
  EXPECT_EQ(error_of(validate_native_action_envelope("c1", "request_user_choice", array_form, actions)),
            "Provider native user choice tool `request_user_choice` arguments do not match Mirel AI schema: "
            "arguments must be a JSON object");
  EXPECT_TRUE(read_native_user_choice_envelope(array_form).ok());

  struct Case {
    const char* arguments;
    const char* error;
  };
  const Case cases[] = {
      {R"({"question":"q","options":[],"recommendedOptionId":"a","extra":1})",
       "Provider native user choice arguments are not valid: unknown field `extra`, expected one of `question`, "
       "`options`, `recommendedOptionId`"},
      {R"({"question":"q","options":[],"recommendedOptionId":null})",
       "Provider native user choice arguments are not valid: invalid type: null, expected a string"},
      {R"({"question":"q","options":[]})", "Provider native user choice arguments are not valid: missing field `recommendedOptionId`"},
      {R"({"question":"   ","options":[],"recommendedOptionId":"a"})", "Provider native user choice question cannot be empty"},
      {R"({"question":"q","options":[{"id":"a","label":"A"}],"recommendedOptionId":"a"})",
       "Provider native user choice requires 2 to 4 options"},
      {R"({"question":"q","options":[{"id":"a b","label":"A"},{"id":"b","label":"B"}],"recommendedOptionId":"a"})",
       "User choice option 1 id must use only ASCII letters, numbers, hyphens, or underscores"},
      {R"({"question":"q","options":[{"id":"é","label":"A"},{"id":"b","label":"B"}],"recommendedOptionId":"a"})",
       "User choice option 1 id must use only ASCII letters, numbers, hyphens, or underscores"},
      {R"({"question":"q","options":[{"id":"a","label":"A"},{"id":"a ","label":" "}],"recommendedOptionId":"a"})",
       "User choice option id `a` is duplicated"},
      {R"({"question":"q","options":[{"id":"a","label":"A"},{"id":"A","label":" "}],"recommendedOptionId":"a"})",
       "User choice option 2 label cannot be empty"},
      {R"({"question":"q","options":[{"id":"a","label":"A"},{"id":"b","label":"B"}],"recommendedOptionId":"c"})",
       "Provider native user choice recommendedOptionId must match one option id"},
  };
  for (const auto& c : cases) {
    NativeActions none;
    EXPECT_EQ(error_of(validate_native_action_envelope("c1", "request_user_choice", json::parse(c.arguments), none)),
              c.error);
    EXPECT_TRUE(none.user_choices.empty());
  }

  std::set<std::string> ids;
  auto options = validate_user_choice_options({{std::string(70, 'x'), "L", std::nullopt}}, ids);
  ASSERT_TRUE(options.ok());
  EXPECT_EQ((*options)[0].id, std::string(64, 'x'));
}

TEST(NativeActionEnvelope, SubagentsAndWorkspaceCalls) {
  struct Case {
    const char* arguments;
    const char* error;
  };
  const Case cases[] = {
      {R"([])", "Provider native subagent tool `delegate_subagents` arguments do not match Mirel AI schema: "
                "arguments must be a JSON object"},
      {R"({"tasks":[],"note":1})", "Provider native subagent tool requires at least one task"},
      {R"({"tasks":[{"name":"x"}]})", "Provider native subagent tool arguments are not valid: missing field `prompt`"},
      {R"({"tasks":{}})", "Provider native subagent tool arguments are not valid: invalid type: map, expected a sequence"},
      {R"({"tasks":[{"prompt":"a"},{"prompt":"b"},{"prompt":"c"},{"prompt":"d"},{"prompt":"e"}]})",
       "Provider native subagent tool supports at most 4 tasks"},
      {R"({"tasks":[{"prompt":"a"},{"prompt":" "}]})", "Subagent task 2 prompt cannot be empty"},
  };
  for (const auto& c : cases) {
    NativeActions none;
    EXPECT_EQ(error_of(validate_native_action_envelope("c", "delegate_subagents", json::parse(c.arguments), none)),
              c.error);
    EXPECT_TRUE(none.subagent_tasks.empty());
  }
  NativeActions actions;
  ASSERT_EQ(error_of(record_native_tool_call("c", "delegate_subagents",
                                             R"({"tasks":[{"prompt":"x","extra":true},{"prompt":"y"}]})", actions)),
            "ok");
  ASSERT_EQ(actions.subagent_tasks.size(), 2u);
  EXPECT_EQ(actions.subagent_tasks[1].id, "subagent-2");

  ASSERT_EQ(error_of(record_native_tool_call("w1", "read_file", R"({"path":"a","path":"b"})", actions)), "ok");
  EXPECT_EQ(actions.workspace_calls.at(0).arguments, json::parse(R"({"path":"b"})"));
  EXPECT_EQ(error_of(record_native_tool_call("w2", "read_file", "[1]", actions)),
            "Provider native workspace tool `read_file` arguments do not match Mirel AI schema: arguments must be a "
            "JSON object");
  EXPECT_TRUE(error_of(record_native_tool_call("w3", "read_file", "{", actions))
                  .starts_with("Provider native tool arguments are not valid JSON: "));
}

}  // namespace
}  // namespace mirel::provider
