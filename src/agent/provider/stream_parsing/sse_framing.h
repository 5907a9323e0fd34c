#pragma once
// Cuts a provider's incoming byte stream into event blocks (ended by two line
// feeds or by CR LF CR LF), takes each block's data payloads and hands them
// to the per-event reader, counting what they produced. The main call's
// variant also feeds every signal to the consumer of the live stream.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/provider/request_payloads/api_kind.h"
#include "agent/provider/stream_parsing/stream_events.h"
#include "agent/provider/stream_parsing/stream_failures.h"

namespace mirel::provider {

struct StreamEventCounters {
  std::atomic<std::uint64_t> text_deltas{0};
  std::atomic<std::uint64_t> thinking_deltas{0};
  bool native_action_seen = false;
  bool image_output_seen = false;
};

// The consumer of a live stream (the agent's inline-thinking state): it gets
// every signal and answers the visible part of an answer text and whether
// reading must stop there.
class StreamConsumer {
 public:
  struct Update {
    std::string visible;
    bool stop = false;
  };
  virtual ~StreamConsumer() = default;
  virtual Update update(StreamSignalKind kind, std::string_view text) = 0;
  // Polled while the stream waits; true ends the round for the user's guidance.
  virtual bool guidance_interrupted() { return false; }
};

struct BlockContinue {};
struct BlockStop {};
struct BlockFailure {
  std::string text;
};
using BlockOutcome = std::variant<BlockContinue, BlockStop, BlockFailure>;

BlockOutcome handle_sse_event_block(std::string_view block, ApiKind api, StreamEventCounters& counters);
BlockOutcome handle_sse_event_block_with_thinking(std::string_view block, ApiKind api, StreamEventCounters& counters,
                                                  StreamConsumer& consumer, std::vector<std::string>& answer_pieces);

// Removes complete events from the front of `buffer`; an incomplete tail stays.
BlockOutcome drain_sse_events(std::string& buffer, ApiKind api, StreamEventCounters& counters);
BlockOutcome drain_sse_events_with_thinking(std::string& buffer, ApiKind api, StreamEventCounters& counters,
                                            StreamConsumer& consumer, std::vector<std::string>& answer_pieces);

// Reads a body as it grows: each complete event is parsed once, for the live
// signals (counted, and given to the consumer when there is one) and for the
// whole-response readers. The body stays with the caller; the reader keeps
// offsets into it, so neither a long event nor many small ones make it copy
// or rescan what it has seen.
class SseStreamReader {
 public:
  // `consumer` and `answer_pieces` are null for instances without a live
  // consumer; both outlive the reader.
  SseStreamReader(ApiKind api, StreamEventCounters& counters, StreamConsumer* consumer,
                  std::vector<std::string>* answer_pieces)
      : api_(api),
        counters_(counters),
        consumer_(consumer),
        answer_pieces_(answer_pieces),
        // Only the live consumer's stream note needs the answer text itself.
        fold_(api, consumer != nullptr) {}

  // `body`: everything received so far (the previous text plus new bytes).
  BlockOutcome read(std::string_view body);
  // At the end of the body: the last event without its blank line, or, after
  // the consumer stopped the stream, the rest of the body for the
  // whole-response readers only.
  BlockOutcome finish(std::string_view body);
  bool stopped() const { return stopped_; }
  const ResponseAnalysisFold& fold() const { return fold_; }

 private:
  BlockOutcome handle_block(std::string_view block);

  ApiKind api_;
  StreamEventCounters& counters_;
  StreamConsumer* consumer_;
  std::vector<std::string>* answer_pieces_;
  ResponseAnalysisFold fold_;
  EventScan scan_;  // reused for every event
  std::size_t consumed_ = 0;  // bytes of the body handled
  std::size_t scanned_ = 0;   // no event boundary begins before this
  bool stopped_ = false;
};

// The first invalid UTF-8 sequence of a text, described; nothing when valid.
std::optional<std::string> utf8_error(std::string_view text);

}  // namespace mirel::provider
