#pragma once
// What the events of a provider's streamed answer mean, for the three API
// styles: the signals of one live event (answer and reasoning text, image
// generation progress, native actions), the terminal summary and the answer
// text of a whole response, and the small readers of provider content values
// they share. Every function here is pure; provider JSON is read leniently
// (a member of an unexpected type counts as absent).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

#include "agent/provider/request_payloads/api_kind.h"
#include "agent/provider/stream_parsing/event_scan.h"
#include "base/result.h"

namespace mirel::provider {

// ---- payloads of a response text ----

// The data payload of one line: trimmed; "" and ":" comments give nothing;
// "data:" gives the trimmed rest when not empty; a line starting with "{"
// gives itself; every other line gives nothing.
std::optional<std::string_view> sse_data_payload(std::string_view line);

// The payloads of every line of a text (lines end at LF; a CR before it is
// dropped), in order. "[DONE]" is kept; callers skip it.
std::vector<std::string_view> response_payloads(std::string_view text);

// As above, plus the whole trimmed text when it parses as one JSON value and
// is not byte-equal to one of the line payloads (a non-streamed body).
std::vector<std::string_view> response_payloads_with_body(std::string_view text);

// Parses one payload; the error is "Provider stream event is not valid JSON: …".
Result<mirel::json::Value> parse_stream_payload(std::string_view payload);

// ---- content values ----

std::optional<std::string> json_text_of_content(const mirel::json::Value& value);
std::vector<std::string> content_array_texts(const mirel::json::Value& array);
std::string compact_json_text(const mirel::json::Value& value);
std::optional<std::string> responses_item_text(const mirel::json::Value& item);
std::optional<std::string> responses_output_text(const mirel::json::Value& value);
// Adds a non-empty piece unless the pieces so far contain it; a piece that
// contains all of them replaces them.
void merge_answer_piece(std::vector<std::string>& pieces, std::string piece);

// ---- per-style event readers ----

struct TextDelta {
  bool thinking = false;
  std::string text;
};
std::optional<TextDelta> parse_anthropic_text_delta(const mirel::json::Value& event);
std::optional<std::string> parse_chat_content_delta(const mirel::json::Value& event);
std::optional<std::string> parse_chat_reasoning_delta(const mirel::json::Value& event);
bool chat_chunk_has_tool_call(const mirel::json::Value& event);
bool responses_event_has_function_call(const mirel::json::Value& event);
// Whether one event shows that the model called a tool (also the
// `payload_has_native_tool_call` test).
bool stream_event_signals_tool_call(ApiKind api, const mirel::json::Value& event);
std::optional<std::string> responses_item_id(const mirel::json::Value& item);

// ---- live events ----

enum class StreamSignalKind : std::uint8_t {
  answer_text = 0,
  reasoning_text = 1,
  provider_retry = 2,
  image_generation_in_progress = 3,
  image_generation_generating = 4,
  partial_image = 5,
  image_output = 6,
  native_action = 7,
};

struct StreamSignal {
  StreamSignalKind kind = StreamSignalKind::answer_text;
  std::string text;

  friend bool operator==(const StreamSignal&, const StreamSignal&) = default;
};

// One data payload of a live stream → its signals, in rule order.
Result<std::vector<StreamSignal>> handle_provider_stream_event(ApiKind api, std::string_view payload);
// The same for a payload already parsed or scanned (`payload` is its text).
std::vector<StreamSignal> stream_event_signals(ApiKind api, const mirel::json::Value& event, std::string_view payload);
std::vector<StreamSignal> stream_event_signals(ApiKind api, EventScan::Value event, std::string_view payload);
// The same signals handed to `visit` one by one, the texts not copied.
void for_each_stream_signal(ApiKind api, EventScan::Value event, std::string_view payload,
                            const std::function<void(StreamSignalKind, std::string_view)>& visit);
void for_each_stream_signal(ApiKind api, const mirel::json::Value& event, std::string_view payload,
                            const std::function<void(StreamSignalKind, std::string_view)>& visit);

// ---- whole responses ----

struct ProviderTerminalSummary {
  std::optional<std::string> provider_finish_reason;
  std::optional<std::string> abnormal_end_reason;
  bool provider_terminal_observed = false;
  bool native_action_seen = false;
  bool wrapper_done = false;

  friend bool operator==(const ProviderTerminalSummary&, const ProviderTerminalSummary&) = default;
};

ProviderTerminalSummary response_terminal_summary(ApiKind api, std::string_view text);

// The whole-response readers fold one parsed payload at a time, so that the
// request loop reads a long body once for all of them.
class TerminalSummaryFold {
 public:
  explicit TerminalSummaryFold(ApiKind api) : api_(api) {}
  void add_done() { summary_.wrapper_done = true; }
  void add(const mirel::json::Value& event);
  void add(EventScan::Value event);
  // `text` is the whole response (a non-streamed Anthropic message counts).
  ProviderTerminalSummary finish(std::string_view text) const;

 private:
  template <typename View>
  void add_event(const View& event);

  ApiKind api_;
  ProviderTerminalSummary summary_;
  bool message_stop_seen_ = false;
  bool stop_reason_seen_ = false;
};

// Keeps the pieces as they come and merges them only when the text is asked
// for: the merge compares each piece with all text before it, which a caller
// that only needs to know whether there is an answer never pays for.
class AnswerFold {
 public:
  // Without `keep_text` only has_answer() is kept; finish() then gives an
  // empty text for an answer.
  explicit AnswerFold(ApiKind api, bool keep_text = true) : api_(api), keep_text_(keep_text) {}
  void add(const mirel::json::Value& event);
  void add(EventScan::Value event);
  // Whether finish() gives a text (some piece is not blank).
  bool has_answer() const { return has_answer_; }
  std::optional<std::string> finish() const;

 private:
  template <typename View>
  void add_event(const View& event);

  ApiKind api_;
  bool keep_text_;
  std::string pieces_;              // every piece, back to back
  std::vector<std::size_t> ends_;  // where each piece ends in `pieces_`
  bool has_answer_ = false;
};

// The answer text of a whole response (non-streamed bodies and completed
// snapshots included); nothing when it is blank.
Result<std::optional<std::string>> extract_answer_text_delta(ApiKind api, std::string_view text);

// One image generation output of a Responses answer.
struct ResponsesImageOutput {
  std::string id;
  std::string result;
  std::optional<std::string> revised_prompt;
};
Result<std::vector<ResponsesImageOutput>> parse_responses_output_items(std::string_view text);

// The `responsePreview` of the request-completed log line.
std::string summarize_responses_output_types(std::string_view text, const std::vector<std::string>& answer_pieces,
                                             const std::optional<std::string>& api_key);

struct PartialImage {
  std::string item_id;
  std::string media_type;
  std::string data;
};
Result<std::vector<PartialImage>> parse_responses_partial_image_event(std::string_view text);
bool response_text_has_completed_response(std::string_view text);
// One of the three texts for a response that ended without assistant text.
std::string no_assistant_text_message(ApiKind api, std::string_view text);

// The trimmed text cut to 768 characters, "...[truncated]" when cut.
std::string preview_response_body(std::string_view text);

}  // namespace mirel::provider
