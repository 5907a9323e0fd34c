#pragma once
// Usage, failures and retry decisions of provider answers: the token counts
// of a response, the stream failure a response reports, whether and after
// which delay a failed status or stream is retried, the user texts of
// transport errors, and the two process-wide memories the request loop keeps
// across requests (long-reasoning stream resets, rejected prompt cache keys).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"

#include "agent/provider/request_payloads/api_kind.h"
#include "agent/provider/stream_parsing/stream_events.h"
#include "core/http/http_client.h"

namespace mirel::provider {

// The token counts of one response (the token fields of the usage record).
struct ProviderTokenCounts {
  std::uint64_t input_tokens = 0;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> total_tokens;
  std::optional<std::uint64_t> cache_hit_tokens;
  std::optional<std::uint64_t> cache_miss_tokens;
  std::optional<std::uint64_t> cache_creation_input_tokens;
  std::optional<std::uint64_t> cache_read_input_tokens;

  friend bool operator==(const ProviderTokenCounts&, const ProviderTokenCounts&) = default;
};

std::optional<std::uint64_t> read_token_count(const mirel::json::Value& object, std::string_view name);
std::optional<ProviderTokenCounts> usage_token_stats(const mirel::json::Value& usage, bool prompt_first);
std::optional<ProviderTokenCounts> response_usage_stats(ApiKind api, std::string_view text);

struct ProviderStreamFailure {
  std::string message;
  std::optional<std::string> error_type;
  std::optional<std::string> error_code;

  friend bool operator==(const ProviderStreamFailure&, const ProviderStreamFailure&) = default;
};

inline constexpr std::string_view kGenericStreamFailure = "The provider reported a stream failure";

std::optional<ProviderStreamFailure> provider_error_details(const mirel::json::Value& error);
std::optional<ProviderStreamFailure> parse_stream_failure_event(ApiKind api, std::string_view text);

// The failure reader folded one parsed payload at a time.
class StreamFailureFold {
 public:
  explicit StreamFailureFold(ApiKind api) : api_(api) {}
  void add(const mirel::json::Value& event);
  void add(EventScan::Value event);
  std::optional<ProviderStreamFailure> finish() const { return merged_; }

 private:
  template <typename View>
  void add_event(const View& event);

  ApiKind api_;
  std::optional<ProviderStreamFailure> merged_;
};

// The terminal summary, the stream failure and the answer text of a whole
// response from one reading of its payloads (what the three readers give
// one by one).
struct ResponseAnalysis {
  ProviderTerminalSummary summary;
  std::optional<ProviderStreamFailure> failure;
  std::optional<std::string> answer;
  std::optional<std::string> answer_error;  // the answer reader's failure
};
ResponseAnalysis analyze_response(ApiKind api, std::string_view text);

// The same readers fed one payload at a time while a stream is read, so that
// every event is parsed once for the live signals and the whole-body readers.
class ResponseAnalysisFold {
 public:
  // Without `keep_answer_text` the answer is only known to exist (see finish).
  explicit ResponseAnalysisFold(ApiKind api, bool keep_answer_text = true)
      : api_(api), summary_(api), failure_(api), answer_(api, keep_answer_text) {}
  // One payload of a line ("[DONE]" included); parses it.
  void add_payload(std::string_view payload);
  void add_done() { summary_.add_done(); }
  void add(const mirel::json::Value& event);
  void add(EventScan::Value event);
  // A payload that is not JSON: the answer reader's failure.
  void add_unparsable(std::string error);
  // Every payload of the lines of `text` (a piece of the body not read live).
  void add_text(std::string_view text);
  // `body`: the whole response, read once more only when it is one JSON value
  // spread over several lines (a non-streamed answer). The answer pieces are
  // merged only when `answer_text_needed` and the text was kept; otherwise
  // `answer` is an empty text when there is an answer.
  ResponseAnalysis finish(std::string_view body, bool answer_text_needed = true) const;

 private:
  ApiKind api_;
  TerminalSummaryFold summary_;
  StreamFailureFold failure_;
  AnswerFold answer_;
  std::optional<std::string> answer_error_;
  EventScan scan_;  // reused by add_payload
};

using RetryDelay = std::optional<std::chrono::milliseconds>;

RetryDelay http_status_retry_delay(std::uint16_t status, std::string_view error_body,
                                   std::optional<std::chrono::seconds> retry_after, std::uint32_t retries_so_far,
                                   std::chrono::milliseconds elapsed);

RetryDelay responses_stream_failure_retry_delay(ApiKind api, const ProviderStreamFailure& failure,
                                                std::string_view text, std::size_t visible_pieces,
                                                std::uint32_t retries_so_far, bool responses_retries_allowed,
                                                std::chrono::milliseconds elapsed);

bool response_has_image_generation_call(std::string_view text);
bool response_has_native_tool_call(ApiKind api, std::string_view text);

// The texts of a failed send and of a failed body read.
std::string transport_error_message(const http::TransportError& error);
std::string describe_provider_transport_error(const http::TransportError& error, std::uint64_t received_bytes,
                                              std::uint64_t text_deltas);

bool provider_error_has_code(std::string_view body, std::string_view code);

// ---- long-reasoning stream resets ----

struct AttemptStreamState {
  bool read_error = false;
  std::uint64_t text_deltas = 0;
  bool native_action_seen = false;
  bool image_output_seen = false;
};

std::optional<std::uint8_t> note_long_reasoning_stream_reset(
    ApiKind api, const std::optional<std::string>& session_id, std::string_view endpoint, std::string_view model,
    std::chrono::milliseconds elapsed, const AttemptStreamState& state,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
void clear_long_reasoning_stream_reset(const std::optional<std::string>& session_id, std::string_view endpoint,
                                       std::string_view model);
void reset_long_reasoning_memory();  // tests

// ---- rejected prompt cache keys ----

bool prompt_cache_key_known_unsupported(std::string_view endpoint, std::string_view model);
void remember_prompt_cache_key_unsupported(std::string_view endpoint, std::string_view model);
// Removes `prompt_cache_key` from a JSON object body when asked; true when
// the body changed (it is then rewritten compact, keys in byte order).
bool strip_prompt_cache_key(std::string& body, bool strip);
bool body_has_prompt_cache_key(std::string_view body);
bool classify_prompt_cache_key_rejection(ApiKind api, std::uint16_t status, std::string_view error_body,
                                         std::string_view request_body);

}  // namespace mirel::provider
