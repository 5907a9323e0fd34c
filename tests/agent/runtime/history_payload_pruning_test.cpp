#include "agent/runtime/history_payload_pruning.h"

#include <gtest/gtest.h>

#include "agent/runtime/frozen_tool_result_projection.h"
#include "agent/runtime/pruned_history_marker.h"
#include "base/utf.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;

AiConversationHistoryMessage request_message(std::optional<std::vector<WorkspaceToolCall>> calls, json arguments,
                                             std::optional<std::string> tool_name) {
  AiRuntimeHistoryEntry::WorkspaceToolRequest entry;
  entry.tool_call_id = "c1";
  entry.tool_name = std::move(tool_name);
  entry.tool_calls = std::move(calls);
  entry.arguments = std::move(arguments);
  AiConversationHistoryMessage message;
  message.role = "assistant";
  message.entry_id = "runtime:workspaceToolRequest:c1";
  message.content = "request";
  message.runtime = AiRuntimeHistoryEntry(std::move(entry));
  return message;
}

AiConversationHistoryMessage result_message(json element) {
  AiRuntimeHistoryEntry::WorkspaceToolResult entry;
  entry.tool_call_id = "c1";
  entry.output = {{"toolResults", json::array({element})}};
  entry.model_projection = PresentJson{true, *freeze_tool_result_projection("c1", element)};
  AiConversationHistoryMessage message;
  message.role = "user";
  message.entry_id = "runtime:workspaceToolResult:c1";
  message.content = "result";
  message.runtime = AiRuntimeHistoryEntry(std::move(entry));
  return message;
}

const AiRuntimeHistoryEntry::WorkspaceToolRequest& request_of(const AiConversationHistoryMessage& message) {
  return std::get<AiRuntimeHistoryEntry::WorkspaceToolRequest>(*message.runtime);
}

TEST(HistoryPayloadPruning, ArgumentStringsAreOffloadedFromTheirLengthLimitOn) {
  for (std::size_t length : {2047u, 2048u}) {
    json arguments = {{"path", std::string(5000, 'p')}, {"contents", std::string(length, 'c')},
                      {"encoding", std::string(5000, 'e')}};
    auto pruned = prune_tool_request_payload(
        request_message(std::vector<WorkspaceToolCall>{{std::string("c1"), "write_file", arguments}}, arguments, "write_file"));
    if (length == 2047) {
      EXPECT_FALSE(pruned.has_value());
      continue;
    }
    ASSERT_TRUE(pruned.has_value());
    const auto& call = request_of(pruned->message).tool_calls->front();
    const std::string placeholder = call.arguments["contents"].get<std::string>();
    EXPECT_TRUE(placeholder.starts_with("[mirel_ai pruned v1: write_file.contents removed from older history (2048 "
                                        "chars, 1 lines, sha256 "))
        << placeholder;
    EXPECT_TRUE(is_pruned_history_marker(placeholder));
    EXPECT_EQ(call.arguments["path"].get<std::string>().size(), 5000u);
    EXPECT_EQ(call.arguments["encoding"].get<std::string>().size(), 5000u);
    EXPECT_EQ(pruned->saved_chars, 2048 - count_scalars(placeholder));
    EXPECT_TRUE(pruned->message.content.starts_with("[mirel_ai runtime workspace tool action request]\n["));
    // Pruning again changes nothing.
    EXPECT_FALSE(prune_tool_request_payload(pruned->message).has_value());
  }
  json nested = {{"edits", json::array({{{"newText", std::string(3000, 'n')}}})}};
  auto pruned = prune_tool_request_payload(request_message(std::nullopt, nested, std::nullopt));
  ASSERT_TRUE(pruned.has_value());
  EXPECT_TRUE(request_of(pruned->message).arguments["edits"][0]["newText"].get<std::string>().starts_with(
      "[mirel_ai pruned v1: tool.edits[0].newText removed from older history (3000 chars"));
  EXPECT_TRUE(pruned->message.content.find("\"name\": \"tool\"") != std::string::npos);
}

TEST(HistoryPayloadPruning, LongResultStringsLoseTheirMiddleButNotTheirIdentity) {
  struct Case {
    std::size_t length;
    bool cut;
  };
  for (const Case& c : {Case{8192, false}, Case{8193, true}}) {
    json element = {{"id", "c1"}, {"name", "read_file"}, {"ok", true}, {"result", {{"content", std::string(c.length, 'r')}}}};
    auto pruned = prune_history_payload(result_message(element));
    ASSERT_TRUE(pruned.ok());
    ASSERT_EQ(pruned->has_value(), c.cut) << c.length;
    if (!c.cut) continue;
    const auto& entry = std::get<AiRuntimeHistoryEntry::WorkspaceToolResult>(*(*pruned)->message.runtime);
    const std::string text = entry.output["toolResults"][0]["result"]["content"].get<std::string>();
    EXPECT_EQ(text, std::string(4096, 'r') +
                        "\n[mirel_ai pruned v1: 3073 middle chars of this older tool result were removed to save "
                        "context; run the tool again if the omitted part is needed.]\n" +
                        std::string(1024, 'r'));
    auto verified = read_frozen_tool_result_projection(entry.output, entry.model_projection.value, "c1");
    ASSERT_TRUE(verified.ok()) << verified.error().message;
    EXPECT_TRUE((*pruned)->message.content.starts_with("[mirel_ai runtime tool results]\n"));
    auto again = prune_history_payload((*pruned)->message);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->has_value());
  }
  json with_image = {{"id", "c1"}, {"name", "present_image"}, {"ok", true},
                     {"result", {{"imageAssets", json::array({{{"id", "a"}}})}, {"text", std::string(9000, 'x')}}}};
  EXPECT_FALSE(prune_history_payload(result_message(with_image))->has_value());
  json long_name = {{"id", "c1"}, {"name", std::string(9000, 'n')}, {"ok", true}};
  json cut_name = long_name;
  std::uint64_t saved = 0;
  middle_cut_result_strings(cut_name, saved);
  EXPECT_EQ(saved, 0u);
  json deep = {{"result", {{"name", std::string(9000, 'n')}}}};
  middle_cut_result_strings(deep, saved);
  EXPECT_GT(saved, 0u);
}

}  // namespace
}  // namespace mirel::agent
