#include "agent/provider/stream_parsing/sse_framing.h"

#include <algorithm>
#include <cstring>

#include "base/utf.h"

namespace mirel::provider {
namespace {

struct Boundary {
  std::size_t at = std::string_view::npos;
  std::size_t length = 0;
};

// The first place where "\n\n" or "\r\n\r\n" begins, from `from` on.
Boundary find_boundary(std::string_view buffer, std::size_t from) {
  std::size_t i = from;
  while (i < buffer.size()) {
    const void* hit = std::memchr(buffer.data() + i, '\n', buffer.size() - i);
    if (hit == nullptr) return {};
    std::size_t j = static_cast<const char*>(hit) - buffer.data();
    if (j + 1 < buffer.size() && buffer[j + 1] == '\n') return {j, 2};
    if (j > from && buffer[j - 1] == '\r' && j + 2 < buffer.size() && buffer[j + 1] == '\r' && buffer[j + 2] == '\n') {
      return {j - 1, 4};
    }
    i = j + 1;
  }
  return {};
}

// Hands every payload of a block, read once, to `on_event` and to the
// whole-response readers. After the live side stopped, the rest of the block
// still goes to the readers. A payload the one-pass scan refuses goes to the
// full parser, which gives the error text (or, for JSON the scan does not
// follow, the tree).
template <typename OnEvent>
BlockOutcome for_each_block_event(std::string_view block, EventScan& scan, ResponseAnalysisFold* fold,
                                  OnEvent on_event) {
  bool stopped = false;
  std::size_t start = 0;
  while (start <= block.size()) {
    std::size_t end = block.find('\n', start);
    std::string_view line = block.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto payload = sse_data_payload(line)) {
      if (*payload == "[DONE]") {
        if (fold != nullptr) fold->add_done();
      } else if (stopped) {
        fold->add_payload(*payload);
      } else {
        BlockOutcome outcome;
        if (scan.scan(*payload)) {
          EventScan::Value event = scan.root();
          if (fold != nullptr) fold->add(event);
          outcome = on_event(event, *payload);
        } else {
          auto parsed = parse_stream_payload(*payload);
          if (!parsed) {
            if (fold != nullptr) fold->add_unparsable(parsed.error().message);
            return BlockFailure{parsed.error().message};
          }
          if (fold != nullptr) fold->add(*parsed);
          outcome = on_event(*parsed, *payload);
        }
        if (std::holds_alternative<BlockFailure>(outcome)) return outcome;
        if (std::holds_alternative<BlockStop>(outcome)) {
          if (fold == nullptr) return outcome;
          stopped = true;
        }
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (stopped) return BlockStop{};
  return BlockContinue{};
}

void count_signal(StreamSignalKind kind, std::string_view text, StreamEventCounters& counters) {
  switch (kind) {
    case StreamSignalKind::answer_text:
      if (!text.empty()) counters.text_deltas.fetch_add(1, std::memory_order_relaxed);
      break;
    case StreamSignalKind::reasoning_text:
      if (!text.empty()) counters.thinking_deltas.fetch_add(1, std::memory_order_relaxed);
      break;
    case StreamSignalKind::provider_retry:
      break;
    case StreamSignalKind::native_action:
      counters.native_action_seen = true;
      break;
    default:
      counters.image_output_seen = true;
      break;
  }
}

template <typename Event>
BlockOutcome count_event(ApiKind api, const Event& event, std::string_view payload, StreamEventCounters& counters) {
  for_each_stream_signal(api, event, payload,
                         [&](StreamSignalKind kind, std::string_view text) { count_signal(kind, text, counters); });
  return BlockContinue{};
}

template <typename Event>
BlockOutcome forward_event(ApiKind api, const Event& event, std::string_view payload,
                           StreamEventCounters& counters,
                           StreamConsumer& consumer, std::vector<std::string>& answer_pieces) {
  std::vector<StreamSignal> signals = stream_event_signals(api, event, payload);
  for (const StreamSignal& signal : signals) count_signal(signal.kind, signal.text, counters);
  for (StreamSignal& signal : signals) {
    StreamConsumer::Update update = consumer.update(signal.kind, signal.text);
    if (signal.kind == StreamSignalKind::answer_text && !update.visible.empty()) {
      answer_pieces.push_back(std::move(update.visible));
    }
    if (update.stop) return BlockStop{};
  }
  return BlockContinue{};
}

BlockOutcome invalid_utf8_event(std::string_view block) {
  if (auto error = utf8_error(block)) return BlockFailure{"Provider stream event is not valid UTF-8: " + *error};
  return BlockContinue{};
}

template <typename HandleBlock>
BlockOutcome drain(std::string& buffer, HandleBlock handle_block) {
  std::size_t consumed = 0;
  BlockOutcome outcome = BlockContinue{};
  while (buffer.size() - consumed >= 2) {
    Boundary boundary = find_boundary(buffer, consumed);
    if (boundary.at == std::string_view::npos) break;
    std::string_view block(buffer.data() + consumed, boundary.at - consumed);
    consumed = boundary.at + boundary.length;
    outcome = invalid_utf8_event(block);
    if (!std::holds_alternative<BlockContinue>(outcome)) break;
    outcome = handle_block(block);
    if (!std::holds_alternative<BlockContinue>(outcome)) break;
  }
  // One erase per drain keeps a chunk of many small events linear.
  buffer.erase(0, consumed);
  return outcome;
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view text) {
  if (auto error = validate_utf8(text)) return error->describe();
  return std::nullopt;
}

BlockOutcome handle_sse_event_block(std::string_view block, ApiKind api, StreamEventCounters& counters) {
  EventScan scan;
  return for_each_block_event(block, scan, nullptr, [&](const auto& event, std::string_view payload) {
    return count_event(api, event, payload, counters);
  });
}

BlockOutcome handle_sse_event_block_with_thinking(std::string_view block, ApiKind api, StreamEventCounters& counters,
                                                  StreamConsumer& consumer, std::vector<std::string>& answer_pieces) {
  EventScan scan;
  return for_each_block_event(block, scan, nullptr, [&](const auto& event, std::string_view payload) {
    return forward_event(api, event, payload, counters, consumer, answer_pieces);
  });
}

BlockOutcome drain_sse_events(std::string& buffer, ApiKind api, StreamEventCounters& counters) {
  return drain(buffer, [&](std::string_view block) { return handle_sse_event_block(block, api, counters); });
}

BlockOutcome drain_sse_events_with_thinking(std::string& buffer, ApiKind api, StreamEventCounters& counters,
                                            StreamConsumer& consumer, std::vector<std::string>& answer_pieces) {
  return drain(buffer, [&](std::string_view block) {
    return handle_sse_event_block_with_thinking(block, api, counters, consumer, answer_pieces);
  });
}

BlockOutcome SseStreamReader::handle_block(std::string_view block) {
  BlockOutcome outcome = invalid_utf8_event(block);
  if (!std::holds_alternative<BlockContinue>(outcome)) return outcome;
  outcome = for_each_block_event(block, scan_, &fold_, [&](const auto& event, std::string_view payload) {
    return consumer_ != nullptr ? forward_event(api_, event, payload, counters_, *consumer_, *answer_pieces_)
                                : count_event(api_, event, payload, counters_);
  });
  if (std::holds_alternative<BlockStop>(outcome)) stopped_ = true;
  return outcome;
}

BlockOutcome SseStreamReader::read(std::string_view body) {
  if (stopped_) return BlockStop{};
  while (true) {
    Boundary boundary = find_boundary(body, std::max(scanned_, consumed_));
    if (boundary.at == std::string_view::npos) {
      // A boundary may begin in the last three bytes and end in the next piece.
      scanned_ = std::max(consumed_, body.size() >= 3 ? body.size() - 3 : 0);
      return BlockContinue{};
    }
    std::string_view block = body.substr(consumed_, boundary.at - consumed_);
    consumed_ = boundary.at + boundary.length;
    scanned_ = consumed_;
    BlockOutcome outcome = handle_block(block);
    if (!std::holds_alternative<BlockContinue>(outcome)) return outcome;
  }
}

BlockOutcome SseStreamReader::finish(std::string_view body) {
  std::string_view rest = body.substr(std::min(consumed_, body.size()));
  consumed_ = body.size();
  if (stopped_) {
    fold_.add_text(rest);
    return BlockStop{};
  }
  if (rest.empty()) return BlockContinue{};
  return handle_block(rest);
}

}  // namespace mirel::provider
