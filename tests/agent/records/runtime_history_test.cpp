#include "agent/records/runtime_history.h"

#include <gtest/gtest.h>

#include "support/record_cases.h"

namespace mirel::agent {
namespace {

using testing::ReadCase;

constexpr const char* kNineKinds =
    "expected one of `workspaceToolRequest`, `workspaceToolResult`, `subagentRequest`, `subagentResult`, "
    "`userChoiceRequest`, `userChoiceResult`, `assistantCheckpoint`, `runtimeInstruction`, `userGuidance`";

std::string entry_outcome(std::string_view text) {
  auto entry = deserialize_runtime_history_entry(testing::value_of(text));
  return entry.ok() ? "ok" : entry.error().message;
}

// Read, written as text, read again: the canonical text and an equal entry.
std::string canonical_text(std::string_view text) {
  auto entry = deserialize_runtime_history_entry(testing::value_of(text));
  EXPECT_TRUE(entry.ok()) << text << ": " << (entry.ok() ? "" : entry.error().message);
  if (!entry.ok()) return "";
  std::string written;
  serialize_runtime_history_entry_text(*entry, written);
  auto again = deserialize_runtime_history_entry(serialize_runtime_history_entry(*entry));
  EXPECT_TRUE(again.ok() && *again == *entry) << written;
  EXPECT_EQ(serialize_runtime_history_entry(*entry), testing::value_of(written));
  return written;
}

TEST(RuntimeHistoryEntry, UnionTagAndShapes) {
  const std::string unknown = std::string("unknown variant `UserGuidance`, ") + kNineKinds;
  const ReadCase cases[] = {
      {R"({"kind":"userGuidance","guidanceId":"g","content":"c"})", "ok"},
      {R"({"kind":"UserGuidance","guidanceId":"g","content":"c"})", unknown.c_str()},
      {R"({"kind":0})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"guidanceId":"g"})", "missing field `kind`"},
      {R"([])", "missing field `kind`"},
      {R"(null)", "invalid type: null, expected internally tagged enum AiRuntimeHistoryEntry"},
      {R"("userGuidance")", "invalid type: string \"userGuidance\", expected internally tagged enum AiRuntimeHistoryEntry"},
      {R"(["userGuidance","g","c"])", "ok"},
      {R"(["userGuidance","g"])",
       "invalid length 1, expected struct variant AiRuntimeHistoryEntry::UserGuidance with 2 elements"},
      {R"(["userGuidance","g","c","x"])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"kind":"userGuidance","guidance_id":"g","content":"c"})", "ok"},
      {R"({"kind":"userGuidance","guidanceId":"g","guidance_id":"g","content":"c"})", "duplicate field `guidanceId`"},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_outcome(c.input), c.outcome) << c.input;
  EXPECT_EQ(canonical_text(R"(["userGuidance","g","c"])"), R"({"kind":"userGuidance","guidanceId":"g","content":"c"})");
  EXPECT_EQ(canonical_text(R"({"kind":"userGuidance","guidance_id":"g","content":"c","note":5})"),
            R"({"kind":"userGuidance","guidanceId":"g","content":"c"})");
}

TEST(RuntimeHistoryEntry, ToolVariantsReadByTheTables) {
  const ReadCase cases[] = {
      {R"({"kind":"subagentResult","toolCallId":"c1","output":null})", "ok"},
      {R"({"kind":"subagentResult","toolCallId":"c1"})", "missing field `output`"},
      {R"({"kind":"subagentResult"})", "missing field `toolCallId`"},
      {R"({"kind":"subagentResult","toolCallId":"c1","tool_call_id":"c1","output":1})", "duplicate field `toolCallId`"},
      {R"({"kind":"subagentResult","toolCallId":5,"output":1})", "invalid type: integer `5`, expected a string"},
      {R"(["subagentResult","c1",null])",
       "invalid length 2, expected struct variant AiRuntimeHistoryEntry::SubagentResult with 3 elements"},
      {R"(["workspaceToolRequest","c1"])",
       "invalid length 2, expected struct variant AiRuntimeHistoryEntry::WorkspaceToolRequest with 7 elements"},
      {R"(["workspaceToolRequest","c1",null,null,null,null,null])",
       "invalid length 6, expected struct variant AiRuntimeHistoryEntry::WorkspaceToolRequest with 7 elements"},
      {R"(["workspaceToolResult","c1",null,{"toolResults":[]}])", "ok"},
      {R"({"kind":"workspaceToolResult","toolCallId":"c","output":1,"imageObservations":null})",
       "invalid type: null, expected a sequence"},
      {R"({"kind":"workspaceToolResult","toolCallId":"c","output":1,"imageObservations":[null]})",
       "invalid type: null, expected struct AiToolImageObservation"},
      {R"({"kind":"workspaceToolRequest","toolCallId":"c","arguments":{},"toolCalls":[7]})",
       "invalid type: integer `7`, expected struct WorkspaceToolCall"},
      {R"({"kind":"workspaceToolRequest","toolCallId":"c","arguments":{},"toolCalls":[{"id":"a"}]})",
       "missing field `name`"},
      {R"({"kind":"workspaceToolRequest","toolCallId":"c","arguments":{},"toolCalls":{}})",
       "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_outcome(c.input), c.outcome) << c.input;

  constexpr const char* kObservation =
      R"({"observationId":"o","toolCallId":"c","toolName":"t","imageId":"i","mimeType":"image/png","contentSha256":"s","imageIndex":%s})";
  for (const char* index : {"4294967295", "4294967296", "-1", "1.5"}) {
    char observation[512];
    std::snprintf(observation, sizeof observation, kObservation, index);
    std::string entry = std::string(R"({"kind":"workspaceToolResult","toolCallId":"c","output":1,"imageObservations":[)") +
                        observation + "]}";
    std::string expected = index == std::string_view("4294967295")   ? "ok"
                           : index == std::string_view("4294967296") ? "invalid value: integer `4294967296`, expected u32"
                           : index == std::string_view("-1")         ? "invalid value: integer `-1`, expected u32"
                                                                     : "invalid type: floating point `1.5`, expected u32";
    EXPECT_EQ(entry_outcome(entry), expected) << index;
  }
}

TEST(RuntimeHistoryEntry, ToolVariantsAreWrittenByTheirRules) {
  EXPECT_EQ(canonical_text(R"({"kind":"subagentResult","toolCallId":"c1","output":null})"),
            R"({"kind":"subagentResult","toolCallId":"c1","requestSource":null,"output":null})");
  EXPECT_EQ(canonical_text(R"(["subagentResult","c1",null,{}])"),
            R"({"kind":"subagentResult","toolCallId":"c1","requestSource":null,"output":{}})");
  EXPECT_EQ(canonical_text(R"({"kind":"workspaceToolRequest","tool_call_id":"c","arguments":"{\"a\":1}","toolName":null,"toolCalls":null})"),
            R"({"kind":"workspaceToolRequest","toolCallId":"c","toolName":null,"requestSource":null,)"
            R"("assistantContent":null,"reasoningContent":null,"toolCalls":null,"arguments":"{\"a\":1}"})");
  EXPECT_EQ(canonical_text(R"({"kind":"workspaceToolRequest","toolCallId":"c","arguments":1,)"
                           R"("tool_calls":[{"name":"read"},["id2","write"],["id3","x",{"p":1}]]})"),
            R"({"kind":"workspaceToolRequest","toolCallId":"c","toolName":null,"requestSource":null,)"
            R"("assistantContent":null,"reasoningContent":null,"toolCalls":[{"id":null,"name":"read","arguments":null},)"
            R"({"id":"id2","name":"write","arguments":null},{"id":"id3","name":"x","arguments":{"p":1}}],"arguments":1})");
  // modelProjection: a present null is kept; no snake_case spelling.
  EXPECT_EQ(canonical_text(R"({"kind":"workspaceToolResult","toolCallId":"c","output":1,"modelProjection":null})"),
            R"({"kind":"workspaceToolResult","toolCallId":"c","requestSource":null,"output":1,"modelProjection":null})");
  EXPECT_EQ(canonical_text(R"({"kind":"workspaceToolResult","toolCallId":"c","output":1,"model_projection":{},)"
                           R"("imageObservations":[],"previewObservation":null})"),
            R"({"kind":"workspaceToolResult","toolCallId":"c","requestSource":null,"output":1})");
  EXPECT_EQ(canonical_text(R"({"kind":"workspaceToolResult","toolCallId":"c","output":1,"image_observations":[)"
                           R"(["o","c","t","i","image/png","s",0]]})"),
            R"({"kind":"workspaceToolResult","toolCallId":"c","requestSource":null,"output":1,"imageObservations":[)"
            R"({"observationId":"o","toolCallId":"c","toolName":"t","imageId":"i","mimeType":"image/png",)"
            R"("contentSha256":"s","imageIndex":0}]})");
}

TEST(RuntimeHistoryEntry, ChoiceCheckpointInstructionVariants) {
  constexpr const char* kRequest =
      R"({"toolCallId":"c","question":"q","options":[{"id":"a","label":"A"}],"recommendedOptionId":"a","requestedAt":1})";
  const std::string choice = std::string(R"({"kind":"userChoiceRequest","request":)") + kRequest + "}";
  EXPECT_EQ(canonical_text(choice),
            R"({"kind":"userChoiceRequest","request":{"toolCallId":"c","question":"q","options":[{"id":"a","label":"A"}],)"
            R"("recommendedOptionId":"a","decisionScope":"manual_decision","requestedAt":1},"requestSource":null,)"
            R"("assistantContent":null,"reasoningContent":null})");
  EXPECT_EQ(canonical_text(R"({"kind":"assistantCheckpoint","checkpointId":"k","content":"t","interrupted":null})"),
            R"({"kind":"assistantCheckpoint","checkpointId":"k","content":"t","reasoningContent":null})");
  EXPECT_EQ(canonical_text(R"({"kind":"assistantCheckpoint","checkpoint_id":"k","content":"t","interrupted":false,"interruption_reason":"user_cancel"})"),
            R"({"kind":"assistantCheckpoint","checkpointId":"k","content":"t","reasoningContent":null,)"
            R"("interrupted":false,"interruptionReason":"user_cancel"})");
  EXPECT_EQ(canonical_text(R"(["assistantCheckpoint","k","t"])"),
            R"({"kind":"assistantCheckpoint","checkpointId":"k","content":"t","reasoningContent":null})");
  EXPECT_EQ(canonical_text(R"({"kind":"runtimeInstruction","instructionId":"i","content":"c",)"
                           R"("context_injection":1,"approval_denial":{},"contextInjection":null})"),
            R"({"kind":"runtimeInstruction","instructionId":"i","content":"c"})");
  EXPECT_EQ(canonical_text(R"({"kind":"runtimeInstruction","instruction_id":"i","content":"c","contextInjection":{}})"),
            R"({"kind":"runtimeInstruction","instructionId":"i","content":"c","contextInjection":{}})");
  EXPECT_EQ(canonical_text(R"({"kind":"userChoiceResult","result":["c","",null,"user",2],"output":null})"),
            R"({"kind":"userChoiceResult","result":{"toolCallId":"c","selectedOptionId":"","source":"user",)"
            R"("decidedAt":2},"requestSource":null,"output":null})");

  const std::string resolution_prefix =
      R"({"kind":"runtimeInstruction","instructionId":"i","content":"c","approvalResolution":)"
      R"({"sourceMessageId":"m","toolCallId":"t","actionDigest":"d","replyMessageId":"r","source":"s","decidedAt":1,"decision":)";
  const std::string denial_prefix =
      R"({"kind":"runtimeInstruction","instructionId":"i","content":"c","approvalDenial":{"sourceMessageId":"m","toolCallIds":[],"approvalKeys":["k"],"decidedAt":)";
  const struct {
    std::string input;
    const char* outcome;
  } cases[] = {
      {R"({"kind":"userChoiceResult","result":["c","a",null,"user",2]})", "missing field `output`"},
      {R"({"kind":"userChoiceResult"})", "missing field `result`"},
      {R"({"kind":"userChoiceRequest","request":{"toolCallId":"c","question":"q","options":[],)"
       R"("recommendedOptionId":"a","requestedAt":1,"decisionScope":null}})",
       "invalid type: null, expected string or map"},
      {R"({"kind":"userChoiceRequest","request":["c","q",[],"a"]})",
       "invalid length 5, expected struct UserChoiceRequest with 6 elements"},
      {R"({"kind":"userChoiceRequest","request":["c","q",[],"a","user_preference",1,2]})",
       "invalid length 7, expected 6 elements in sequence"},
      {R"({"kind":"userChoiceRequest","request":"c"})", "invalid type: string \"c\", expected struct UserChoiceRequest"},
      {R"({"kind":"userChoiceRequest","request":["c","q",[],"a",{"agent_execution":{}},1]})", "ok"},
      {R"({"kind":"userChoiceResult","result":["c","a",null,{"agent_timeout":{}},2],"output":null})", "ok"},
      {denial_prefix + "18446744073709551615}}", "ok"},
      {denial_prefix + "1.0}}", "invalid type: floating point `1.0`, expected u64"},
      {denial_prefix + "-1}}", "invalid value: integer `-1`, expected u64"},
      {denial_prefix + "\"5\"}}", "invalid type: string \"5\", expected u64"},
      {R"({"kind":"runtimeInstruction","instructionId":"i","content":"c","approvalDenial":5})",
       "invalid type: integer `5`, expected struct ApprovalDenial"},
      {R"({"kind":"runtimeInstruction","instructionId":"i","content":"c","approvalDenial":["m",[],[]]})",
       "invalid length 3, expected struct ApprovalDenial with 4 elements"},
      {resolution_prefix + R"("reject"}})", "ok"},
      {resolution_prefix + R"({"reject":null}}})", "ok"},
      {resolution_prefix + R"({"reject":{}}}})", "ok"},
      {resolution_prefix + R"({"reject":1}}})", "invalid type: integer `1`, expected unit"},
      {resolution_prefix + R"({"reject":{"why":null}}}})", "invalid type: map, expected unit"},
      {resolution_prefix + R"({"reject":null,"skip":null}}})",
       "invalid value: map, expected map with a single key"},
      {resolution_prefix + R"("Reject"}})",
       "unknown variant `Reject`, expected one of `approve`, `reject`, `skip`, `clarify`"},
      {R"({"kind":"assistantCheckpoint","checkpointId":"k","content":"t","interrupted":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_outcome(c.input), c.outcome) << c.input;
  EXPECT_NE(canonical_text(resolution_prefix + R"({"reject":{}}}})").find(R"("decision":"reject")"), std::string::npos);
}

TEST(RuntimeHistoryEntry, WorkspaceToolCallForms) {
  const ReadCase cases[] = {
      {R"({"name":"read"})", "ok"},
      {R"(["id","read"])", "ok"},
      {R"([])", "invalid length 0, expected struct WorkspaceToolCall with 3 elements"},
      {R"(["id"])", "invalid length 1, expected struct WorkspaceToolCall with 3 elements"},
      {R"(["id","read",1,2])", "invalid length 4, expected fewer elements in array"},
      {R"({"id":3,"name":"read"})", "invalid type: integer `3`, expected a string"},
      {R"({"id":"x"})", "missing field `name`"},
      {R"(true)", "invalid type: boolean `true`, expected struct WorkspaceToolCall"},
  };
  testing::expect_outcomes<WorkspaceToolCall>(cases);
  auto call = testing::read_ok<WorkspaceToolCall>(R"({"name":"edit","arguments":"{\"path\":\"a\"}"})");
  EXPECT_TRUE(call.arguments.is_string());
  EXPECT_EQ(json::encode_compact(call), R"({"id":null,"name":"edit","arguments":"{\"path\":\"a\"}"})");
}

}  // namespace
}  // namespace mirel::agent
