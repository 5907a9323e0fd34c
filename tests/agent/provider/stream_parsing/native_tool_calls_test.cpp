#include "agent/provider/stream_parsing/native_tool_calls.h"

#include <gtest/gtest.h>

namespace mirel::provider {
namespace {

using json = mirel::json::Value;

std::string sse(const std::vector<json>& events) {
  std::string text;
  for (const json& event : events) text += "data: " + event.dump() + "\n\n";
  return text + "data: [DONE]\n\n";
}

json chat_fragment(int index, std::optional<std::string> id, std::optional<std::string> name, std::optional<std::string> args) {
  json fragment = {{"index", index}, {"function", json::object()}};
  if (id) fragment["id"] = *id;
  if (name) fragment["function"]["name"] = *name;
  if (args) fragment["function"]["arguments"] = *args;
  return {{"choices", {{{"index", 0}, {"delta", {{"tool_calls", {fragment}}}}}}}};
}

TEST(NativeToolCalls, ReassemblesChatFragmentsInIndexOrder) {
  std::string text = sse({chat_fragment(1, "b", "read_file", "{\"path\":"), chat_fragment(0, "a", "list_dir", "{}"),
                          chat_fragment(1, std::nullopt, "  ", "\"x\"}")});
  auto set = handle_native_tool_call_event(ApiKind::OpenAiChat, text);
  ASSERT_TRUE(set.ok()) << set.error().message;
  ASSERT_EQ(set->workspace_calls.size(), 2u);
  EXPECT_EQ(set->workspace_calls[0].id, "a");
  EXPECT_EQ(set->workspace_calls[1].name, "read_file");
  EXPECT_EQ(set->workspace_calls[1].arguments, json({{"path", "x"}}));
}

TEST(NativeToolCalls, ReassemblesResponsesAndAnthropicCalls) {
  std::string responses = sse({
      {{"type", "response.output_item.added"},
       {"item", {{"type", "function_call"}, {"id", "fc1"}, {"call_id", "call1"}, {"name", "grep"}, {"arguments", ""}}}},
      {{"type", "response.function_call_arguments.delta"}, {"item_id", "fc1"}, {"delta", "{\"q\""}},
      {{"type", "response.function_call_arguments.done"}, {"item_id", "fc1"}, {"arguments", "{\"q\":1}"}},
  });
  auto set = handle_native_tool_call_event(ApiKind::OpenAiResponses, responses);
  ASSERT_TRUE(set.ok()) << set.error().message;
  ASSERT_EQ(set->workspace_calls.size(), 1u);
  EXPECT_EQ(set->workspace_calls[0], (agent::WorkspaceToolCall{std::string("call1"), "grep", json({{"q", 1}})}));

  std::string anthropic = sse({
      {{"type", "content_block_start"}, {"index", 1}, {"content_block", {{"type", "tool_use"}, {"id", "t1"}, {"name", "a"}}}},
      {{"type", "content_block_start"}, {"index", 2}, {"content_block", {{"type", "tool_use"}, {"id", "t2"}, {"name", "b"}}}},
      {{"type", "content_block_delta"}, {"index", 2}, {"delta", {{"type", "input_json_delta"}, {"partial_json", "{\"k\":"}}}},
      {{"type", "content_block_delta"}, {"index", 2}, {"delta", {{"type", "input_json_delta"}, {"partial_json", "2}"}}}},
      {{"type", "content_block_stop"}, {"index", 2}},
      {{"type", "content_block_stop"}, {"index", 1}},
  });
  auto blocks = handle_native_tool_call_event(ApiKind::AnthropicMessages, anthropic);
  ASSERT_TRUE(blocks.ok()) << blocks.error().message;
  ASSERT_EQ(blocks->workspace_calls.size(), 2u);
  EXPECT_EQ(blocks->workspace_calls[0].arguments, json({{"k", 2}}));
  EXPECT_EQ(blocks->workspace_calls[1].arguments, json::object());
  EXPECT_TRUE(handle_native_tool_call_event(ApiKind::AnthropicMessages, sse({}))->workspace_calls.empty());
}

TEST(NativeToolCalls, FailureTexts) {
  auto error_of = [](ApiKind api, const std::string& text) {
    auto set = handle_native_tool_call_event(api, text);
    return set.ok() ? std::string("ok") : set.error().message;
  };
  EXPECT_EQ(error_of(ApiKind::OpenAiChat, sse({chat_fragment(0, "a", "x", std::nullopt)})),
            "Provider native OpenAI Chat tool `x` returned empty arguments");
  EXPECT_EQ(error_of(ApiKind::OpenAiChat, sse({chat_fragment(0, "a", std::nullopt, "{}")})),
            "Provider native OpenAI Chat tool call omitted the function name");
  EXPECT_EQ(error_of(ApiKind::OpenAiChat,
                     sse({{{"choices", {{{"message", {{"tool_calls", {{{"function", {{"name", "x"}, {"arguments", json::object()}}}}}}}}}}}}})),
            "Provider native OpenAI Chat tool `x` omitted arguments");
  EXPECT_EQ(error_of(ApiKind::OpenAiChat,
                     sse({chat_fragment(0, "a", "delegate_subagents", R"({"tasks":[{"prompt":"p"}]})"),
                          chat_fragment(1, "b", "read_file", "{}")})),
            "Provider native response mixed workspace tool calls with delegate_subagents or request_user_choice; Mirel "
            "AI requires one action kind per model turn");
  std::string choice =
      R"({"question":"q","options":[{"id":"a","label":"A"},{"id":"b","label":"B"}],"recommendedOptionId":"a"})";
  EXPECT_EQ(error_of(ApiKind::OpenAiChat, sse({chat_fragment(0, "a", "request_user_choice", choice),
                                                chat_fragment(1, "b", "request_user_choice", choice)})),
            "Provider native response returned multiple request_user_choice calls; Mirel AI accepts one visual choice "
            "request per model turn");
  EXPECT_EQ(error_of(ApiKind::OpenAiChat, sse({chat_fragment(0, "a", "read_file", "[1]")})),
            "Provider native workspace tool `read_file` arguments do not match Mirel AI schema: arguments must be a "
            "JSON object");
  EXPECT_EQ(error_of(ApiKind::OpenAiChat, "data: {oops\n\n").rfind("Provider stream event is not valid JSON: ", 0), 0u);
  std::string bad_partial = error_of(
      ApiKind::AnthropicMessages,
      sse({{{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "tool_use"}, {"name", "a"}}}},
           {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"partial_json", "{bad"}}}}}));
  EXPECT_EQ(bad_partial.rfind("Provider native workspace tool arguments are not valid JSON: ", 0), 0u);
}

TEST(NativeToolCalls, RawCallsKeepArgumentsTextAndHistoryIds) {
  auto calls = read_native_tool_calls(ApiKind::OpenAiChat, sse({chat_fragment(0, "a", "submit_safety_review", "not json")}));
  ASSERT_TRUE(calls.ok());
  ASSERT_EQ(calls->size(), 1u);
  EXPECT_EQ((*calls)[0].arguments_text, "not json");

  std::vector<HistoryToolCall> recorded = {{"a", std::nullopt, {}}, {"b", std::string("own"), {}}, {"c", std::string(" "), {}}};
  auto ids = history_entry_tool_calls("entry", std::nullopt, json(), recorded);
  ASSERT_TRUE(ids);
  EXPECT_EQ((*ids)[0].id, "entry");
  EXPECT_EQ((*ids)[1].id, "own");
  EXPECT_EQ((*ids)[2].id, "entry_2");
  EXPECT_FALSE(history_entry_tool_calls("entry", std::nullopt, json(), std::nullopt));
}

}  // namespace
}  // namespace mirel::provider
