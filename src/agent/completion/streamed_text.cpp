#include "agent/completion/streamed_text.h"

#include <algorithm>
#include <array>

#include "agent/completion/visual_evidence.h"
#include "agent/provider/stream_parsing/stream_events.h"
#include "base/ascii.h"
#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::agent {
namespace {

using provider::StreamSignalKind;

struct TagSpelling {
  std::string_view text;
  ThinkingTagKind kind;
};
constexpr std::array<TagSpelling, 4> kThinkingTags = {{
    {"<think>", ThinkingTagKind::open},
    {"</think>", ThinkingTagKind::close},
    {"<mm:think>", ThinkingTagKind::open},
    {"</mm:think>", ThinkingTagKind::close},
}};

constexpr std::size_t kThinkingBatchCharacters = 32;

// The longest end of `lowered` that is a proper beginning of a tag: it may
// still become a tag with the next piece.
std::size_t partial_tag_suffix(std::string_view lowered) {
  std::size_t longest = 0;
  for (const auto& tag : kThinkingTags) {
    for (std::size_t k = std::min(lowered.size(), tag.text.size() - 1); k > longest; --k) {
      if (lowered.substr(lowered.size() - k) == tag.text.substr(0, k)) {
        longest = k;
        break;
      }
    }
  }
  return longest;
}

bool has_non_white_space(std::string_view text) { return !trim_unicode_whitespace(text).empty(); }

}  // namespace

std::optional<ThinkingTagMatch> find_thinking_tag(std::string_view text) {
  return find_thinking_tag_lowered(ascii_lowercase(text));
}

std::optional<ThinkingTagMatch> find_thinking_tag_lowered(std::string_view lowered) {
  std::optional<ThinkingTagMatch> best;
  for (const auto& tag : kThinkingTags) {
    const std::size_t at = lowered.find(tag.text);
    if (at != std::string_view::npos && (!best || at < best->position)) best = ThinkingTagMatch{at, tag.text.size(), tag.kind};
  }
  return best;
}

std::optional<std::string> collect_chat_reasoning_text(std::string_view body) {
  std::string collected;
  for (std::string_view payload : provider::response_payloads(body)) {
    if (payload == "[DONE]") continue;
    auto chunk = provider::parse_stream_payload(payload);
    if (!chunk.ok()) continue;
    auto piece = provider::parse_chat_reasoning_delta(*chunk);
    if (!piece || piece->empty()) continue;
    // A piece already held is dropped; one that holds everything replaces it.
    if (collected.find(*piece) != std::string::npos) continue;
    if (piece->find(collected) != std::string::npos) {
      collected = std::move(*piece);
    } else {
      collected += *piece;
    }
  }
  if (!has_non_white_space(collected)) return std::nullopt;
  return collected;
}

AiStreamedTextState::AiStreamedTextState(AiTurnEventSink& sink, StreamedTextOptions options)
    : sink_(sink),
      options_(std::move(options)),
      scanner_(options_.markup_allowed),
      filter_(options_.protocol_detector) {}

AiAgentStreamEvent AiStreamedTextState::event(std::string_view type) const {
  return turn_event(type, options_.session_id, options_.message_id, "calling_model");
}

provider::StreamConsumer::Update AiStreamedTextState::update(StreamSignalKind kind, std::string_view text) {
  if (ended_) {
    if ((kind == StreamSignalKind::answer_text || kind == StreamSignalKind::reasoning_text) && !text.empty())
      hid_after_native_action_ = true;
    return {};
  }
  switch (kind) {
    case StreamSignalKind::native_action: ended_ = true; return {};
    case StreamSignalKind::reasoning_text: append_thinking(text); return {};
    case StreamSignalKind::answer_text: {
      Routed routed = route_answer_text(text);
      return {std::move(routed.visible), routed.stop};
    }
    case StreamSignalKind::provider_retry: reset_for_retry(text); return {};
    case StreamSignalKind::image_generation_in_progress:
      if (options_.image_generation) push_image_progress("in_progress", std::nullopt);
      return {};
    case StreamSignalKind::image_generation_generating:
      if (options_.image_generation) push_image_progress("generating", std::nullopt);
      return {};
    case StreamSignalKind::partial_image:
      if (options_.image_generation && has_non_white_space(text)) {
        AiPresentedImage preview;
        preview.id = options_.message_id + "-generated-image-preview";
        preview.name = "generated-image-preview.png";
        preview.mime_type = data_url_image_media_type(text);
        preview.data_url = std::string(text);
        push_image_progress("partial_image", std::move(preview));
      }
      return {};
    case StreamSignalKind::image_output: {
      if (!options_.image_generation) return {};
      auto parsed = options_.image_parser ? options_.image_parser(text)
                                          : Result<std::vector<GeneratedImageAsset>>(fail("no image parser"));
      if (!parsed.ok()) {
        write_diagnostic_log("WARN", "Provider generated image stream payload could not be parsed session=" +
                                         options_.session_id + " message=" + options_.message_id +
                                         " payloadBytes=" + std::to_string(text.size()) +
                                         " error=" + parsed.error().message);
        return {};
      }
      for (auto& image : *parsed) {
        AiAgentStreamEvent generated = event("image_generated");
        generated.image = image.image;
        push_stream_event(sink_, std::move(generated));
        images_.push_back(std::move(image));
      }
      return {};
    }
  }
  return {};
}

AiStreamedTextState::Routed AiStreamedTextState::route_answer_text(std::string_view text) {
  Routed result;
  split_buffer_.append(text);
  // One lower-cased copy per piece; the buffer is the piece plus a cut tag at most.
  const std::string lowered = ascii_lowercase(split_buffer_);
  std::size_t start = 0;  // the buffer before `start` is routed
  while (true) {
    std::string_view rest = std::string_view(split_buffer_).substr(start);
    auto tag = find_thinking_tag_lowered(std::string_view(lowered).substr(start));
    if (tag) {
      const bool thinking = tag->kind == ThinkingTagKind::close || inside_thinking_;
      if (tag->position > 0) {
        Routed routed = route_segment(thinking, rest.substr(0, tag->position));
        result.visible += routed.visible;
        if (routed.stop) {
          result.stop = true;
          split_buffer_.clear();
          return result;
        }
      }
      inside_thinking_ = tag->kind == ThinkingTagKind::open;
      start += tag->position + tag->length;
      continue;
    }
    const std::size_t held = partial_tag_suffix(std::string_view(lowered).substr(start));
    if (held < rest.size()) {
      Routed routed = route_segment(inside_thinking_, rest.substr(0, rest.size() - held));
      result.visible += routed.visible;
      if (routed.stop) {
        result.stop = true;
        split_buffer_.clear();
        return result;
      }
    }
    split_buffer_.erase(0, split_buffer_.size() - held);
    return result;
  }
}

AiStreamedTextState::Routed AiStreamedTextState::route_segment(bool thinking, std::string_view text) {
  if (thinking) {
    append_thinking(text);
    return {};
  }
  auto passed = filter_.filter(text);
  if (passed.stop) protocol_stopped_ = true;
  Routed routed{std::string(passed.text), passed.stop};
  if (!routed.visible.empty()) {
    accept_visible_answer(routed.visible);
    visible_pieces_.push_back(routed.visible);
  }
  return routed;
}

void AiStreamedTextState::append_thinking(std::string_view text) {
  if (text.empty()) return;
  thinking_.append(text);
  if (options_.mode == AnswerMode::silent) return;
  pending_thinking_.append(text);
  if (!thinking_started_) {
    if (!has_non_white_space(pending_thinking_)) return;
    thinking_started_ = true;
  } else if (count_scalars(pending_thinking_) < kThinkingBatchCharacters) {
    return;
  }
  emit_pending_thinking();
}

void AiStreamedTextState::emit_pending_thinking() {
  if (pending_thinking_.empty()) return;
  AiAgentStreamEvent delta = event("thinking_delta");
  delta.text = std::move(pending_thinking_);
  pending_thinking_.clear();
  push_stream_event(sink_, std::move(delta));
  thinking_emitted_ = true;
}

void AiStreamedTextState::accept_visible_answer(std::string_view text) {
  std::string released = scanner_.strip(text);
  if (options_.mode == AnswerMode::silent) return;
  emit_pending_thinking();
  if (options_.mode == AnswerMode::live) gate_answer(released);
}

void AiStreamedTextState::gate_answer(std::string_view text) {
  if (text.empty()) return;
  gate_.gate(text, [this](std::string_view released) { emit_answer_delta(released); });
}

void AiStreamedTextState::emit_answer_delta(std::string_view text) {
  if (text.empty()) return;
  AiAgentStreamEvent delta = event("delta");
  delta.text = std::string(text);
  push_stream_event(sink_, std::move(delta));
  answer_emitted_ = true;
}

void AiStreamedTextState::push_image_progress(std::string_view status, std::optional<AiPresentedImage> preview) {
  const auto& events = sink_.events();
  if (!events.empty()) {
    const AiAgentStreamEvent& last = events.back();
    if (last.type == "image_generation_progress" && last.status == status &&
        last.image.has_value() == preview.has_value() && (!preview || last.image->data_url == preview->data_url)) {
      return;
    }
  }
  AiAgentStreamEvent progress = event("image_generation_progress");
  progress.status = std::string(status);
  progress.image = std::move(preview);
  push_stream_event(sink_, std::move(progress));
}

void AiStreamedTextState::reset_for_retry(std::string_view notice) {
  scanner_.reset();
  if (options_.mode != AnswerMode::silent) emit_pending_thinking();
  thinking_.clear();
  pending_thinking_.clear();
  thinking_started_ = false;
  gate_.reset();
  AiAgentStreamEvent retry = event("provider_retry");
  retry.text = std::string(notice);
  retry.status = "streaming";
  push_stream_event(sink_, std::move(retry));
  split_buffer_.clear();
  inside_thinking_ = false;
  filter_.reset();
  protocol_stopped_ = false;
  ended_ = false;
  visible_pieces_.clear();
  images_.clear();
}

void AiStreamedTextState::finish() {
  // The held tail can only be a cut tag: route it as it stands.
  if (!split_buffer_.empty()) {
    std::string rest = std::move(split_buffer_);
    split_buffer_.clear();
    route_segment(inside_thinking_, rest);
  }
  finish_streamed_text();
}

void AiStreamedTextState::replay_deferred_answer() {
  if (options_.mode == AnswerMode::deferred) {
    std::string joined;
    for (const auto& piece : visible_pieces_) joined += piece;
    ToolMarkupLineScanner fresh(options_.markup_allowed);
    std::string released = fresh.strip(joined);
    released += fresh.finish();
    options_.mode = AnswerMode::live;
    scanner_ = fresh;  // already finished: no second final scan
    emit_pending_thinking();
    gate_answer(released);
  }
  finish();
}

void AiStreamedTextState::finish_streamed_text() {
  if (finished_) return;
  finished_ = true;
  if (!scanner_.stopped()) {
    std::string released = scanner_.finish();
    if (!released.empty() && options_.mode != AnswerMode::silent) {
      emit_pending_thinking();
      if (options_.mode == AnswerMode::live) gate_answer(released);
    }
  }
  if (options_.mode != AnswerMode::silent) emit_pending_thinking();
  if (options_.mode == AnswerMode::live) {
    gate_.finish([this](std::string_view released) { emit_answer_delta(released); });
  }
}

}  // namespace mirel::agent
