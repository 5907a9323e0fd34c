// The progress event builders: each sets exactly its fields.

#include <gtest/gtest.h>

#include "agent/completion/turn_stream_events.h"
#include "core/json/json.h"

namespace mirel::agent {
namespace {

ToolProgress progress(std::optional<std::string> text, std::optional<std::string> tool_name,
                      std::optional<std::string> tool_phase, std::optional<bool> tool_ok) {
  ToolProgress progress;
  progress.text = std::move(text);
  progress.tool_name = std::move(tool_name);
  progress.tool_phase = std::move(tool_phase);
  progress.tool_ok = tool_ok;
  return progress;
}

TEST(TurnStreamEvents, BuildersSetExactlyTheirFields) {
  struct Case {
    AiAgentStreamEvent event;
    std::string_view expected;
  };
  AiPresentedImage image{"i1", "image-1", "plot.png", "image/png", "data:image/png;base64,AA=="};
  std::vector<Case> cases = {
      {model_delta_event("s1", "m1", "Hel"),
       R"({"messageId":"m1","phase":"calling_model","sessionId":"s1","text":"Hel","turnId":"m1","type":"delta"})"},
      {model_delta_event("s1", "m1", ""),
       R"({"messageId":"m1","phase":"calling_model","sessionId":"s1","text":"","turnId":"m1","type":"delta"})"},
      {thinking_delta_event("s1", "m1", "hm"),
       R"({"messageId":"m1","phase":"calling_model","sessionId":"s1","text":"hm","turnId":"m1","type":"thinking_delta"})"},
      {image_generated_event("s1", "m1", image),
       R"({"image":{"assetId":"image-1","dataUrl":"data:image/png;base64,AA==","id":"i1","mimeType":"image/png","name":"plot.png"},"messageId":"m1","phase":"calling_model","sessionId":"s1","turnId":"m1","type":"image_generated"})"},
      {model_round_start_event("s1", "m1"),
       R"({"messageId":"m1","phase":"calling_model","sessionId":"s1","status":"streaming","turnId":"m1","type":"model_round_start"})"},
      {guidance_consumed_event("s1", "m1", "g7"),
       R"({"messageId":"m1","phase":"calling_model","sessionId":"s1","status":"streaming","toolCallId":"g7","turnId":"m1","type":"guidance_consumed"})"},
      {tool_progress_event("tool_start", "s1", "m1", progress("t", "read_file", "start", std::nullopt)),
       R"({"messageId":"m1","phase":"running_tool","sessionId":"s1","text":"t","toolName":"read_file","toolPhase":"start","turnId":"m1","type":"tool_start"})"},
      {tool_progress_event("tool_result", "s1", "m1", progress(std::nullopt, std::nullopt, "Start", false)),
       R"({"messageId":"m1","phase":"waiting_for_tool","sessionId":"s1","toolOk":false,"toolPhase":"Start","turnId":"m1","type":"tool_result"})"},
      {tool_progress_event("safety_review_result", "s1", "m1", {}),
       R"({"messageId":"m1","phase":"waiting_for_tool","sessionId":"s1","turnId":"m1","type":"safety_review_result"})"},
  };
  for (const auto& c : cases) {
    // Absent fields are those the writer leaves null or out.
    json::Value written = json::encode(c.event);
    json::Value present = json::Value::object();
    for (const auto& [key, value] : written.items()) {
      if (!value.is_null()) present[key] = value;
    }
    EXPECT_EQ(json::write_compact(present), c.expected);
  }
}

std::vector<std::string> types_and_texts(const AiTurnEventSink& sink) {
  std::vector<std::string> seen;
  for (const auto& event : sink.events()) {
    seen.push_back(event.type + ":" + event.text.value_or(event.image ? event.image->id : "-"));
  }
  return seen;
}

TEST(TurnStreamEvents, RoundOutputGoesOutOnceAndImagesAreNotRepeated) {
  AiPresentedImage first{"i1", "image-a", "a.png", "image/png", "data:image/png;base64,AA=="};
  AiPresentedImage same_id = first;
  same_id.asset_id = "image-b";
  AiPresentedImage same_asset{"i3", "image-a", "c.png", "image/png", "data:image/png;base64,AA=="};
  AiPresentedImage fresh{"i4", "image-d", "d.png", "image/png", "data:image/png;base64,AA=="};
  ProviderCallOutcome round;
  round.reasoning = " \n\t";
  round.answer_chunks = {"", "Hi"};
  round.generated_images = {{"c", first}, {"c", same_id}, {"c", same_asset}};
  AiTurnEventSink sink;
  emit_round_output_events(round, sink, "s1", "m1");
  EXPECT_EQ(types_and_texts(sink), (std::vector<std::string>{"delta:", "delta:Hi", "image_generated:i1"}));

  round.reasoning = "now visible";
  round.generated_images.push_back({"c", fresh});
  emit_round_output_events(round, sink, "s1", "m1");
  EXPECT_EQ(types_and_texts(sink),
            (std::vector<std::string>{"delta:", "delta:Hi", "image_generated:i1", "image_generated:i4"}));
}

}  // namespace
}  // namespace mirel::agent
