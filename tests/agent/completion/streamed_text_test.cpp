#include "agent/completion/streamed_text.h"

#include <gtest/gtest.h>

#include <memory>

namespace mirel::agent {
namespace {

using provider::StreamSignalKind;

StreamedTextOptions opts(AnswerMode mode = AnswerMode::live, bool images = false) {
  StreamedTextOptions options;
  options.session_id = "s";
  options.message_id = "m";
  options.mode = mode;
  options.image_generation = images;
  return options;
}

struct Piece {
  StreamSignalKind kind;
  std::string text;
};

// "type:text" for each text event of the sink, adjacent ones of one type merged.
std::vector<std::string> text_events(const AiTurnEventSink& sink, bool merge = true) {
  std::vector<std::string> out;
  std::string last_type;
  for (const auto& event : sink.events()) {
    std::string text = event.text.value_or("");
    if (merge && event.type == last_type && !out.empty()) {
      out.back() += text;
    } else {
      out.push_back(event.type + ":" + text);
    }
    last_type = event.type;
  }
  return out;
}

std::vector<std::string> run(const std::vector<Piece>& pieces, StreamedTextOptions options = {}, bool merge = true) {
  AiTurnEventSink sink;
  options.session_id = "s";
  options.message_id = "m";
  AiStreamedTextState state(sink, options);
  for (const auto& piece : pieces) state.update(piece.kind, piece.text);
  state.finish();
  return text_events(sink, merge);
}

std::vector<Piece> answer_split_at(std::string_view text, std::size_t at) {
  return {{StreamSignalKind::answer_text, std::string(text.substr(0, at))},
          {StreamSignalKind::answer_text, std::string(text.substr(at))}};
}

TEST(StreamedText, ThinkTagsGiveTheSameEventsWhereverThePieceIsCut) {
  const std::string text = "<think>plan</think>Answer";
  const std::vector<std::string> expected = {"thinking_delta:plan", "delta:Answer"};
  for (std::size_t at = 0; at <= text.size(); ++at) {
    EXPECT_EQ(run(answer_split_at(text, at)), expected) << "cut at " << at;
  }
  // Every byte its own piece.
  std::vector<Piece> bytes;
  for (char c : text) bytes.push_back({StreamSignalKind::answer_text, std::string(1, c)});
  EXPECT_EQ(run(bytes), expected);
}

TEST(StreamedText, InlineTagEdgeCases) {
  struct Case {
    const char* label;
    std::vector<Piece> pieces;
    std::vector<std::string> expected;
  };
  const auto answer = StreamSignalKind::answer_text;
  const std::vector<Case> cases = {
      {"close without open", {{answer, "plan</think>Answer"}}, {"thinking_delta:plan", "delta:Answer"}},
      {"mixed case", {{answer, "Hi <THINK>plan</Think>Bye"}}, {"thinking_delta:plan", "delta:Hi Bye"}},
      {"mm tags", {{answer, "<mm:think>p</mm:think>A"}}, {"thinking_delta:p", "delta:A"}},
      {"cut tag at the end stays text", {{answer, "A <thi"}}, {"delta:A <thi"}},
      {"white space thinking waits for a visible character",
       {{StreamSignalKind::reasoning_text, "   "}, {StreamSignalKind::reasoning_text, "x"}},
       {"thinking_delta:   x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.pieces, {}, false), c.expected) << c.label;
}

TEST(StreamedText, ThinkingIsBatchedBy32Characters) {
  AiTurnEventSink sink;
  AiStreamedTextState state(sink, opts());
  state.update(StreamSignalKind::reasoning_text, "a");
  ASSERT_EQ(sink.events().size(), 1u);
  for (int i = 0; i < 31; ++i) state.update(StreamSignalKind::reasoning_text, "\xE4\xB8\xAD");  // 31 CJK characters
  EXPECT_EQ(sink.events().size(), 1u);
  state.update(StreamSignalKind::reasoning_text, "b");
  ASSERT_EQ(sink.events().size(), 2u);
  EXPECT_EQ(sink.events()[1].text->size(), 31u * 3 + 1);
  EXPECT_EQ(sink.events()[1].phase, "calling_model");
  EXPECT_EQ(sink.events()[1].turn_id, "m");
}

TEST(StreamedText, ToolMarkupNeverReachesADelta) {
  struct Case {
    const char* label;
    std::string text;
    std::string visible;  // all delta text
  };
  const std::vector<Case> cases = {
      {"DSML line", "Let me look.\n<||DSML||invoke name=\"read\">\nrest", "Let me look.\n"},
      {"fullwidth DSML", "Ok\n<\xEF\xBD\x9C\xEF\xBD\x9C" "dsml\xEF\xBD\x9C\xEF\xBD\x9C" "calls>\n", "Ok\n"},
      {"DSML inside a fence is shown", "```\n<||dsml||calls>\n```\n", "```\n<||dsml||calls>\n```\n"},
      {"indented DSML is shown", "    <||dsml||calls>\n", "    <||dsml||calls>\n"},
      {"keyword followed by a letter", "<||dsml||callsx\n", "<||dsml||callsx\n"},
      {"fenced tool block", "  ```mirel_ai_tool\n{\"calls\":[]}\n```", ""},
      {"tool block after prose", "Here it is:\n```mirel_ai_tool\n{}\n```", "Here it is:\n"},
      {"upper-case subagent tag", "Some words <MIREL_AI_SUBAGENTS>x", "Some words "},
      {"json call object", "{\"calls\":[{\"name\":\"x\"}]}", ""},
      {"short json object", "{\"a\":1}", ""},
  };
  for (const auto& c : cases) {
    for (std::size_t at = 0; at <= c.text.size(); ++at) {
      std::string visible;
      for (const auto& line : run(answer_split_at(c.text, at))) {
        ASSERT_TRUE(line.starts_with("delta:")) << c.label << ": " << line;
        visible += line.substr(6);
      }
      EXPECT_EQ(visible, c.visible) << c.label << " cut at " << at;
    }
  }
}

TEST(StreamedText, MarkupAllowedWhenTheUserAsksForIt) {
  StreamedTextOptions options;
  options.markup_allowed = true;
  EXPECT_EQ(run({{StreamSignalKind::answer_text, "A\n<||dsml||invoke>\n"}}, options), std::vector<std::string>{"delta:A\n<||dsml||invoke>\n"});
}

TEST(StreamedText, ProseIsHeldBack96Characters) {
  AiTurnEventSink sink;
  AiStreamedTextState state(sink, opts());
  state.update(StreamSignalKind::answer_text, std::string(96, 'a'));
  EXPECT_TRUE(sink.events().empty());
  state.update(StreamSignalKind::answer_text, "b");
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].text, "a");
  state.finish();
  ASSERT_EQ(sink.events().size(), 2u);
  EXPECT_EQ(sink.events()[1].text, std::string(95, 'a') + "b");
  EXPECT_TRUE(state.answer_emitted());
}

TEST(StreamedText, TextProtocolDetectorStopsTheAnswer) {
  StreamedTextOptions options = opts();
  options.protocol_detector = [](std::string_view answer) -> std::optional<std::size_t> {
    auto at = answer.find("CALL:");
    return at == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(at);
  };
  AiTurnEventSink sink;
  AiStreamedTextState state(sink, options);
  EXPECT_FALSE(state.update(StreamSignalKind::answer_text, "Sure. CA").stop);
  auto update = state.update(StreamSignalKind::answer_text, "LL: x");
  EXPECT_TRUE(update.stop);
  EXPECT_EQ(update.visible, "");
  EXPECT_TRUE(state.update(StreamSignalKind::answer_text, "more").stop);
  state.finish();
  ASSERT_EQ(text_events(sink), std::vector<std::string>{"delta:Sure. CA"});
  EXPECT_TRUE(state.answer_stopped());
}

TEST(StreamedText, DeliveryModes) {
  const std::vector<Piece> pieces = {{StreamSignalKind::reasoning_text, "why"}, {StreamSignalKind::answer_text, "Done."}};
  StreamedTextOptions deferred = opts(AnswerMode::deferred);
  StreamedTextOptions silent = opts(AnswerMode::silent);
  EXPECT_EQ(run(pieces, deferred), std::vector<std::string>{"thinking_delta:why"});
  EXPECT_EQ(run(pieces, silent), std::vector<std::string>{});

  AiTurnEventSink sink;
  AiStreamedTextState state(sink, opts(AnswerMode::deferred));
  for (const auto& piece : pieces) state.update(piece.kind, piece.text);
  state.replay_deferred_answer();
  EXPECT_EQ(text_events(sink), (std::vector<std::string>{"thinking_delta:why", "delta:Done."}));
}

TEST(StreamedText, RetryStartsClean) {
  AiTurnEventSink sink;
  AiStreamedTextState state(sink, opts());
  state.update(StreamSignalKind::reasoning_text, "a");
  state.update(StreamSignalKind::reasoning_text, "bc");
  state.update(StreamSignalKind::answer_text, "<think>half");
  state.update(StreamSignalKind::provider_retry, "Retrying");
  state.update(StreamSignalKind::answer_text, "Fresh");
  state.finish();
  EXPECT_EQ(text_events(sink, false), (std::vector<std::string>{"thinking_delta:a", "thinking_delta:bchalf",
                                                                  "provider_retry:Retrying", "delta:Fresh"}));
  EXPECT_EQ(sink.events()[2].status, "streaming");
  EXPECT_EQ(state.thinking_text(), "");
}

TEST(StreamedText, ImageProgressDropsRepeats) {
  AiTurnEventSink sink;
  AiStreamedTextState state(sink, opts(AnswerMode::live, true));
  for (auto kind : {StreamSignalKind::image_generation_in_progress, StreamSignalKind::image_generation_in_progress,
                    StreamSignalKind::image_generation_generating, StreamSignalKind::image_generation_in_progress}) {
    state.update(kind, "");
  }
  state.update(StreamSignalKind::partial_image, "data:image/webp;base64,AAAA");
  state.update(StreamSignalKind::partial_image, "data:image/webp;base64,AAAA");
  state.update(StreamSignalKind::partial_image, "   ");
  ASSERT_EQ(sink.events().size(), 4u);
  const auto& preview = sink.events()[3];
  EXPECT_EQ(preview.status, "partial_image");
  ASSERT_TRUE(preview.image);
  EXPECT_EQ(preview.image->mime_type, "image/webp");
  EXPECT_EQ(preview.image->id, "m-generated-image-preview");
  EXPECT_EQ(preview.image->name, "generated-image-preview.png");
}

TEST(StreamedText, EndOfStreamIgnoresLaterPieces) {
  EXPECT_EQ(run({{StreamSignalKind::answer_text, "A"}, {StreamSignalKind::native_action, ""},
                 {StreamSignalKind::answer_text, "B"}}),
            std::vector<std::string>{"delta:A"});
  AiTurnEventSink sink;
  StreamedTextOptions options;
  AiStreamedTextState state(sink, options);
  state.update(StreamSignalKind::native_action, "");
  EXPECT_FALSE(state.hid_after_native_action());
  state.update(StreamSignalKind::answer_text, "");
  EXPECT_FALSE(state.hid_after_native_action());
  state.update(StreamSignalKind::answer_text, "B");
  EXPECT_TRUE(state.hid_after_native_action());
}

}  // namespace
}  // namespace mirel::agent
