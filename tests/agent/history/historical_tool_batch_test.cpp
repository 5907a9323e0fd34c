#include "agent/history/historical_tool_batch.h"

#include <gtest/gtest.h>

#include "agent/runtime/frozen_tool_result_projection.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

using Request = AiRuntimeHistoryEntry::WorkspaceToolRequest;
using ToolResult = AiRuntimeHistoryEntry::WorkspaceToolResult;

AiConversationHistoryMessage request(std::vector<std::string> ids, const char* source = nullptr) {
  Request entry;
  entry.tool_call_id = ids.front();
  entry.tool_calls = std::vector<WorkspaceToolCall>{};
  for (auto& id : ids) entry.tool_calls->push_back({id, "read_file", json::Value::object()});
  if (source) entry.request_source = source;
  AiConversationHistoryMessage message;
  message.role = "assistant";
  message.entry_id = "runtime:workspaceToolRequest:" + ids.front();
  message.runtime = entry;
  return message;
}

json::Value element(const std::string& id, json::Value body = json::Value::object()) {
  return {{"id", id}, {"name", "read_file"}, {"ok", true}, {"result", std::move(body)}};
}

AiConversationHistoryMessage result(const std::string& call_id, const std::string& answered_id,
                                    const char* source = nullptr) {
  ToolResult entry;
  entry.tool_call_id = call_id;
  entry.output = {{"toolResults", json::Value::array({element(answered_id)})}};
  if (source) entry.request_source = source;
  AiConversationHistoryMessage message;
  message.role = "user";
  message.entry_id = "runtime:workspaceToolResult:" + call_id;
  message.runtime = entry;
  return message;
}

ToolResult& result_entry(AiConversationHistoryMessage& message) { return std::get<ToolResult>(*message.runtime); }

std::vector<std::string> ids_of(const std::vector<AiConversationHistoryMessage>& messages) {
  std::vector<std::string> ids;
  for (const auto& m : messages) ids.push_back(m.entry_id.value_or("-"));
  return ids;
}

TEST(HistoricalToolBatch, KeepsIsolatesOrFails) {
  const std::string incomplete =
      "Historical tool batch is incomplete; resume or resolve the pending action before continuing";
  const std::string isolated = "runtime:historyUnavailable:id:runtime:workspaceToolRequest:c1";
  struct Case {
    const char* name;
    std::vector<AiConversationHistoryMessage> history;
    std::vector<std::string> ids;  // or the error
    std::size_t count = 0;
    std::string error;
  } cases[] = {
      {"empty", {}, {}, 0, ""},
      {"paired batch kept", {request({"c1", "c2"}), result("c1", "c1"), result("c2", "c2")},
       {"runtime:workspaceToolRequest:c1", "runtime:workspaceToolResult:c1", "runtime:workspaceToolResult:c2"}, 0, ""},
      {"request alone kept", {request({"c1", "c1"})}, {"runtime:workspaceToolRequest:c1"}, 0, ""},
      // Both results answer the first call: they do not pair with the calls, so the batch is isolated.
      {"two results for one call", {request({"c1", "c2"}), result("c1", "c1"), result("c1", "c1")}, {isolated}, 1, ""},
      // Fewer results than calls never reach a provider: the incomplete-batch error.
      {"missing result", {request({"c1", "c2", "c3"}), result("c1", "c1"), result("c2", "c2")}, {}, 0, incomplete},
      {"element names another call", {request({"c1"}), result("c1", "c9")}, {isolated}, 1, ""},
  };
  for (auto& c : cases) {
    auto verified = verify_historical_tool_batch(c.history);
    if (!c.error.empty()) {
      ASSERT_FALSE(verified) << c.name;
      EXPECT_EQ(verified.error().message, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(verified) << c.name << ": " << verified.error().message;
    EXPECT_EQ(ids_of(verified->messages), c.ids) << c.name;
    EXPECT_EQ(verified->rebuilt_or_isolated, c.count) << c.name;
  }
}

TEST(HistoricalToolBatch, ProviderNativeProjectionRepairs) {
  const char* native = "provider_native_tool_call";
  // An intact projection that disagrees with the recorded body (same call identity): the result is
  // replaced by HISTORICAL_RESULT_UNAVAILABLE and the batch kept.
  auto stale = result("c1", "c1", native);
  result_entry(stale).model_projection =
      PresentJson{true, *freeze_tool_result_projection("c1", element("c1", {{"lines", 3}}))};
  std::vector<AiConversationHistoryMessage> history{request({"c1"}, native), stale};
  auto verified = verify_historical_tool_batch(history);
  ASSERT_TRUE(verified) << verified.error().message;
  EXPECT_EQ(verified->rebuilt_or_isolated, 1U);
  EXPECT_EQ(verified->messages.size(), 2U);
  EXPECT_TRUE(verified->messages[1].content.starts_with("[mirel_ai runtime tool results]\n"));
  EXPECT_TRUE(has_unavailable_historical_result(verified->messages, {"c1", "read_file", nullptr}));
  EXPECT_FALSE(has_unavailable_historical_result(history, {"c1", "read_file", nullptr}));

  // A stale projection (its digest no longer matches) is re-frozen from the recorded result.
  auto damaged = result("c1", "c1", native);
  result_entry(damaged).model_projection = PresentJson{true, {{"version", 2}, {"text", "{}"}, {"sha256", "00"}}};
  verified = verify_historical_tool_batch({request({"c1"}, native), damaged});
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->rebuilt_or_isolated, 1U);
  EXPECT_EQ(verified->messages[1].content, R"({"id":"c1","name":"read_file","ok":true,"result":{}})");

  // The same damage in a batch that is not provider native isolates the batch.
  auto plain = result("c1", "c1");
  result_entry(plain).model_projection = result_entry(damaged).model_projection;
  verified = verify_historical_tool_batch({request({"c1"}), plain});
  ASSERT_TRUE(verified);
  EXPECT_EQ(ids_of(verified->messages),
            (std::vector<std::string>{"runtime:historyUnavailable:id:runtime:workspaceToolRequest:c1"}));

  // A stray result whose projection does not read is isolated.
  verified = verify_historical_tool_batch({plain});
  ASSERT_TRUE(verified);
  EXPECT_EQ(ids_of(verified->messages),
            (std::vector<std::string>{"runtime:historyUnavailable:id:runtime:workspaceToolResult:c1"}));
}

}  // namespace
}  // namespace mirel::agent
