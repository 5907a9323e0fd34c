#include "agent/turn/trajectory.h"

#include <gtest/gtest.h>

#include "agent/runtime/frozen_tool_result_projection.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

json::Value parse(std::string_view text) { return json::parse(text).value(); }

WorkspaceToolExchange three_call_exchange() {
  WorkspaceToolExchange exchange;
  exchange.request = parse(R"({"calls":[{"id":"c1","name":"read_file","arguments":{"path":"a.c"}},
                                        {"id":"c2","name":"read_file","arguments":{"path":"b.c"}},
                                        {"id":"c3","name":"list_workspace","arguments":{}}]})");
  exchange.request_source = "provider_native_tool_call";
  exchange.results = {parse(R"({"id":"c1","name":"read_file","ok":true,"result":"int a;"})"),
                      parse(R"({"id":"c2","name":"read_file","ok":false,"error":"missing"})")};
  return exchange;
}

TEST(Trajectory, UserTextKeepsLeadingSpaceAndBlankTextGivesNothing) {
  EXPECT_TRUE(build_runtime_trajectory_messages(" \n\t", {}).empty());
  auto messages = build_runtime_trajectory_messages("  fix it \n", {});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].role, "user");
  EXPECT_EQ(messages[0].content, "  fix it");
  EXPECT_FALSE(messages[0].entry_id);
}

TEST(Trajectory, ToolExchangeShowsOneResultMessagePerAnsweredCall) {
  auto messages = build_tool_trajectory_messages(three_call_exchange());
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].role, "assistant");
  EXPECT_TRUE(messages[0].content.starts_with("[mirel_ai runtime workspace tool action request]\n{\n  \"calls\": ["));
  EXPECT_EQ(messages[0].entry_id, "runtime:workspaceToolRequest:c1");
  const auto& request = std::get<AiRuntimeHistoryEntry::WorkspaceToolRequest>(*messages[0].runtime);
  EXPECT_EQ(request.tool_calls->size(), 3u);
  EXPECT_EQ(request.tool_name, "read_file");

  EXPECT_EQ(messages[1].entry_id, "runtime:workspaceToolResult:c1");
  EXPECT_EQ(messages[2].entry_id, "runtime:workspaceToolResult:c2");
  EXPECT_EQ(messages[1].content,
            "[mirel_ai runtime tool results]\n"
            "{\n"
            "  \"actionKey\": null,\n"
            "  \"instruction\": \"This is the authoritative runtime-owned Mirel AI workspace tool result for the "
            "preceding assistant tool request. Use it as completed execution result. Do not repeat completed tool "
            "actions unless verification is necessary.\",\n"
            "  \"invariant\": \"assistant_action_request -> runtime_execution -> tool_result_context -> "
            "next_model_turn\",\n"
            "  \"kind\": \"workspace_tool\",\n"
            "  \"requestSource\": \"provider_native_tool_call\",\n"
            "  \"schema\": \"mirel_ai_runtime_trajectory_v1\",\n"
            "  \"toolResults\": [\n"
            "    {\n"
            "      \"id\": \"c1\",\n"
            "      \"name\": \"read_file\",\n"
            "      \"ok\": true,\n"
            "      \"result\": \"int a;\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(Trajectory, FrozenProjectionDecidesTheResultText) {
  WorkspaceToolExchange exchange = three_call_exchange();
  exchange.results.resize(1);
  auto projection = freeze_tool_result_projection("c1", exchange.results[0]);
  ASSERT_TRUE(projection) << projection.error().message;

  exchange.model_projections = {*projection};
  auto frozen = build_tool_trajectory_messages(exchange);
  EXPECT_EQ(frozen[1].content, "[mirel_ai runtime tool results]\n" + (*projection)["text"].get<std::string>());
  EXPECT_TRUE(std::get<AiRuntimeHistoryEntry::WorkspaceToolResult>(*frozen[1].runtime).model_projection.present);

  json::Value tampered = *projection;
  tampered["sha256"] = std::string(64, '0');
  exchange.model_projections = {tampered};
  auto invalid = build_tool_trajectory_messages(exchange);
  EXPECT_EQ(invalid[1].content,
            "[mirel_ai runtime tool results]\n[invalid stored projection: Stored tool result projection "
            "version/hash mismatch]");
}

TEST(Trajectory, RequestWithoutCallsFallsBackToOneEnvelope) {
  WorkspaceToolExchange exchange;
  exchange.request = parse(R"({"type":"runtime-recovered-or-parse-error"})");
  exchange.results = {parse(R"({"ok":false})"), parse(R"({"ok":true})")};
  exchange.loop_feedback = {"Same call again."};
  auto messages = build_tool_trajectory_messages(exchange);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_FALSE(messages[0].runtime);
  EXPECT_FALSE(messages[1].runtime);
  json::Value envelope = json::parse(messages[1].content.substr(messages[1].content.find('\n') + 1)).value();
  EXPECT_EQ(envelope["toolResults"].size(), 2u);
  EXPECT_TRUE(envelope["instruction"].get<std::string>().starts_with("These are authoritative"));
  EXPECT_EQ(messages[2].content, "Workspace tool loop feedback:\nSame call again.");

  exchange.results.clear();
  exchange.loop_feedback.clear();
  EXPECT_EQ(build_tool_trajectory_messages(exchange).size(), 1u);
}

TEST(Trajectory, UserChoiceResultObjects) {
  UserChoiceExchange exchange;
  exchange.request = {"choice-1", "Which board?", {{"a", "STM32", std::nullopt}, {"b", "ESP32", "Wi-Fi"}}, "a"};
  EXPECT_EQ(build_user_choice_trajectory_messages(exchange).size(), 1u);

  auto result_of = [&](UserChoiceResult result) {
    exchange.result = result;
    auto messages = build_user_choice_trajectory_messages(exchange);
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].entry_id, "runtime:userChoiceResult:choice-1");
    const std::string& content = messages[1].content;
    EXPECT_TRUE(content.starts_with("[mirel_ai runtime user choice result]\n"));
    return json::parse(content.substr(content.find('\n') + 1)).value();
  };
  json::Value chosen = result_of({"choice-1", "b", std::nullopt, UserChoiceDecisionSource::agent_timeout, 7});
  EXPECT_EQ(chosen["selectedLabel"], "ESP32");
  EXPECT_EQ(chosen["selectedDescription"], "Wi-Fi");
  EXPECT_EQ(chosen["source"], "agent_timeout");
  EXPECT_EQ(chosen["decidedAt"], 7);
  json::Value unknown = result_of({"choice-1", "z", std::nullopt, UserChoiceDecisionSource::user, 7});
  EXPECT_TRUE(unknown["selectedLabel"].is_null());
  EXPECT_TRUE(unknown["selectedDescription"].is_null());
  json::Value free_text = result_of({"choice-1", "", "neither", UserChoiceDecisionSource::user, 7});
  EXPECT_EQ(free_text["responseKind"], "free_text");
  EXPECT_FALSE(free_text.contains("question"));
  EXPECT_FALSE(free_text.contains("selectedOptionId"));

  auto request = build_user_choice_trajectory_messages(exchange)[0];
  EXPECT_EQ(request.entry_id, "runtime:userChoiceRequest:choice-1");
  EXPECT_NE(request.content.find("\"type\": \"provider-native-user-choice\""), std::string::npos);
}

TEST(Trajectory, OtherEntriesGuidanceAndSubagents) {
  RuntimeEntryRun run;
  run.entries.push_back(AiRuntimeHistoryEntry::AssistantCheckpoint{"cp", "so far", std::nullopt, std::nullopt, std::nullopt});
  run.entries.push_back(AiRuntimeHistoryEntry::UserGuidance{"g", "ignored here"});
  run.entries.push_back(AiRuntimeHistoryEntry::RuntimeInstruction{"in", "Now verify.", std::nullopt, std::nullopt, std::nullopt});
  auto messages = build_runtime_trajectory_messages("", {run});
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].role, "assistant");
  EXPECT_EQ(messages[1].entry_id, "runtime:runtimeInstruction:in");

  GuidanceItem guidance{"g1", "use UART2", "Earlier instruction", "Half done", "thinking"};
  auto guided = project_runtime_instruction(guidance);
  ASSERT_EQ(guided.size(), 3u);
  EXPECT_EQ(guided[0].entry_id, "runtime:runtimeInstruction:guidance-prior-g1");
  EXPECT_EQ(guided[1].entry_id, "runtime:assistantCheckpoint:guidance-checkpoint-g1");
  EXPECT_EQ(guided[2].entry_id, "runtime:userGuidance:g1");
  EXPECT_EQ(project_runtime_instruction({"g2", "only this", std::nullopt, std::nullopt, std::nullopt}).size(), 1u);

  SubagentExchange first{{}, std::nullopt, std::nullopt, std::nullopt, parse(R"({"other":1})")};
  SubagentExchange second = first;
  auto a = build_subagent_trajectory_messages(first);
  auto b = build_subagent_trajectory_messages(second);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].entry_id, b[0].entry_id);
  EXPECT_EQ(a[0].entry_id->size(), std::string("runtime:subagentRequest:mirel_ai_sub_").size() + 16);
  EXPECT_EQ(std::get<AiRuntimeHistoryEntry::SubagentRequest>(*a[0].runtime).arguments, parse(R"({"tasks":[]})"));
  EXPECT_NE(a[0].content.find("\"other\": 1"), std::string::npos);

  first.results = {subagent_result_object({"t1", "scan", std::nullopt, false, std::nullopt})};
  auto with_results = build_subagent_trajectory_messages(first);
  ASSERT_EQ(with_results.size(), 2u);
  EXPECT_NE(with_results[1].content.find("\"error\": \"Subagent failed\""), std::string::npos);
  EXPECT_NE(with_results[1].content.find("\"role\": null"), std::string::npos);
}

tools::WorkspaceToolOutcome outcome(std::string id, std::string name, bool ok, json::Value result = json::Value::object()) {
  tools::WorkspaceToolOutcome o;
  o.tool_call_id = std::move(id);
  o.name = std::move(name);
  o.content = ok ? "done" : "failed";
  o.result = std::move(result);
  o.ok = ok;
  return o;
}

TEST(Trajectory, RecordedResultsJoinTheWaitingExchangeOrStartANewOne) {
  std::vector<RuntimeTrajectoryItem> trajectory;
  WorkspaceToolExchange waiting;
  waiting.request = parse(R"({"calls":[{"id":"c1","name":"read_file","arguments":{}},
                                       {"id":"c2","name":"read_file","arguments":{}}]})");
  waiting.request_source = "provider_native_tool_call";
  trajectory.emplace_back(waiting);

  record_tool_results(trajectory, {outcome("c1", "read_file", true), outcome("c2", "read_file", false)});
  ASSERT_EQ(trajectory.size(), 1u);
  auto& exchange = std::get<WorkspaceToolExchange>(trajectory[0]);
  ASSERT_EQ(exchange.model_projections.size(), 2u);
  for (const auto& projection : exchange.model_projections) {
    ASSERT_TRUE(projection);
    EXPECT_FALSE(projection->contains("projectionError"));
  }
  // The projection shows the model the same result text in every later round.
  auto messages = build_tool_trajectory_messages(exchange);
  EXPECT_EQ(messages[1].content,
            "[mirel_ai runtime tool results]\n" + (*exchange.model_projections[0])["text"].get<std::string>());

  std::vector<RuntimeTrajectoryItem> partial;
  WorkspaceToolExchange three = waiting;
  three.request["calls"].push_back(parse(R"({"id":"c3","name":"read_file","arguments":{}})"));
  partial.emplace_back(three);
  record_tool_results(partial, {outcome("c1", "read_file", true), outcome("c2", "read_file", true)});
  EXPECT_EQ(*std::get<WorkspaceToolExchange>(partial[0]).model_projections[0],
            parse(R"({"projectionError":"native result count mismatch"})"));
  record_tool_results(partial, {outcome("c3", "read_file", true)});
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_FALSE(std::get<WorkspaceToolExchange>(partial[0]).model_projections[2]);

  record_tool_results(trajectory, {outcome("r1", "read_file", true)});
  ASSERT_EQ(trajectory.size(), 2u);
  EXPECT_EQ(std::get<WorkspaceToolExchange>(trajectory[1]).request, parse(R"({"type":"runtime-recovered-or-parse-error"})"));

  trajectory.emplace_back(SubagentExchange{});
  record_tool_results(trajectory, {outcome("r2", "read_file", true)});
  EXPECT_EQ(trajectory.size(), 4u);
  record_tool_results(trajectory, {});
  EXPECT_EQ(trajectory.size(), 4u);
}

TEST(Trajectory, ProjectionAndImageChecksOfABatch) {
  std::vector<json::Value> facing = {parse(R"({"id":"a"})"), parse(R"({"id":"b"})"), parse(R"({"id":"c"})")};
  std::vector<WorkspaceToolCall> two = {{"a", "read_file", {}}, {"b", "read_file", {}}};
  for (const auto& entry : verified_result_projections(facing, two)) {
    EXPECT_EQ(entry, parse(R"({"projectionError":"native result count mismatch"})"));
  }
  std::vector<WorkspaceToolCall> unnamed = {{std::nullopt, "x", {}}, {"", "x", {}}, {std::nullopt, "x", {}}};
  for (const auto& entry : verified_result_projections(facing, unnamed)) EXPECT_FALSE(entry);

  json::Value attachment = parse(R"({"images":[{"__mirel_aiImageAttachment":true,"mimeType":"image/png",
                                               "dataUrl":"data:image/png;base64,AA=="}],"imageAssets":[]})");
  std::vector<tools::WorkspaceToolOutcome> results = {outcome("p", "present_image", true, attachment),
                                                      outcome("f", "capture_window", false, attachment),
                                                      outcome("w", "capture_window", true, attachment),
                                                      outcome("r", "read_file", true)};
  std::vector<json::Value> values = model_facing_tool_results(results);
  auto observations = tool_result_image_observations(results, 0, values);
  for (const auto& list : observations) EXPECT_TRUE(list.empty());
  EXPECT_FALSE(values[0].contains("imageObservationError"));
  EXPECT_FALSE(values[1].contains("imageObservationError"));
  ASSERT_TRUE(values[2].contains("imageObservationError"));
  EXPECT_TRUE(values[2]["imageObservationError"].get<std::string>().starts_with("TOOL_IMAGE_EVIDENCE_UNAVAILABLE: "));
  EXPECT_FALSE(values[3].contains("imageObservationError"));
}

TEST(Trajectory, SmallServices) {
  EXPECT_EQ(prefix_user_request("   ", "Do X."), "Do X.");
  EXPECT_EQ(prefix_user_request(" build it \n", "Do X."), "Original user request:\nbuild it\n\nDo X.");
  std::vector<json::Value> history = {
      parse(R"({"id":"m1","runtimeHistory":[{"kind":"workspaceToolRequest","toolCalls":[{"id":"c1"},{"name":"x"},{"id":"c2"}]},
                                             {"kind":"workspaceToolResult","toolCalls":[{"id":"no"}]}]})"),
      parse(R"({"id":7,"runtimeHistory":[{"kind":"workspaceToolRequest","toolCalls":[{"id":"c9"}]}]})"),
      parse(R"({"id":"m2","runtimeHistory":{}})")};
  auto refs = list_history_tool_call_refs(history);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0], (std::pair<std::string, std::string>{"m1", "c1"}));
  EXPECT_EQ(refs[1], (std::pair<std::string, std::string>{"m1", "c2"}));
  EXPECT_EQ(json::write_compact(subagent_result_object({"t", "n", "r", true, "ok text"})),
            R"({"id":"t","name":"n","ok":true,"result":"ok text","role":"r"})");
}

}  // namespace
}  // namespace mirel::agent
