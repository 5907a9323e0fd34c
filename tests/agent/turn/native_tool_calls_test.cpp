#include "agent/turn/native_tool_calls.h"

#include <gtest/gtest.h>

#include "agent/turn/code_review_budget.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

json::Value parse(std::string_view text) { return json::parse(text).value(); }

ProviderCallOutcome text_round(std::string text) {
  ProviderCallOutcome round;
  round.answer_chunks.push_back(std::move(text));
  return round;
}

UserChoiceRequest two_option_choice() {
  UserChoiceRequest request;
  request.tool_call_id = "choice-1";
  request.question = "Which board?";
  request.options = {{"a", "STM32", std::nullopt}, {"b", "ESP32", "Wi-Fi"}};
  request.recommended_option_id = "a";
  return request;
}

const std::string kDsml = "Reading it.\n<||DSML||invoke name=\"read_file\">\n";
const std::string kFence = "```MIREL_AI_TOOL\n{\"calls\":[{\"name\":\"read_file\"}]}\n```";

TEST(NativeActionParse, ClassifiesEachRoundOnce) {
  ManualClock clock(1'700'000'000'123);
  {
    ProviderCallOutcome round = text_round(kFence);
    round.user_choice = two_option_choice();
    auto parse = parse_native_tool_calls("q", round, kFence, "s", "m", clock);
    ASSERT_TRUE(std::holds_alternative<UserChoiceRequest>(parse));
  }
  {
    ProviderCallOutcome round = text_round(kDsml);
    round.native_call_error = "arguments are not an object";
    auto parse = parse_native_tool_calls("q", round, kDsml, "s", "m", clock);
    const auto& refusal = std::get<RuntimeToolResult>(parse);
    EXPECT_EQ(refusal.tool_call_id, "workspace-tool-parse-error-1700000000123");
    EXPECT_EQ(refusal.name, "mirel_ai_tool_parse");
    EXPECT_EQ(refusal.content,
              "Workspace tool request parse failed: Provider native workspace tool request parse failed: arguments "
              "are not an object");
    EXPECT_EQ(refusal.result["requestSource"], "provider_native_tool_call");
    EXPECT_FALSE(refusal.ok);
  }
  {
    ProviderCallOutcome round = text_round("");
    round.subagent_delegation.emplace();
    auto parse = parse_native_tool_calls("q", round, "", "s", "m", clock);
    EXPECT_TRUE(std::get<std::vector<provider::SubagentTask>>(parse).empty());
  }
  EXPECT_TRUE(std::holds_alternative<NoNativeAction>(parse_native_tool_calls("q", {}, "", "s", "m", clock)));
  {
    ProviderCallOutcome round;
    round.tool_calls = std::vector<WorkspaceToolCall>{{"c1", "read_file", parse(R"({"path":"a"})")}};
    auto calls = std::get<NativeWorkspaceCalls>(parse_native_tool_calls("q", round, "", "s", "m", clock));
    EXPECT_EQ(calls.calls.size(), 1u);
    EXPECT_EQ(calls.request_source, "provider_native_tool_call");
  }
}

TEST(NativeActionParse, RefusesTextImitationsUnlessTheUserAskedToSeeThem) {
  ManualClock clock(42);
  auto explained = parse_native_tool_calls("please explain the DSML format", text_round(kDsml), kDsml, "s", "m", clock);
  EXPECT_TRUE(std::holds_alternative<NoNativeAction>(explained));

  auto dsml = std::get<RuntimeToolResult>(parse_native_tool_calls("read a.c", text_round(kDsml), kDsml, "s", "m", clock));
  EXPECT_EQ(dsml.result["protocol"], "provider_markup");
  EXPECT_EQ(dsml.result["error"],
            "The model returned an unexecuted tool format instead of an answer. Retry this request or select another "
            "model.");
  EXPECT_EQ(dsml.name, "mirel_ai_tool_text_protocol_unsupported");

  std::string long_text = kFence + std::string(10'000, 'x');
  auto fence = std::get<RuntimeToolResult>(
      parse_native_tool_calls("read a.c", text_round(long_text), long_text, "s", "m", clock));
  EXPECT_EQ(fence.tool_call_id, "workspace-tool-text-protocol-unsupported-42");
  EXPECT_EQ(fence.result["assistantOutput"], long_text);
  EXPECT_EQ(fence.result["assistantOutputTruncated"], false);
  EXPECT_EQ(fence.result["requestSource"], "unsupported_text_tool_protocol");
  EXPECT_FALSE(fence.result.contains("protocol"));

  std::string mention = "The mirel_ai_tool protocol used \"name\" only.";
  EXPECT_TRUE(std::holds_alternative<NoNativeAction>(
      parse_native_tool_calls("q", text_round(mention), mention, "s", "m", clock)));
  std::string bare = "  {\"calls\": [], \"name\": \"x\"}";
  EXPECT_TRUE(std::holds_alternative<RuntimeToolResult>(
      parse_native_tool_calls("q", text_round(bare), bare, "s", "m", clock)));
}

TEST(NativeActionParse, SynthesizedIdsAreStableAndOwnIdsKept) {
  WorkspaceToolCall blank{"   ", "read_file", parse(R"({"path":"a","line":1})")};
  WorkspaceToolCall reordered{std::nullopt, "read_file", parse(R"({"line":1,"path":"a"})")};
  std::string id = *ensure_native_tool_call_id(blank).id;
  EXPECT_TRUE(id.starts_with("mirel_ai_ws_"));
  EXPECT_EQ(id.size(), 12u + 16u);
  EXPECT_EQ(id, *ensure_native_tool_call_id(reordered).id);
  WorkspaceToolCall spaced{" c 1 ", "read_file", json::Value::object()};
  EXPECT_EQ(*ensure_native_tool_call_id(spaced).id, " c 1 ");

  EXPECT_EQ(json::write_compact(tool_call_json_object(reordered)), R"({"arguments":{"line":1,"path":"a"},"id":null,"name":"read_file"})");
}

TEST(NativeActionParse, RuntimeRecordMessageCarriesItsEntry) {
  AiRuntimeHistoryEntry entry = AiRuntimeHistoryEntry::UserGuidance{"g1", "hurry"};
  auto message = runtime_record_message("note", parse(R"({"b":1,"a":[]})"), entry);
  EXPECT_EQ(message.role, "assistant");
  EXPECT_EQ(message.content, "[mirel_ai runtime note]\n{\n  \"a\": [],\n  \"b\": 1\n}");
  EXPECT_EQ(message.entry_id, "runtime:userGuidance:g1");
  EXPECT_FALSE(runtime_record_message("note", json::Value::object()).entry_id);
}

TEST(NativeActionParse, UserChoiceResultsMatchTheirQuestion) {
  UserChoiceRequest request = two_option_choice();
  struct Case {
    UserChoiceResult result;
    bool matches;
  };
  const Case cases[] = {
      {{"choice-1", "b", std::nullopt, UserChoiceDecisionSource::user, 1}, true},
      {{"choice-1", "b", "also this", UserChoiceDecisionSource::user, 1}, false},
      {{"choice-1", "c", std::nullopt, UserChoiceDecisionSource::user, 1}, false},
      {{"choice-2", "b", std::nullopt, UserChoiceDecisionSource::user, 1}, false},
      {{"choice-1", "", "the other one", UserChoiceDecisionSource::user, 1}, true},
      {{"choice-1", "", "  \n", UserChoiceDecisionSource::user, 1}, false},
      {{"choice-1", "", "the other one", UserChoiceDecisionSource::agent_timeout, 1}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_choice_result_matches(request, c.result), c.matches)
        << c.result.selected_option_id << " / " << c.result.response_text.value_or("-");
  }
}

TEST(NativeActionParse, ReportDefinitionsFoundByNameOrUniqueSuffix) {
  struct Definition {
    std::string name;
    bool report;
  };
  auto is_report = [](const Definition& d) { return d.report; };
  auto name_of = [](const Definition& d) -> std::string_view { return d.name; };
  EXPECT_TRUE(plugin_tool_name_suffix("plugin_x_0123456789abcdef"));
  EXPECT_FALSE(plugin_tool_name_suffix("plugin__0123456789abcdef"));
  EXPECT_FALSE(plugin_tool_name_suffix("plugin_x_0123456789ABCDEF"));
  EXPECT_FALSE(plugin_tool_name_suffix("plugin_x_0123456789abcde"));

  std::vector<Definition> definitions = {{"plugin_a_0123456789abcdef", true},
                                         {"plugin_b_0123456789abcdef", true},
                                         {"plugin_c_fedcba9876543210", true},
                                         {"plugin_d_1111111111111111", false}};
  EXPECT_EQ(find_report_tool_definition(definitions, "plugin_b_0123456789abcdef", is_report, name_of), &definitions[1]);
  EXPECT_EQ(find_report_tool_definition(definitions, "plugin_z_0123456789abcdef", is_report, name_of), nullptr);
  EXPECT_EQ(find_report_tool_definition(definitions, "plugin_renamed_fedcba9876543210", is_report, name_of),
            &definitions[2]);
  EXPECT_EQ(find_report_tool_definition(definitions, "plugin_d_1111111111111111", is_report, name_of), nullptr);
}

TEST(NativeActionParse, CodeReviewBudgetDeniesTheCallsPastEight) {
  ManualClock clock(99);
  std::vector<WorkspaceToolCall> refused = {{std::nullopt, "read_file", json::Value::object()},
                                            {std::nullopt, "search_text", json::Value::object()}};
  auto denials = code_review_budget_results(refused, 8, clock);
  ASSERT_EQ(denials.size(), 2u);
  EXPECT_EQ(denials[0].tool_call_id, "code-review-budget-denied-99-0");
  EXPECT_EQ(denials[1].tool_call_id, "code-review-budget-denied-99-1");
  EXPECT_EQ(denials[0].content, "Code review tool budget rejected read_file before execution; remaining budget was 0.");
  EXPECT_EQ(denials[0].result["remainingCalls"], 0);
  EXPECT_EQ(denials[1].result["callIndex"], 1);
  EXPECT_TRUE(denials[0].result.contains("instruction"));
  EXPECT_FALSE(denials[1].result.contains("instruction"));
  EXPECT_EQ(denials[0].result["code"], "CODE_REVIEW_TOOL_BUDGET_EXCEEDED");
  EXPECT_FALSE(denials[0].ok);

  auto own = code_review_budget_denials({{"call-7", "read_file", json::Value::object()}}, 6, clock);
  EXPECT_EQ(own[0].tool_call_id, "call-7");
  EXPECT_EQ(own[0].result["remainingCalls"], 2);
}

TEST(NativeActionParse, PendingApprovalContinuationSource) {
  EXPECT_TRUE(is_pending_approval_continuation("pending_approval_continuation", false));
  EXPECT_FALSE(is_pending_approval_continuation("provider_native_tool_call", true));
  EXPECT_TRUE(is_pending_approval_continuation(std::nullopt, true));
  EXPECT_FALSE(is_pending_approval_continuation("other", false));
}

}  // namespace
}  // namespace mirel::agent
