#include "agent/provider/request_payloads/history_messages.h"

#include <gtest/gtest.h>

namespace mirel::provider {
namespace {

using json = mirel::json::Value;
using agent::AiConversationHistoryMessage;
using agent::AiRuntimeHistoryEntry;
using agent::WorkspaceToolCall;

AiConversationHistoryMessage with_entry(AiRuntimeHistoryEntry entry) {
  AiConversationHistoryMessage message;
  message.role = "assistant";
  message.runtime = std::move(entry);
  return message;
}

std::string dump_all(const std::vector<json>& items) {
  std::string text;
  for (const auto& item : items) text += item.dump() + "\n";
  return text;
}

TEST(ResponsesInputItems, RequestEntries) {
  AiRuntimeHistoryEntry::WorkspaceToolRequest request;
  request.tool_call_id = "T";
  request.assistant_content = "";
  request.tool_calls = std::vector<WorkspaceToolCall>{{" ", "read_file", json{{"path", "a"}}},
                                                       {std::nullopt, "read_file", "raw text"},
                                                       {"", "git_log", nullptr}};
  EXPECT_EQ(dump_all(responses_input_items(with_entry(request))),
            R"({"content":"","role":"assistant"})" "\n"
            R"({"arguments":"{\"path\":\"a\"}","call_id":"T","name":"read_file","type":"function_call"})" "\n"
            R"({"arguments":"raw text","call_id":"T_1","name":"read_file","type":"function_call"})" "\n"
            R"({"arguments":"null","call_id":"T_2","name":"git_log","type":"function_call"})" "\n");

  request.tool_calls.reset();
  request.assistant_content = "text";
  EXPECT_TRUE(responses_input_items(with_entry(request)).empty()) << "no calls and no tool name";
  request.tool_name = "list_workspace";
  request.arguments = json::object();
  EXPECT_EQ(responses_input_items(with_entry(request)).size(), 2u);

  AiRuntimeHistoryEntry::SubagentRequest subagent;
  subagent.tool_call_id = "S";
  subagent.arguments = json{{"tasks", json::array()}};
  EXPECT_EQ(dump_all(responses_input_items(with_entry(subagent))),
            R"({"arguments":"{\"tasks\":[]}","call_id":"S","name":"delegate_subagents","type":"function_call"})" "\n");

  AiConversationHistoryMessage plain;
  plain.role = "user";
  plain.content = "hello";
  EXPECT_TRUE(responses_input_items(plain).empty());
  EXPECT_EQ(dump_all(responses_items_for_message(plain, true)), R"({"content":"hello","role":"user"})" "\n");
}

TEST(ResponsesInputItems, ResultsAndNotes) {
  AiRuntimeHistoryEntry::WorkspaceToolResult result;
  result.tool_call_id = "T";
  result.output = json{{"toolResults", json::array({json{{"id", "T"}, {"name", "x"}, {"ok", true}}})}};
  EXPECT_EQ(dump_all(responses_input_items(with_entry(result))),
            R"({"call_id":"T","output":"{\"toolResults\":[{\"id\":\"T\",\"name\":\"x\",\"ok\":true}]}","type":"function_call_output"})" "\n");
  result.model_projection = {true, json{{"version", 2}, {"text", "{}"}, {"sha256", "00"}}};
  std::string output = responses_input_items(with_entry(result))[0]["output"];
  EXPECT_EQ(output, "[invalid stored projection: Stored tool result projection version/hash mismatch]");

  AiRuntimeHistoryEntry::RuntimeInstruction instruction;
  instruction.instruction_id = "i";
  instruction.content = "go on";
  instruction.context_injection = json{{"x", 1}};
  EXPECT_EQ(dump_all(responses_input_items(with_entry(instruction))), R"({"content":"go on","role":"user"})" "\n");

  agent::UserChoiceRequest choice;
  choice.tool_call_id = "C";
  choice.question = "Q";
  choice.options = {{"a", "A", std::nullopt}, {"b", "B", "why"}};
  choice.recommended_option_id = "a";
  EXPECT_EQ(user_choice_call_arguments(choice).dump(),
            R"({"options":[{"id":"a","label":"A"},{"description":"why","id":"b","label":"B"}],"question":"Q","recommendedOptionId":"a"})");
}

TEST(AnthropicHistory, ReplaysAndFallbacks) {
  AiRuntimeHistoryEntry::WorkspaceToolRequest request;
  request.tool_call_id = "T";
  request.assistant_content = "  ";
  request.tool_calls = std::vector<WorkspaceToolCall>{{"own", "a", json::object()}, {std::nullopt, "b", json::object()},
                                                       {"", "c", json::object()}};
  auto message = anthropic_messages_from_history(with_entry(request));
  ASSERT_TRUE(message);
  EXPECT_EQ((*message)["content"][0].dump(), R"({"text":"  ","type":"text"})");
  EXPECT_EQ((*message)["content"][1]["id"], "own");
  EXPECT_EQ((*message)["content"][2]["id"], "T_1");
  EXPECT_EQ((*message)["content"][3]["id"], "T_2");

  request.tool_calls.reset();
  AiConversationHistoryMessage fallback = with_entry(request);
  EXPECT_FALSE(anthropic_messages_from_history(fallback));
  EXPECT_FALSE(anthropic_history_message(fallback, true)) << "blank text and no calls";
  fallback.content = "said before";
  EXPECT_EQ(anthropic_history_message(fallback, true)->dump(), R"({"content":"said before","role":"assistant"})");
}

TEST(ChatHistory, NativeReplay) {
  AiRuntimeHistoryEntry::WorkspaceToolRequest request;
  request.tool_call_id = "T";
  request.tool_name = "git_status";
  request.arguments = json::object();
  EXPECT_EQ(chat_messages_from_history(with_entry(request), true)->dump(),
            R"({"content":null,"role":"assistant","tool_calls":[{"function":{"arguments":"{}","name":"git_status"},"id":"T","type":"function"}]})");
  AiRuntimeHistoryEntry::WorkspaceToolResult result;
  result.tool_call_id = "T";
  result.output = json{{"toolResults", json::array()}};
  EXPECT_EQ(chat_messages_from_history(with_entry(result), true)->dump(),
            R"({"content":"{\"toolResults\":[]}","role":"tool","tool_call_id":"T"})");
  EXPECT_FALSE(chat_messages_from_history(with_entry(result), false)) << "tools off: blank assistant text";
}

}  // namespace
}  // namespace mirel::provider
