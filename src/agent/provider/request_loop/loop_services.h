#pragma once
// The small services every instance of the provider request loop calls: the
// retry record and the retry warning, the Retry-After delay, the shaping of
// header values, error chains and long texts for the log, how a finished
// stream ended, and whether a refreshed managed credential is really new.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/provider/endpoints/provider_endpoints.h"
#include "agent/provider/request_payloads/api_kind.h"
#include "agent/provider/stream_parsing/stream_events.h"
#include "core/http/http_client.h"

namespace mirel::provider {

struct ProviderRetryRecord {
  ApiKind api_kind = ApiKind::OpenAiChat;
  std::string model;
  std::string reason;
  std::uint64_t failed_attempt = 0;
  std::uint64_t next_attempt = 0;
  std::uint64_t max_attempts = 3;
  std::uint64_t delay_ms = 0;
  std::optional<std::uint64_t> received_bytes;
  std::optional<std::uint16_t> http_status;
};

ProviderRetryRecord make_retry_record(ApiKind api, std::string_view model, std::string_view reason,
                                      std::uint64_t failed_attempt, std::chrono::milliseconds delay,
                                      std::optional<std::uint64_t> received_bytes,
                                      std::optional<std::uint16_t> http_status);
// Compact JSON, keys in declared order.
std::string retry_record_json(const ProviderRetryRecord& record);

class StreamConsumer;
// Hands the retry record to the live stream's consumer as a retry signal.
void log_provider_retry_attempt_main(StreamConsumer& consumer, ApiKind api, std::string_view model,
                                     std::uint64_t failed_attempt, std::chrono::milliseconds delay,
                                     std::string_view reason, std::optional<std::uint64_t> received_bytes,
                                     std::optional<std::uint16_t> http_status);

void log_provider_warning(std::string_view session, std::string_view message, ApiKind api, std::string_view model,
                          std::string_view url, std::uint64_t failed_attempt, std::chrono::milliseconds delay,
                          std::string_view reason, std::optional<std::uint64_t> received_bytes,
                          std::optional<std::uint16_t> http_status);

std::optional<std::chrono::seconds> retry_after_seconds(const http::ResponseHead& head);
std::string log_header_value(const http::ResponseHead& head, std::string_view name);
// Trimmed, at most 2000 characters, "...(truncated)" when cut.
std::string truncate_log_text(std::string_view text);
// At most 6 distinct consecutive texts joined by " <- ", cut to 768 characters.
std::string error_chain_text(const std::vector<std::string>& chain);
// The first 80 characters, each one other than [A-Za-z0-9._-] as "_".
std::string log_token(std::string_view text);

enum class ReadEndSource { local_boundary, http_eof };
std::optional<std::string> classify_stream_end(ApiKind api, std::string_view text, ReadEndSource source);
// The same from a terminal summary and whether the text reports a failure.
std::optional<std::string> classify_stream_end(ApiKind api, const ProviderTerminalSummary& summary,
                                               bool stream_failure_event, ReadEndSource source);

// The fresh managed credential when its access token differs from the one
// that was rejected; nothing otherwise.
std::optional<RequestCredential> new_record_if_id_changed(const RequestCredential& in_use,
                                                          const RequestCredential& fresh);

// For `openai_chat` streaming to the public OpenAI API over HTTPS: the body
// with `stream_options.include_usage` true; nothing when unchanged.
std::optional<std::string> stream_options_for_request(ApiKind api, std::string_view url, std::string_view body);

}  // namespace mirel::provider
