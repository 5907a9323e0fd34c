#include "agent/turn/runtime_utilities.h"

#include <gtest/gtest.h>

#include "agent/turn/recorded_tool_calls.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "support/logged_lines.h"

namespace mirel::agent {
namespace {

using json::Value;

TEST(RuntimeUtilities, QuotesAnExcerptOfAtMost4000Characters) {
  std::string exact(4000, 'a');
  EXPECT_EQ(truncate_to_4000_chars(exact), "\"" + exact + "\"");
  EXPECT_EQ(truncate_to_4000_chars(exact + "b"), "\"" + exact + "...[truncated]\"");
  std::string chinese;
  for (int i = 0; i < 4000; ++i) chinese += "中";
  EXPECT_EQ(truncate_to_4000_chars(chinese), "\"" + chinese + "\"");
  EXPECT_EQ(truncate_to_4000_chars("a\"b\n"), R"("a\"b\n")");
  EXPECT_EQ(truncate_to_4000_chars("\xff"), "\"[unserializable]\"");
}

TEST(RuntimeUtilities, LabelsMembersAndPluginToolNames) {
  EXPECT_EQ(safe_label("my tool/v1.2_x-y"), "mytoolv1.2_x-y");
  EXPECT_EQ(safe_label("中文"), "unknown");
  EXPECT_EQ(safe_label(std::string(60, 'a')), std::string(48, 'a'));

  Value payload = {{"name", "  n  "}, {"blank", "   "}, {"number", 3}};
  EXPECT_EQ(json_text_member(payload, "name"), "n");
  EXPECT_EQ(json_text_member(payload, "blank"), std::nullopt);
  EXPECT_EQ(json_text_member(payload, "number"), std::nullopt);
  EXPECT_EQ(json_text_member(payload, "missing"), std::nullopt);
  EXPECT_EQ(json_text_member(Value::array(), "name"), std::nullopt);

  const std::string hex = "0123456789abcdef";
  EXPECT_EQ(plugin_tool_digest("plugin_demo_" + hex), hex);
  EXPECT_EQ(plugin_tool_digest("plugin_a_b_" + hex), hex);
  EXPECT_EQ(plugin_tool_digest("plugin_demo_0123456789ABCDEF"), std::nullopt);
  EXPECT_EQ(plugin_tool_digest("plugin_demo_" + hex.substr(1)), std::nullopt);
  EXPECT_EQ(plugin_tool_digest("plugin_demo_" + hex + "0"), std::nullopt);
  EXPECT_EQ(plugin_tool_digest("plugin__" + hex), std::nullopt);
  EXPECT_EQ(plugin_tool_digest("tool_demo_" + hex), std::nullopt);

  std::vector<WorkspaceToolCall> calls = {{std::nullopt, "read_file", {}}, {"c2", "plugin_x_" + hex, {}}};
  auto names = tool_names_in_set(calls, [](std::string_view name) { return name.starts_with("plugin_"); }, {"seed"});
  EXPECT_EQ(names, (std::set<std::string>{"plugin_x_" + hex, "seed"}));

  EXPECT_EQ(subagent_task_json({"t1", "scan", std::nullopt, "p"}),
            (Value{{"id", "t1"}, {"name", "scan"}, {"role", nullptr}, {"prompt", "p"}}));
}

TEST(RuntimeUtilities, LightModelConfigAndTurnFailure) {
  provider::ResolvedProviderConfig config;
  config.max_output_tokens = 32000;
  int copies = 0;
  auto copy = [&copies](const provider::ResolvedProviderConfig& c) {
    ++copies;
    return c;
  };
  provider::ResolvedProviderConfig light = light_model_config(config, copy);
  EXPECT_EQ(copies, 1);
  EXPECT_FALSE(light.thinking);
  EXPECT_EQ(light.reasoning_effort, "low");
  EXPECT_EQ(light.max_output_tokens, 8192u);
  config.max_output_tokens = 1000;
  EXPECT_EQ(light_model_config(config, copy).max_output_tokens, 1000u);

  AiTurnEventSink sink;
  auto classify = [](std::string_view text) {
    AiAgentStreamEvent event = turn_event("error", "s", "m", std::nullopt);
    event.text = std::string(text);
    return event;
  };
  push_turn_failure(sink, "s-stag", "m-stag", "Agent loop stagnation detected: same call", classify);
  push_turn_failure(sink, "s", "m", "agent loop stagnation detected", classify);
  ASSERT_EQ(sink.events().size(), 2u);
  EXPECT_EQ(sink.events()[0].text, "Agent loop stagnation detected: same call");
  ASSERT_TRUE(flush_diagnostic_log(std::chrono::seconds(5)));
  EXPECT_FALSE(testing::profile_lines_with("Agent loop stagnation blocked session=s-stag message=m-stag reason=Agent "
                                           "loop stagnation detected: same call")
                   .empty());
  EXPECT_TRUE(testing::profile_lines_with("reason=agent loop stagnation").empty());
}

TEST(RecordedToolCalls, FingerprintAndCallsOfARecordedRequest) {
  Value a = Value::parse(R"({"b":[{"y":1,"x":2}],"a":"t"})");
  Value b = Value::parse(R"({"a":"t","b":[{"x":2,"y":1}]})");
  EXPECT_EQ(*canonical_json_fingerprint(a), *canonical_json_fingerprint(b));
  EXPECT_NE(*canonical_json_fingerprint(Value::parse("[1,2]")), *canonical_json_fingerprint(Value::parse("[2,1]")));
  EXPECT_EQ(*canonical_json_fingerprint(Value::parse("{}")),
            "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");

  EXPECT_TRUE(recorded_tool_calls(Value::parse(R"({"calls":[],"toolCalls":[{"name":"x"}]})")).empty());
  EXPECT_EQ(recorded_tool_calls(Value::parse(R"({"calls":[{"name":"a","id":"1"},{"id":5},{"name":"b"}]})")),
            (std::vector<WorkspaceToolCall>{{"1", "a", {}}, {std::nullopt, "b", {}}}));
  EXPECT_EQ(recorded_tool_calls(Value::parse(R"({"calls":3,"toolCalls":[{"name":"c"}]})")),
            (std::vector<WorkspaceToolCall>{{std::nullopt, "c", {}}}));
  EXPECT_EQ(recorded_tool_calls(Value::parse(R"({"toolName":"read","id":7})")),
            (std::vector<WorkspaceToolCall>{{std::nullopt, "read", Value::object()}}));
  EXPECT_EQ(recorded_tool_calls(Value::parse(R"({"toolName":"read","id":"i","arguments":{"p":1}})")),
            (std::vector<WorkspaceToolCall>{{"i", "read", Value{{"p", 1}}}}));
  EXPECT_TRUE(recorded_tool_calls(Value::parse(R"({"toolName":3})")).empty());
}

}  // namespace
}  // namespace mirel::agent
