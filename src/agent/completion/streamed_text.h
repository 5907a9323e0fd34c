#pragma once
// The live text of one provider call: each streamed piece (answer, reasoning,
// retry notice, image progress) becomes agent stream events. Thinking written
// inline between think tags is split from the answer, thinking is coalesced,
// and visible answer text passes the tool-call guards before it becomes a
// "delta". One state per provider call; it is the stream loop's consumer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/completion/agent_stream_events.h"
#include "agent/completion/generated_images.h"
#include "agent/completion/tool_markup_guard.h"
#include "agent/provider/stream_parsing/sse_framing.h"
#include "base/result.h"

namespace mirel::agent {

// How assistant text reaches the UI while streaming.
enum class AnswerMode : std::uint8_t {
  live = 0,      // answer and thinking deltas as they come
  deferred = 1,  // thinking live; the answer replayed once after the stream
  silent = 2,    // no text events at all
};

enum class ThinkingTagKind { open, close };
struct ThinkingTagMatch {
  std::size_t position = 0;
  std::size_t length = 0;
  ThinkingTagKind kind = ThinkingTagKind::open;
};
// The earliest of "<think>", "</think>", "<mm:think>", "</mm:think>" (ASCII case ignored).
std::optional<ThinkingTagMatch> find_thinking_tag(std::string_view text);
// The same for a text already lower-cased (ASCII).
std::optional<ThinkingTagMatch> find_thinking_tag_lowered(std::string_view lowered);

// The reasoning text of a recorded chat-completions stream; nothing when blank.
std::optional<std::string> collect_chat_reasoning_text(std::string_view body);

// Turns an image-generation result payload into saved images.
using GeneratedImageParser = std::function<Result<std::vector<GeneratedImageAsset>>(std::string_view payload)>;

struct StreamedTextOptions {
  std::string session_id;
  std::string message_id;
  AnswerMode mode = AnswerMode::live;
  // The user asked to see tool markup literally: the markup scanner lets it through.
  bool markup_allowed = false;
  TextToolProtocolDetector protocol_detector;  // none: no text protocol filter
  bool image_generation = false;
  GeneratedImageParser image_parser;  // none: image results are logged and skipped
};

class AiStreamedTextState final : public provider::StreamConsumer {
 public:
  AiStreamedTextState(AiTurnEventSink& sink, StreamedTextOptions options);

  Update update(provider::StreamSignalKind kind, std::string_view text) override;

  // End of the call's stream: routes the text still held for tag detection,
  // then releases what the guards hold.
  void finish();
  // A deferred answer: the visible pieces through a fresh scanner and the
  // gate, once, then finish().
  void replay_deferred_answer();

  const std::vector<std::string>& visible_answer_pieces() const { return visible_pieces_; }
  const std::string& thinking_text() const { return thinking_; }
  const std::vector<GeneratedImageAsset>& generated_images() const { return images_; }
  bool answer_emitted() const { return answer_emitted_; }
  bool thinking_emitted() const { return thinking_emitted_; }
  // Whether the markup scanner or the protocol filter stopped the visible answer.
  bool answer_stopped() const { return scanner_.stopped() || protocol_stopped_; }
  // Text arrived after the stream's native action boundary and was not shown.
  bool hid_after_native_action() const { return hid_after_native_action_; }

 private:
  struct Routed {
    std::string visible;
    bool stop = false;
  };
  Routed route_answer_text(std::string_view text);
  Routed route_segment(bool thinking, std::string_view text);
  void append_thinking(std::string_view text);
  void emit_pending_thinking();
  void accept_visible_answer(std::string_view text);
  void gate_answer(std::string_view text);
  void emit_answer_delta(std::string_view text);
  void push_image_progress(std::string_view status, std::optional<AiPresentedImage> preview);
  void reset_for_retry(std::string_view notice);
  void finish_streamed_text();
  AiAgentStreamEvent event(std::string_view type) const;

  AiTurnEventSink& sink_;
  StreamedTextOptions options_;
  ToolMarkupLineScanner scanner_;
  AnswerProtocolGate gate_;
  TextToolProtocolFilter filter_;
  std::string thinking_;
  std::string pending_thinking_;
  std::string split_buffer_;
  bool inside_thinking_ = false;
  bool thinking_started_ = false;
  bool answer_emitted_ = false;
  bool thinking_emitted_ = false;
  bool ended_ = false;
  bool hid_after_native_action_ = false;
  bool protocol_stopped_ = false;
  bool finished_ = false;
  std::vector<std::string> visible_pieces_;
  std::vector<GeneratedImageAsset> images_;
};

}  // namespace mirel::agent
