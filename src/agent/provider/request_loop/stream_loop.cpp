#include "agent/provider/request_loop/stream_loop.h"

#include <charconv>
#include <mutex>
#include <thread>

#include "core/json/value.h"

#include "agent/provider/endpoints/provider_endpoints.h"
#include "base/utf.h"
#include "agent/provider/request_payloads/tool_schema_compatibility.h"
#include "agent/provider/request_loop/loop_services.h"
#include "agent/provider/request_loop/request_preview.h"
#include "agent/provider/stream_parsing/stream_events.h"
#include "agent/provider/stream_parsing/stream_failures.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::provider {
namespace {

struct DefaultUsageRecorder {
  std::mutex mutex;
  UsageRecorderFactory factory;
};

DefaultUsageRecorder& default_recorder_slot() {
  static DefaultUsageRecorder slot;
  return slot;
}

// A copy, so no lock is held while the factory runs.
UsageRecorderFactory default_usage_recorder() {
  std::lock_guard lock(default_recorder_slot().mutex);
  return default_recorder_slot().factory;
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t kMaxRetries = 2;
constexpr milliseconds kRetryBase{800};
constexpr milliseconds kRetryWindow{60'000};

std::string label_of(const std::optional<std::string>& text) {
  if (!text) return "-";
  std::string_view trimmed = mirel::trim_unicode_whitespace(*text);
  return trimmed.empty() ? std::string("-") : std::string(trimmed);
}

std::string flag(bool value) { return value ? "true" : "false"; }

bool default_wait(milliseconds delay, const std::function<bool()>& stop) {
  auto until = Clock::now() + delay;
  while (Clock::now() < until) {
    if (stop()) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(milliseconds(10), until - Clock::now()));
  }
  return !stop();
}

enum class StopCause { none, cancelled, deadline, guidance };

// Room for the body before it arrives, so that a long stream is not copied
// again and again as it grows: the announced length (within reason), or
// enough for an ordinary streamed answer.
std::size_t expected_body_bytes(const http::ResponseHead& head) {
  constexpr std::size_t kStreamedGuess = 256 * 1024;
  constexpr std::size_t kMostReserved = 64 * 1024 * 1024;
  if (auto length = head.header("content-length")) {
    std::size_t value = 0;
    auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
    if (error == std::errc() && end == length->data() + length->size()) return std::min(value, kMostReserved);
  }
  return kStreamedGuess;
}

// One failed stream of an attempt.
struct StreamFailure {
  std::string text;
  std::optional<std::string> failure_class;  // read errors only
  std::string error_chain;
};

class Run {
 public:
  Run(ProviderRequestLoopInput input, const LoopEnvironment& environment)
      : in_(std::move(input)), env_(environment), session_(label_of(in_.session_id)), message_(label_of(in_.message_label)) {}

  Result<ProviderResponse> run();

 private:
  enum class Next { retry_now, retry_after_delay, done };

  StopCause stop_cause() const {
    if (in_.cancelled && in_.cancelled()) return StopCause::cancelled;
    if (in_.deadline && env_.now() >= *in_.deadline) return StopCause::deadline;
    if (in_.consumer != nullptr && in_.consumer->guidance_interrupted()) return StopCause::guidance;
    return StopCause::none;
  }

  static Failure stop_failure(StopCause cause) {
    switch (cause) {
      case StopCause::deadline: return fail_with_code(std::string(kDeadlineCode), "the request deadline passed");
      case StopCause::guidance: return fail(std::string(kGuidanceInterrupted));
      default: return fail_with_code(std::string(kCancelledCode), std::string(kGenerationCancelled));
    }
  }

  milliseconds elapsed() const { return std::chrono::duration_cast<milliseconds>(env_.now() - start_); }

  std::string redact(std::string_view text) const {
    return redact_provider_secrets(redact_provider_secrets(text, credential_.key), in_.api_key);
  }

  std::string request_line_prefix() const {
    return "session=" + session_ + " message=" + message_ + " api=" + std::string(api_kind_snake_name(in_.api)) +
           " model=" + in_.model + " url=" + in_.endpoint_url;
  }

  ToolSchemaRequest schema_request() const {
    return ToolSchemaRequest{in_.api, session_, message_, in_.model, in_.endpoint_url};
  }

  // Schedules a retry: the warning, the retry record, the wait.
  Result<Next> schedule(milliseconds delay, std::string_view reason, std::optional<std::uint64_t> received,
                        std::optional<std::uint16_t> status) {
    log_provider_warning(session_, message_, in_.api, in_.model, in_.endpoint_url, attempt_, delay, reason, received,
                         status);
    if (in_.consumer != nullptr) {
      log_provider_retry_attempt_main(*in_.consumer, in_.api, in_.model, attempt_, delay, reason, received, status);
    }
    auto wait = env_.wait ? env_.wait : default_wait;
    if (!wait(delay, [this] { return stop_cause() != StopCause::none; })) return stop_failure(stop_cause());
    ++retries_;
    return Next::retry_after_delay;
  }

  Result<Next> attempt(ProviderResponse& response);
  Result<Next> on_error_status(const http::ResponseHead& head, std::string error_body, ProviderResponse& response);
  Result<Next> on_stream_failure(const StreamFailure& failure, const StreamEventCounters& counters,
                                 std::uint64_t received, const std::string& http_version,
                                 const std::string& content_encoding, const std::string& content_type);

  ProviderRequestLoopInput in_;
  const LoopEnvironment& env_;
  std::string session_;
  std::string message_;
  RequestCredential credential_;
  std::shared_ptr<http::Client> client_;
  Clock::time_point start_;
  std::uint64_t attempt_ = 0;
  std::uint32_t retries_ = 0;
  bool credential_refreshed_ = false;
  bool prompt_cache_fallback_used_ = false;
  bool grammar_fallback_used_ = false;
  std::unique_ptr<AttemptUsage> usage_;
};

Result<ProviderResponse> Run::run() {
  if (auto adjusted = stream_options_for_request(in_.api, in_.endpoint_url, in_.body)) in_.body = std::move(*adjusted);
  auto credential = resolve_request_credential(in_.api_key, in_.endpoint_url);
  if (!credential) return credential.failure();
  credential_ = std::move(*credential);
  if (in_.api == ApiKind::OpenAiResponses) {
    strip_prompt_cache_key(in_.body, prompt_cache_key_known_unsupported(in_.endpoint_url, in_.model));
    mirel::json::Value body = mirel::json::Value::parse(in_.body, nullptr, false);
    if (!body.is_discarded() && apply_remembered_tool_schema_compatibility(schema_request(), body)) {
      grammar_fallback_used_ = true;
      in_.body = body.dump(-1, ' ', false, mirel::json::Value::error_handler_t::replace);
    }
  }
  std::string preview = in_.bodies_suppressed_in_logs
                            ? std::string("[suppressed]")
                            : provider_request_preview(in_.body, in_.api, [this](std::string_view text) { return redact(text); });
  write_diagnostic_log("DEBUG", "AI provider request started " + request_line_prefix() + " bodyBytes=" +
                                    std::to_string(in_.body.size()) + " requestPreview=" + preview);
  if (env_.client) {
    client_ = env_.client;
  } else {
    auto shared = shared_provider_http_client();
    if (!shared) return shared.failure();
    client_ = *shared;
  }
  start_ = env_.now();
  ProviderResponse response;
  while (true) {
    response = ProviderResponse{};
    auto next = attempt(response);
    if (!next) {
      if (usage_) usage_->close(false);
      return next.failure();
    }
    if (*next == Next::done) return response;
  }
}

Result<Run::Next> Run::attempt(ProviderResponse& response) {
  ++attempt_;
  auto request = streamed_provider_request(in_.api, in_.endpoint_url, credential_, in_.body);
  if (!request) return request.failure();
  if (StopCause cause = stop_cause(); cause != StopCause::none) return stop_failure(cause);
  usage_.reset();
  const UsageRecorderFactory factory = env_.usage ? env_.usage : default_usage_recorder();
  if (factory) {
    usage_ = factory(in_.endpoint_url, in_.model,
                        in_.api == ApiKind::OpenAiChat ? "chat" : in_.api == ApiKind::OpenAiResponses ? "responses" : "anthropic",
                        in_.session_id, in_.message_label, static_cast<std::uint32_t>(std::min<std::uint64_t>(attempt_, UINT32_MAX)));
  }

  StreamEventCounters counters;
  std::string body;
  SseStreamReader reader(in_.api, counters, in_.consumer, &response.answer_pieces);
  std::optional<StreamFailure> drain_failure;
  bool success = false;
  StopCause cause = StopCause::none;
  http::ExchangeHandlers handlers;
  handlers.cancelled = [&] {
    cause = stop_cause();
    return cause != StopCause::none;
  };
  handlers.on_head = [&](const http::ResponseHead& head) {
    success = head.status >= 200 && head.status <= 299;
    body.reserve(expected_body_bytes(head));
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    if (!success) return http::BodyAction::proceed;
    if (usage_) usage_->read(chunk);
    BlockOutcome outcome = reader.read(body);
    if (auto* failure = std::get_if<BlockFailure>(&outcome)) {
      drain_failure = StreamFailure{failure->text, std::nullopt, failure->text};
      return http::BodyAction::stop;
    }
    if (std::holds_alternative<BlockStop>(outcome)) return http::BodyAction::stop;
    return http::BodyAction::proceed;
  };
  http::ExchangeOutcome outcome = client_->exchange(*request, handlers);
  if (outcome.end == http::ExchangeEnd::cancelled) return stop_failure(cause);

  if (!outcome.head) {
    const http::TransportError& error = *outcome.error;
    write_diagnostic_log("ERROR", "AI provider request failed " + request_line_prefix() + " attempt=" +
                                      std::to_string(attempt_) + " error=" + redact(error_chain_text(error.chain)));
    milliseconds delay = kRetryBase * (1u << retries_);
    if (retries_ < kMaxRetries && elapsed() + delay <= kRetryWindow) {
      return schedule(delay, error.kind == http::TransportErrorKind::timeout ? "connection_timeout" : "request_error",
                      std::nullopt, std::nullopt);
    }
    return fail(append_debug_log_hint(transport_error_message(error)));
  }
  const http::ResponseHead& head = *outcome.head;
  if (!success) {
    if (outcome.end == http::ExchangeEnd::failed) {
      std::string detail = redact(error_chain_text(outcome.error->chain));
      write_diagnostic_log("ERROR", "AI provider response body read failed error=" + detail);
      return fail(append_debug_log_hint("Unable to read provider response: " + detail));
    }
    return on_error_status(head, std::move(body), response);
  }

  std::string http_version = head.http_version;
  std::string content_encoding = log_header_value(head, "content-encoding");
  std::string content_type = log_header_value(head, "content-type");
  std::optional<StreamFailure> failure = std::move(drain_failure);
  ResponseAnalysis analysis;
  ReadEndSource source = ReadEndSource::http_eof;
  if (!failure && outcome.end == http::ExchangeEnd::failed) {
    const http::TransportError& error = *outcome.error;
    std::string failure_class = error.kind == http::TransportErrorKind::timeout  ? "stream_timeout"
                                : error.kind == http::TransportErrorKind::decode ? "stream_decode"
                                                                                 : "stream_interrupted";
    failure = StreamFailure{describe_provider_transport_error(error, body.size(), counters.text_deltas.load()),
                            failure_class, error_chain_text(error.chain)};
  } else if (!failure) {
    BlockOutcome last = reader.finish(body);
    if (auto* block_failure = std::get_if<BlockFailure>(&last)) {
      failure = StreamFailure{block_failure->text, std::nullopt, {}};
    } else if (reader.stopped()) {
      source = ReadEndSource::local_boundary;
      // What came after the stop was not checked as events were.
      if (auto error = utf8_error(body)) {
        failure = StreamFailure{"Provider response is not valid UTF-8: " + *error, std::nullopt, {}};
      }
    }
    if (!failure) {
      // The events were read once, while they arrived; only a live consumer
      // with no visible piece needs the merged answer text (the stream note).
      analysis = reader.fold().finish(body, in_.consumer != nullptr && response.answer_pieces.empty());
      if (response.answer_pieces.empty()) {
        if (analysis.answer_error) {
          failure = StreamFailure{*analysis.answer_error, std::nullopt, {}};
        } else if (analysis.answer) {
          counters.text_deltas.fetch_add(1);
          if (in_.consumer != nullptr) response.stream_note = *analysis.answer;
        }
      }
    }
    if (!failure) {
      if (auto end_message = classify_stream_end(in_.api, analysis.summary, analysis.failure.has_value(), source)) {
        failure = StreamFailure{*end_message, std::nullopt, {}};
      }
    }
  }
  if (failure) {
    if (failure->error_chain.empty()) failure->error_chain = failure->text;
    return on_stream_failure(*failure, counters, body.size(), http_version, content_encoding, content_type);
  }

  if (const auto& stream_failure = analysis.failure) {
    std::string code = stream_failure->error_code ? std::string(mirel::trim_unicode_whitespace(*stream_failure->error_code)) : "";
    std::string text = !code.empty() ? "Provider stream error [" + code + "]: " + stream_failure->message
                                     : "Provider stream error: " + stream_failure->message;
    if (usage_) usage_->close(false);
    write_diagnostic_log("ERROR", "AI provider stream failed " + request_line_prefix() + " attempt=" +
                                      std::to_string(attempt_) + " responseBytes=" + std::to_string(body.size()) +
                                      " deltas=" + std::to_string(counters.text_deltas.load()) + " error=" +
                                      (in_.bodies_suppressed_in_logs ? "[suppressed]" : truncate_log_text(redact(text))));
    if (in_.api == ApiKind::OpenAiResponses && !grammar_fallback_used_) {
      mirel::json::Value request_body = mirel::json::Value::parse(in_.body, nullptr, false);
      if (!request_body.is_discarded() &&
          retry_after_grammar_error(schema_request(), text, response.answer_pieces.empty(), grammar_fallback_used_,
                                    request_body)) {
        grammar_fallback_used_ = true;
        in_.body = request_body.dump(-1, ' ', false, mirel::json::Value::error_handler_t::replace);
        return Next::retry_now;
      }
    }
    if (auto delay = responses_stream_failure_retry_delay(in_.api, *stream_failure, body, response.answer_pieces.size(),
                                                          retries_, in_.responses_stream_retries_allowed, elapsed())) {
      return schedule(*delay, "responses_stream_error", body.size(), std::nullopt);
    }
    return fail(append_debug_log_hint(truncate_log_text(redact(text))));
  }

  const ProviderTerminalSummary& summary = analysis.summary;
  write_diagnostic_log("DEBUG", "AI provider terminal summary session=" + session_ + " message=" + message_ +
                                    " api=" + std::string(api_kind_snake_name(in_.api)) +
                                    " providerTerminalObserved=" + flag(summary.provider_terminal_observed) +
                                    " providerFinishReason=" +
                                    (summary.provider_finish_reason ? log_token(*summary.provider_finish_reason)
                                                                    : "local_boundary_or_unconfirmed") +
                                    " wrapperDone=" + flag(summary.wrapper_done));
  std::string preview = in_.bodies_suppressed_in_logs
                            ? std::string("[suppressed]")
                            : summarize_responses_output_types(body, response.answer_pieces, credential_.key);
  std::size_t delta_chars = 0;
  for (const std::string& piece : response.answer_pieces) delta_chars += mirel::count_scalars(piece);
  write_diagnostic_log("DEBUG", "AI provider request completed " + request_line_prefix() + " responseBytes=" +
                                    std::to_string(body.size()) + " deltas=" +
                                    std::to_string(counters.text_deltas.load()) + " deltaChars=" +
                                    std::to_string(delta_chars) + " responsePreview=" + preview);
  clear_long_reasoning_stream_reset(in_.session_id, in_.endpoint_url, in_.model);
  if (usage_) usage_->close(true);
  response.status = head.status;
  response.body = std::move(body);
  return Next::done;
}

Result<Run::Next> Run::on_error_status(const http::ResponseHead& head, std::string error_body, ProviderResponse& response) {
  if (usage_) {
    usage_->read(error_body);
    usage_->close(false);
  }
  std::string status = std::to_string(head.status);
  if (in_.bodies_suppressed_in_logs) {
    write_diagnostic_log("ERROR", "AI provider returned HTTP " + status + " " + request_line_prefix() + " attempt=" +
                                      std::to_string(attempt_) + " bodyBytes=" + std::to_string(error_body.size()) +
                                      " body=[suppressed]");
  } else {
    write_diagnostic_log("ERROR", "AI provider returned HTTP " + status + " " + request_line_prefix() + " attempt=" +
                                      std::to_string(attempt_) + " body=" + truncate_log_text(redact(error_body)));
  }
  if (head.status == 401 && !credential_refreshed_ && credential_.client_identity &&
      provider_error_has_code(error_body, "managed_ai_session_expired")) {
    auto fresh = resolve_request_credential(in_.api_key, in_.endpoint_url);
    if (!fresh) {
      write_diagnostic_log("WARN", "AI managed credential retry unavailable " + request_line_prefix() +
                                       " failedAttempt=" + std::to_string(attempt_) +
                                       " reason=" + redact(fresh.error().message));
    } else if (auto accepted = new_record_if_id_changed(credential_, *fresh)) {
      credential_ = std::move(*accepted);
      credential_refreshed_ = true;
      write_diagnostic_log("WARN", "AI managed credential retry " + request_line_prefix() + " failedAttempt=" +
                                       std::to_string(attempt_) + " reason=managed_ai_session_expired");
      return Next::retry_now;
    }
  }
  if (!prompt_cache_fallback_used_ && classify_prompt_cache_key_rejection(in_.api, head.status, error_body, in_.body) &&
      strip_prompt_cache_key(in_.body, true)) {
    prompt_cache_fallback_used_ = true;
    remember_prompt_cache_key_unsupported(in_.endpoint_url, in_.model);
    write_diagnostic_log("WARN", "AI provider prompt cache compatibility fallback " + request_line_prefix() +
                                     " unsupportedKey=true promptCacheKey=" + flag(body_has_prompt_cache_key(in_.body)));
    return Next::retry_now;
  }
  if (retries_ < kMaxRetries) {
    if (auto delay = http_status_retry_delay(head.status, error_body, retry_after_seconds(head), retries_, elapsed())) {
      return schedule(*delay, "http_status", std::nullopt, head.status);
    }
  }
  response.status = head.status;
  response.body = std::move(error_body);
  return Next::done;
}

Result<Run::Next> Run::on_stream_failure(const StreamFailure& failure, const StreamEventCounters& counters,
                                         std::uint64_t received, const std::string& http_version,
                                         const std::string& content_encoding, const std::string& content_type) {
  if (usage_) usage_->close(false);
  write_diagnostic_log(
      "ERROR", "AI provider stream read failed " + request_line_prefix() + " attempt=" + std::to_string(attempt_) +
                   " responseBytes=" + std::to_string(received) + " textDeltas=" +
                   std::to_string(counters.text_deltas.load()) + " thinkingDeltas=" +
                   std::to_string(counters.thinking_deltas.load()) + " nativeActionSeen=" +
                   flag(counters.native_action_seen) + " imageOutputSeen=" + flag(counters.image_output_seen) +
                   " httpVersion=" + http_version + " contentEncoding=" + content_encoding + " contentType=" +
                   content_type + " errorClass=" + failure.failure_class.value_or("non_retryable") +
                   " errorChain=" + preview_response_body(redact(failure.error_chain)));
  AttemptStreamState state{failure.failure_class.has_value(), counters.text_deltas.load(), counters.native_action_seen,
                           counters.image_output_seen};
  if (auto resets = note_long_reasoning_stream_reset(in_.api, in_.session_id, in_.endpoint_url, in_.model, elapsed(),
                                                     state);
      resets && *resets >= 2) {
    write_diagnostic_log("ERROR", "AI provider long stream reset budget exhausted " + request_line_prefix() +
                                      " consecutiveResets=" + std::to_string(*resets) +
                                      " thresholdMs=120000 action=compact_or_new_session");
    return fail(append_debug_log_hint(
        "Provider response stream was reset repeatedly after long reasoning in this session. Compact the context or "
        "start a new session before retrying."));
  }
  bool kind_allows = in_.api == ApiKind::OpenAiChat ||
                     (in_.api == ApiKind::OpenAiResponses && in_.responses_stream_retries_allowed);
  milliseconds delay = kRetryBase * (1u << retries_);
  bool within_window = elapsed() + delay <= kRetryWindow || (in_.api == ApiKind::OpenAiChat && retries_ == 0);
  if (failure.failure_class && counters.text_deltas.load() == 0 && !counters.native_action_seen &&
      !counters.image_output_seen && kind_allows && retries_ < kMaxRetries && within_window) {
    return schedule(delay, *failure.failure_class, received, std::nullopt);
  }
  return fail(append_debug_log_hint(failure.text));
}

}  // namespace

void install_default_usage_recorder(UsageRecorderFactory factory) {
  std::lock_guard lock(default_recorder_slot().mutex);
  default_recorder_slot().factory = std::move(factory);
}

Result<ProviderResponse> provider_request_loop(ProviderRequestLoopInput input, const LoopEnvironment& environment) {
  Run run(std::move(input), environment);
  return run.run();
}

}  // namespace mirel::provider
