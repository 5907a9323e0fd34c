#include "agent/provider/stream_parsing/sse_framing.h"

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

template <typename OnPayload>
BlockOutcome for_each_block_payload(std::string_view block, OnPayload on_payload) {
  std::size_t start = 0;
  while (start <= block.size()) {
    std::size_t end = block.find('\n', start);
    std::string_view line = block.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto payload = sse_data_payload(line); payload && *payload != "[DONE]") {
      BlockOutcome outcome = on_payload(*payload);
      if (!std::holds_alternative<BlockContinue>(outcome)) return outcome;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return BlockContinue{};
}

void count_signal(const StreamSignal& signal, StreamEventCounters& counters) {
  switch (signal.kind) {
    case StreamSignalKind::answer_text:
      if (!signal.text.empty()) counters.text_deltas.fetch_add(1, std::memory_order_relaxed);
      break;
    case StreamSignalKind::reasoning_text:
      if (!signal.text.empty()) counters.thinking_deltas.fetch_add(1, std::memory_order_relaxed);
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

template <typename HandleBlock>
BlockOutcome drain(std::string& buffer, HandleBlock handle_block) {
  std::size_t consumed = 0;
  BlockOutcome outcome = BlockContinue{};
  while (buffer.size() - consumed >= 2) {
    Boundary boundary = find_boundary(buffer, consumed);
    if (boundary.at == std::string_view::npos) break;
    std::string_view block(buffer.data() + consumed, boundary.at - consumed);
    consumed = boundary.at + boundary.length;
    if (auto error = utf8_error(block)) {
      outcome = BlockFailure{"Provider stream event is not valid UTF-8: " + *error};
      break;
    }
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
  return for_each_block_payload(block, [&](std::string_view payload) -> BlockOutcome {
    auto signals = handle_provider_stream_event(api, payload);
    if (!signals) return BlockFailure{signals.error().message};
    for (const StreamSignal& signal : *signals) count_signal(signal, counters);
    return BlockContinue{};
  });
}

BlockOutcome handle_sse_event_block_with_thinking(std::string_view block, ApiKind api, StreamEventCounters& counters,
                                                  StreamConsumer& consumer, std::vector<std::string>& answer_pieces) {
  return for_each_block_payload(block, [&](std::string_view payload) -> BlockOutcome {
    auto signals = handle_provider_stream_event(api, payload);
    if (!signals) return BlockFailure{signals.error().message};
    for (const StreamSignal& signal : *signals) count_signal(signal, counters);
    for (const StreamSignal& signal : *signals) {
      StreamConsumer::Update update = consumer.update(signal.kind, signal.text);
      if (signal.kind == StreamSignalKind::answer_text && !update.visible.empty()) {
        answer_pieces.push_back(std::move(update.visible));
      }
      if (update.stop) return BlockStop{};
    }
    return BlockContinue{};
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

}  // namespace mirel::provider
