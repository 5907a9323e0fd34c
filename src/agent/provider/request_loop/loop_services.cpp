#include "agent/provider/request_loop/loop_services.h"

#include <limits>

#include "core/json/value.h"

#include "base/utf.h"
#include "agent/provider/stream_parsing/sse_framing.h"
#include "agent/provider/stream_parsing/stream_events.h"
#include "agent/provider/stream_parsing/stream_failures.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::provider {
namespace {

std::string_view trim(std::string_view text) { return mirel::trim_unicode_whitespace(text); }

std::string optional_number(const std::optional<std::uint64_t>& value) {
  return value ? std::to_string(*value) : std::string("-");
}

bool visible_ascii(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

std::string cut_with_marker(std::string_view text, std::size_t limit, std::string_view marker) {
  std::string_view cut = mirel::take_scalars(text, limit);
  std::string out(cut);
  if (cut.size() < text.size()) out += marker;
  return out;
}

}  // namespace

ProviderRetryRecord make_retry_record(ApiKind api, std::string_view model, std::string_view reason,
                                      std::uint64_t failed_attempt, std::chrono::milliseconds delay,
                                      std::optional<std::uint64_t> received_bytes,
                                      std::optional<std::uint16_t> http_status) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  ProviderRetryRecord record;
  record.api_kind = api;
  record.model = std::string(model);
  record.reason = std::string(reason);
  record.failed_attempt = failed_attempt;
  record.next_attempt = failed_attempt == kMax ? kMax : failed_attempt + 1;
  record.delay_ms = delay.count() < 0 ? 0 : static_cast<std::uint64_t>(delay.count());
  record.received_bytes = received_bytes;
  record.http_status = http_status;
  return record;
}

std::string retry_record_json(const ProviderRetryRecord& record) {
  // Declared order, not the byte order nlohmann would give an object.
  auto quoted = [](std::string_view text) {
    return mirel::json::Value(std::string(text)).dump(-1, ' ', false, mirel::json::Value::error_handler_t::replace);
  };
  std::string out = "{\"apiKind\":" + quoted(api_kind_snake_name(record.api_kind)) +
                    ",\"model\":" + quoted(record.model) + ",\"reason\":" + quoted(record.reason) +
                    ",\"failedAttempt\":" + std::to_string(record.failed_attempt) +
                    ",\"nextAttempt\":" + std::to_string(record.next_attempt) +
                    ",\"maxAttempts\":" + std::to_string(record.max_attempts) +
                    ",\"delayMs\":" + std::to_string(record.delay_ms);
  if (record.received_bytes) out += ",\"receivedBytes\":" + std::to_string(*record.received_bytes);
  if (record.http_status) out += ",\"httpStatus\":" + std::to_string(*record.http_status);
  out += "}";
  return out;
}

void log_provider_retry_attempt_main(StreamConsumer& consumer, ApiKind api, std::string_view model,
                                     std::uint64_t failed_attempt, std::chrono::milliseconds delay,
                                     std::string_view reason, std::optional<std::uint64_t> received_bytes,
                                     std::optional<std::uint16_t> http_status) {
  ProviderRetryRecord record = make_retry_record(api, model, reason, failed_attempt, delay, received_bytes, http_status);
  consumer.update(StreamSignalKind::provider_retry, retry_record_json(record));
}

void log_provider_warning(std::string_view session, std::string_view message, ApiKind api, std::string_view model,
                          std::string_view url, std::uint64_t failed_attempt, std::chrono::milliseconds delay,
                          std::string_view reason, std::optional<std::uint64_t> received_bytes,
                          std::optional<std::uint16_t> http_status) {
  std::optional<std::uint64_t> status;
  if (http_status) status = *http_status;
  write_diagnostic_log(
      "WARN", "AI provider request retry scheduled session=" + std::string(session) + " message=" +
                  std::string(message) + " api=" + std::string(api_kind_snake_name(api)) + " model=" +
                  std::string(model) + " url=" + std::string(url) + " failedAttempt=" + std::to_string(failed_attempt) +
                  " nextAttempt=" + std::to_string(failed_attempt + 1) + " maxRetries=2 delayMs=" +
                  std::to_string(delay.count()) + " reason=" + std::string(reason) + " receivedBytes=" +
                  optional_number(received_bytes) + " httpStatus=" + optional_number(status));
}

std::optional<std::chrono::seconds> retry_after_seconds(const http::ResponseHead& head) {
  auto value = head.header("retry-after");
  if (!value || !visible_ascii(*value)) return std::nullopt;
  std::string_view text = trim(*value);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  // Durations beyond what the clock holds are far past any retry limit anyway.
  constexpr std::uint64_t kClamp = std::uint64_t{1} << 40;
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, kClamp)));
}

std::string log_header_value(const http::ResponseHead& head, std::string_view name) {
  auto value = head.header(name);
  if (!value || !visible_ascii(*value)) return "-";
  std::string_view text = trim(*value);
  if (text.empty()) return "-";
  return cut_with_marker(text, 128, "...[truncated]");
}

std::string truncate_log_text(std::string_view text) { return cut_with_marker(trim(text), 2000, "...(truncated)"); }

std::string error_chain_text(const std::vector<std::string>& chain) {
  std::vector<std::string_view> kept;
  for (const std::string& text : chain) {
    if (!kept.empty() && kept.back() == text) continue;
    kept.push_back(text);
    if (kept.size() == 6) break;
  }
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined += " <- ";
    joined += kept[i];
  }
  return cut_with_marker(joined, 768, "...[truncated]");
}

std::string log_token(std::string_view text) {
  std::string out(mirel::take_scalars(text, 80));
  std::string token;
  for (std::size_t i = 0; i < out.size();) {
    auto byte = static_cast<unsigned char>(out[i]);
    std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    char c = out[i];
    bool keep = length == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_');
    token.push_back(keep ? c : '_');
    i += length;
  }
  return token;
}

std::optional<std::string> classify_stream_end(ApiKind api, std::string_view text, ReadEndSource source) {
  return classify_stream_end(api, response_terminal_summary(api, text), parse_stream_failure_event(api, text).has_value(),
                             source);
}

std::optional<std::string> classify_stream_end(ApiKind api, const ProviderTerminalSummary& summary,
                                               bool stream_failure_event, ReadEndSource source) {
  if (stream_failure_event) return std::nullopt;
  auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
  write_diagnostic_log(
      "DEBUG", "AI provider terminal api=" + std::string(api_kind_snake_name(api)) +
                   " providerTerminalObserved=" + flag(summary.provider_terminal_observed) +
                   " providerFinishReason=" +
                   (summary.provider_finish_reason ? log_token(*summary.provider_finish_reason) : "unconfirmed") +
                   " wrapperDone=" + flag(summary.wrapper_done) + " readEndSource=" +
                   (source == ReadEndSource::local_boundary ? "local_boundary" : "http_eof") +
                   " nativeActionSeen=" + flag(summary.native_action_seen));
  if (summary.abnormal_end_reason) {
    return "Provider response did not finish normally (reason=" + log_token(*summary.abnormal_end_reason) +
           "). Partial output was preserved; completed actions were not repeated.";
  }
  if (source == ReadEndSource::local_boundary) return std::nullopt;
  if (summary.provider_terminal_observed) {
    const auto& reason = summary.provider_finish_reason;
    if (reason && (*reason == "tool_calls" || *reason == "function_call") && !summary.native_action_seen) {
      return std::string("Provider ended with a tool-call reason but no native call. No tool was executed.");
    }
    return std::nullopt;
  }
  return std::string(
      "Provider response ended without a confirmed completion. Partial output was preserved; retry or continue "
      "explicitly.");
}

std::optional<RequestCredential> new_record_if_id_changed(const RequestCredential& in_use,
                                                          const RequestCredential& fresh) {
  if (!fresh.key || !fresh.client_identity || !in_use.client_identity) return std::nullopt;
  if (!in_use.key || *in_use.key != *fresh.key) return fresh;
  return std::nullopt;
}

std::optional<std::string> stream_options_for_request(ApiKind api, std::string_view url, std::string_view body) {
  if (api != ApiKind::OpenAiChat) return std::nullopt;
  constexpr std::string_view kPublicApi = "https://api.openai.com/";
  if (url.substr(0, kPublicApi.size()) != kPublicApi) return std::nullopt;
  mirel::json::Value parsed = mirel::json::Value::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  auto stream = parsed.find("stream");
  if (stream == parsed.end() || !stream->is_boolean() || !stream->get<bool>()) return std::nullopt;
  if (!parsed["stream_options"].is_object()) parsed["stream_options"] = mirel::json::Value::object();
  parsed["stream_options"]["include_usage"] = true;
  return parsed.dump(-1, ' ', false, mirel::json::Value::error_handler_t::replace);
}

}  // namespace mirel::provider
