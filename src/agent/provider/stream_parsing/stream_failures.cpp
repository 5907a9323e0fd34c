#include "agent/provider/stream_parsing/stream_failures.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "base/utf.h"
#include "agent/provider/stream_parsing/json_members.h"
#include "agent/provider/stream_parsing/stream_events.h"

namespace mirel::provider {

using json = mirel::json::Value;

namespace {

constexpr auto kRetryBase = std::chrono::milliseconds(800);
constexpr auto kRetryWindow = std::chrono::milliseconds(60'000);
constexpr std::uint32_t kMaxRetries = 2;

std::string_view trim(std::string_view text) { return mirel::trim_unicode_whitespace(text); }

using detail::member;
using detail::string_member;

using detail::ascii_lower;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool quota_exhausted(std::string_view lowered) {
  return contains(lowered, "accountquotaexceeded") ||
         (contains(lowered, "quota") &&
          (contains(lowered, "exceeded") || contains(lowered, "exhausted") || contains(lowered, "insufficient")));
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

RetryDelay within_window(std::chrono::milliseconds delay,
                                 std::chrono::milliseconds elapsed) {
  if (elapsed + delay > kRetryWindow) return std::nullopt;
  return delay;
}

template <typename Visit>
void for_each_event(std::string_view text, bool with_body, Visit visit) {
  for (std::string_view payload : with_body ? response_payloads_with_body(text) : response_payloads(text)) {
    if (payload == "[DONE]") continue;
    json event = detail::parse_bounded(payload);
    if (event.is_discarded()) continue;
    if (visit(event)) return;
  }
}

// ---- the long-reasoning memory ----

struct ResetEntry {
  std::uint8_t count = 0;
  std::chrono::steady_clock::time_point last;
};

struct ResetMemory {
  std::mutex lock;
  std::map<std::string, ResetEntry> entries;
};

ResetMemory& reset_memory() {
  static ResetMemory memory;
  return memory;
}

std::string reset_key(std::string_view session, std::string_view endpoint, std::string_view model) {
  return std::string(trim(session)) + "\n" + std::string(endpoint) + "\n" + std::string(model);
}

struct PromptCacheMemory {
  std::mutex lock;
  std::set<std::string> keys;
};

PromptCacheMemory& prompt_cache_memory() {
  static PromptCacheMemory memory;
  return memory;
}

std::string prompt_cache_key(std::string_view endpoint, std::string_view model) {
  return std::string(trim(endpoint)) + "\n" + std::string(trim(model));
}

}  // namespace

std::optional<std::uint64_t> read_token_count(const json& object, std::string_view name) {
  const json* value = member(object, name);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    auto number = value->get<std::int64_t>();
    return number >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(number)) : std::nullopt;
  }
  if (value->is_string()) return parse_decimal_u64(trim(value->get_ref<const std::string&>()));
  return std::nullopt;
}

std::optional<ProviderTokenCounts> usage_token_stats(const json& usage, bool prompt_first) {
  std::optional<std::uint64_t> input = prompt_first ? read_token_count(usage, "prompt_tokens") : read_token_count(usage, "input_tokens");
  if (!input) input = prompt_first ? read_token_count(usage, "input_tokens") : read_token_count(usage, "prompt_tokens");
  if (!input) return std::nullopt;
  static const json kNoDetails = json::object();
  const json* details = prompt_first ? nullptr : member(usage, "input_tokens_details");
  const json& detail_object = details != nullptr ? *details : kNoDetails;
  ProviderTokenCounts counts;
  counts.input_tokens = *input;
  counts.cache_hit_tokens = read_token_count(usage, "prompt_cache_hit_tokens");
  if (!counts.cache_hit_tokens) counts.cache_hit_tokens = read_token_count(detail_object, "cached_tokens");
  counts.cache_miss_tokens = read_token_count(usage, "prompt_cache_miss_tokens");
  if (!counts.cache_miss_tokens && counts.cache_hit_tokens && *counts.cache_hit_tokens <= *input) {
    counts.cache_miss_tokens = *input - *counts.cache_hit_tokens;
  }
  counts.cache_creation_input_tokens = read_token_count(detail_object, "cache_write_tokens");
  counts.cache_read_input_tokens = read_token_count(detail_object, "cached_tokens");
  counts.output_tokens = read_token_count(usage, "completion_tokens");
  if (!counts.output_tokens) counts.output_tokens = read_token_count(usage, "output_tokens");
  counts.total_tokens = read_token_count(usage, "total_tokens");
  return counts;
}

std::optional<ProviderTokenCounts> response_usage_stats(ApiKind api, std::string_view text) {
  std::optional<ProviderTokenCounts> result;
  for_each_event(text, true, [&](const json& event) {
    std::optional<ProviderTokenCounts> counts;
    if (api == ApiKind::AnthropicMessages) {
      const json* message = member(event, "message");
      const json* usage = message != nullptr ? member(*message, "usage") : nullptr;
      if (usage == nullptr) usage = member(event, "usage");
      if (usage != nullptr) {
        auto input = read_token_count(*usage, "input_tokens");
        auto creation = read_token_count(*usage, "cache_creation_input_tokens");
        auto read = read_token_count(*usage, "cache_read_input_tokens");
        if (input || creation || read) {
          ProviderTokenCounts anthropic;
          anthropic.input_tokens = saturating_add(saturating_add(input.value_or(0), creation.value_or(0)), read.value_or(0));
          anthropic.cache_creation_input_tokens = creation;
          anthropic.cache_read_input_tokens = read;
          anthropic.output_tokens = read_token_count(*usage, "output_tokens");
          anthropic.total_tokens = read_token_count(*usage, "total_tokens");
          counts = anthropic;
        }
      }
    } else {
      const json* response = member(event, "response");
      const json* usage = response != nullptr ? member(*response, "usage") : nullptr;
      if (usage == nullptr) usage = member(event, "usage");
      if (usage != nullptr) counts = usage_token_stats(*usage, api == ApiKind::OpenAiChat);
    }
    if (counts && counts->input_tokens != 0) result = counts;
    return false;
  });
  return result;
}

namespace {

template <typename View>
std::optional<ProviderStreamFailure> error_details(const View& error) {
  if (auto text = error.string()) {
    std::string_view message = trim(*text);
    if (message.empty()) return std::nullopt;
    return ProviderStreamFailure{std::string(message), std::nullopt, std::nullopt};
  }
  if (!error.is_object()) return std::nullopt;
  auto field = [&](MemberName key) -> std::optional<std::string> {
    auto value = detail::text_member(error, key);
    if (!value) return std::nullopt;
    std::string_view trimmed = trim(*value);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(std::string(trimmed));
  };
  auto message = field("message");
  auto type = field("type");
  auto code = field("code");
  if (!message && !type && !code) return std::nullopt;
  return ProviderStreamFailure{message.value_or(std::string(kGenericStreamFailure)), type, code};
}

}  // namespace

std::optional<ProviderStreamFailure> provider_error_details(const json& error) {
  return error_details(detail::JsonView(error));
}

void StreamFailureFold::add(const json& event) { add_event(detail::JsonView(event)); }
void StreamFailureFold::add(EventScan::Value event) { add_event(event); }

template <typename View>
void StreamFailureFold::add_event(const View& event) {
  std::optional<ProviderStreamFailure> found;
  std::string_view type = detail::text_member(event, "type").value_or(std::string_view());
  View error = event.member("error");
  if (api_ == ApiKind::OpenAiResponses) {
    if (type == "error") {
      found = error_details(error ? error : event);
    } else if (type == "response.failed") {
      View response = event.member("response");
      View inner = response.member("error");
      if (!inner || inner.is_null()) inner = error;
      if (inner && inner.is_null()) inner = View();
      if (inner) found = error_details(inner);
      if (!found) found = error_details(event);
    } else if (type == "response.incomplete") {
      View response = event.member("response");
      const View& object = response ? response : event;
      View reason = detail::member_path(object, "incomplete_details", "reason");
      if (!reason) reason = detail::member_path(event, "incomplete_details", "reason");
      ProviderStreamFailure failure{"Provider response was incomplete.", std::string("response_incomplete"), std::nullopt};
      if (auto text = reason.string(); text && !trim(*text).empty()) {
        std::string trimmed(trim(*text));
        failure.message = trimmed == "max_output_tokens"
                              ? "Provider response was incomplete because the available context or output token "
                                "limit exceeded."
                              : "Provider response was incomplete (" + std::string(*text) + ").";
        failure.error_code = trimmed;
      }
      found = failure;
    } else if (error) {
      found = error_details(error);
    }
  } else {
    if (error) found = error_details(error);
    else if (type == "error") found = error_details(event);
  }
  if (!found) return;
  if (!merged_) {
    merged_ = std::move(found);
    return;
  }
  if (!merged_->error_type) merged_->error_type = found->error_type;
  if (!merged_->error_code) merged_->error_code = found->error_code;
  if (merged_->message == kGenericStreamFailure && found->message != kGenericStreamFailure) {
    merged_->message = found->message;
  }
}

std::optional<ProviderStreamFailure> parse_stream_failure_event(ApiKind api, std::string_view text) {
  StreamFailureFold fold(api);
  for_each_event(text, true, [&](const json& event) {
    fold.add(event);
    return false;
  });
  return fold.finish();
}

void ResponseAnalysisFold::add_payload(std::string_view payload) {
  if (payload == "[DONE]") {
    add_done();
    return;
  }
  if (scan_.scan(payload)) {
    add(scan_.root());
    return;
  }
  auto parsed = parse_stream_payload(payload);
  if (!parsed) {
    add_unparsable(parsed.error().message);
    return;
  }
  add(*parsed);
}

void ResponseAnalysisFold::add(const json& event) {
  summary_.add(event);
  failure_.add(event);
  if (!answer_error_) answer_.add(event);
}

void ResponseAnalysisFold::add(EventScan::Value event) {
  summary_.add(event);
  failure_.add(event);
  if (!answer_error_) answer_.add(event);
}

void ResponseAnalysisFold::add_unparsable(std::string error) {
  if (!answer_error_) answer_error_ = std::move(error);
}

void ResponseAnalysisFold::add_text(std::string_view text) {
  for (std::string_view payload : response_payloads(text)) add_payload(payload);
}

ResponseAnalysis ResponseAnalysisFold::finish(std::string_view body, bool answer_text_needed) const {
  TerminalSummaryFold summary = summary_;
  StreamFailureFold failure = failure_;
  // A non-streamed body is one JSON value, perhaps spread over several lines.
  // On a single line it was one of the payloads already ("{" lines are
  // payloads; "[" lines are not).
  std::string_view whole = trim(body);
  if (!whole.empty() && (whole.front() == '[' || (whole.front() == '{' && whole.find('\n') != std::string_view::npos))) {
    json event = detail::parse_bounded(whole);
    if (!event.is_discarded()) {
      summary.add(event);
      failure.add(event);
    }
  }
  ResponseAnalysis analysis;
  analysis.summary = summary.finish(body);
  analysis.failure = failure.finish();
  analysis.answer_error = answer_error_;
  if (!answer_error_) {
    if (answer_text_needed) analysis.answer = answer_.finish();
    else if (answer_.has_answer()) analysis.answer = std::string();
  }
  return analysis;
}

ResponseAnalysis analyze_response(ApiKind api, std::string_view text) {
  ResponseAnalysisFold fold(api);
  fold.add_text(text);
  return fold.finish(text);
}

RetryDelay http_status_retry_delay(std::uint16_t status, std::string_view error_body,
                                   std::optional<std::chrono::seconds> retry_after, std::uint32_t retries_so_far,
                                   std::chrono::milliseconds elapsed) {
  if (retries_so_far >= kMaxRetries) return std::nullopt;
  bool retryable = status == 408 || (status >= 500 && status <= 599) ||
                   (status == 429 && !quota_exhausted(ascii_lower(error_body)));
  if (!retryable) return std::nullopt;
  std::chrono::milliseconds delay = kRetryBase * (1u << retries_so_far);
  if (retry_after) {
    if (*retry_after > std::chrono::seconds(10)) return std::nullopt;
    delay = *retry_after;
  }
  return within_window(delay, elapsed);
}

RetryDelay responses_stream_failure_retry_delay(ApiKind api, const ProviderStreamFailure& failure,
                                                std::string_view text, std::size_t visible_pieces,
                                                std::uint32_t retries_so_far, bool responses_retries_allowed,
                                                std::chrono::milliseconds elapsed) {
  if (api != ApiKind::OpenAiResponses || !responses_retries_allowed) return std::nullopt;
  std::string summary = ascii_lower(failure.error_type.value_or("") + " " + failure.error_code.value_or("") + " " +
                                    failure.message);
  if (contains(summary, "insufficient_quota") || quota_exhausted(summary)) return std::nullopt;
  bool bare_failed = failure.error_type == "response.failed" && !failure.error_code &&
                     failure.message == kGenericStreamFailure;
  static const std::set<std::string, std::less<>> kTransient = {
      "timeout", "server_error", "request_timeout", "gateway_timeout", "overloaded_error", "rate_limit_error",
      "rate_limit_exceeded", "service_unavailable", "server_is_overloaded", "internal_server_error",
      "temporarily_unavailable"};
  std::optional<std::string> label = failure.error_type ? failure.error_type : failure.error_code;
  bool transient = label && kTransient.count(ascii_lower(*label)) > 0;
  if (!bare_failed && !transient) return std::nullopt;
  if (visible_pieces > 0 || response_has_native_tool_call(api, text) || response_has_image_generation_call(text)) {
    return std::nullopt;
  }
  if (retries_so_far >= kMaxRetries) return std::nullopt;
  return within_window(kRetryBase * (1u << retries_so_far), elapsed);
}

bool response_has_image_generation_call(std::string_view text) {
  bool found = false;
  for_each_event(text, false, [&](const json& event) {
    const std::string* type = string_member(event, "type");
    const json* item = member(event, "item");
    const std::string* item_type = item != nullptr ? string_member(*item, "type") : nullptr;
    found = (type != nullptr && contains(*type, "image_generation_call")) ||
            (item_type != nullptr && *item_type == "image_generation_call");
    return found;
  });
  return found;
}

bool response_has_native_tool_call(ApiKind api, std::string_view text) {
  bool found = false;
  for_each_event(text, false, [&](const json& event) {
    found = stream_event_signals_tool_call(api, event);
    return found;
  });
  return found;
}

std::string transport_error_message(const http::TransportError& error) {
  static constexpr std::string_view kNetwork =
      "Provider network request failed. Check your network, proxy, and provider Base URL, then retry.";
  switch (error.kind) {
    case http::TransportErrorKind::timeout:
      return "Provider connection timed out. Check your network or proxy, then retry.";
    case http::TransportErrorKind::connect:
    case http::TransportErrorKind::request:
      return std::string(kNetwork);
    default:
      return std::string(kNetwork) + " Detail: " + error.text();
  }
}

std::string describe_provider_transport_error(const http::TransportError& error, std::uint64_t received_bytes,
                                              std::uint64_t text_deltas) {
  switch (error.kind) {
    case http::TransportErrorKind::timeout:
      return "Provider connection timed out. Check your network or proxy, then retry.";
    case http::TransportErrorKind::decode:
      return "Unable to decode provider response stream after receiving " + std::to_string(received_bytes) +
             " bytes and " + std::to_string(text_deltas) + " text deltas: " + error.text();
    default:
      return "Provider response stream was interrupted. Check your network or proxy, then retry.";
  }
}

bool provider_error_has_code(std::string_view body, std::string_view code) {
  json parsed = detail::parse_bounded(body);
  if (parsed.is_discarded()) return false;
  const json* error = member(parsed, "error");
  const std::string* found = error != nullptr ? string_member(*error, "code") : nullptr;
  return found != nullptr && *found == code;
}

std::optional<std::uint8_t> note_long_reasoning_stream_reset(ApiKind api, const std::optional<std::string>& session_id,
                                                             std::string_view endpoint, std::string_view model,
                                                             std::chrono::milliseconds elapsed,
                                                             const AttemptStreamState& state,
                                                             std::chrono::steady_clock::time_point now) {
  if (api != ApiKind::OpenAiChat || elapsed < std::chrono::seconds(120) || !state.read_error ||
      state.text_deltas > 0 || state.native_action_seen || state.image_output_seen || !session_id ||
      trim(*session_id).empty()) {
    return std::nullopt;
  }
  std::string key = reset_key(*session_id, endpoint, model);
  ResetMemory& memory = reset_memory();
  std::lock_guard guard(memory.lock);
  std::erase_if(memory.entries, [&](const auto& entry) { return now - entry.second.last > std::chrono::seconds(1800); });
  if (memory.entries.size() >= 64 && memory.entries.count(key) == 0) {
    auto oldest = std::min_element(memory.entries.begin(), memory.entries.end(),
                                   [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    memory.entries.erase(oldest);
  }
  ResetEntry& entry = memory.entries[key];
  entry.count = static_cast<std::uint8_t>(std::min(entry.count + 1, 2));
  entry.last = now;
  return entry.count;
}

void clear_long_reasoning_stream_reset(const std::optional<std::string>& session_id, std::string_view endpoint,
                                       std::string_view model) {
  if (!session_id || trim(*session_id).empty()) return;
  ResetMemory& memory = reset_memory();
  std::lock_guard guard(memory.lock);
  memory.entries.erase(reset_key(*session_id, endpoint, model));
}

void reset_long_reasoning_memory() {
  ResetMemory& memory = reset_memory();
  std::lock_guard guard(memory.lock);
  memory.entries.clear();
}

bool prompt_cache_key_known_unsupported(std::string_view endpoint, std::string_view model) {
  PromptCacheMemory& memory = prompt_cache_memory();
  std::lock_guard guard(memory.lock);
  return memory.keys.count(prompt_cache_key(endpoint, model)) > 0;
}

void remember_prompt_cache_key_unsupported(std::string_view endpoint, std::string_view model) {
  PromptCacheMemory& memory = prompt_cache_memory();
  std::lock_guard guard(memory.lock);
  memory.keys.insert(prompt_cache_key(endpoint, model));
}

bool strip_prompt_cache_key(std::string& body, bool strip) {
  if (!strip) return false;
  json parsed = detail::parse_bounded(body);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("prompt_cache_key")) return false;
  parsed.erase("prompt_cache_key");
  body = parsed.dump(-1, ' ', false, json::error_handler_t::replace);
  return true;
}

bool body_has_prompt_cache_key(std::string_view body) {
  json parsed = detail::parse_bounded(body);
  return !parsed.is_discarded() && parsed.is_object() && string_member(parsed, "prompt_cache_key") != nullptr;
}

bool classify_prompt_cache_key_rejection(ApiKind api, std::uint16_t status, std::string_view error_body,
                                         std::string_view request_body) {
  if (api != ApiKind::OpenAiResponses || (status != 400 && status != 422)) return false;
  if (!body_has_prompt_cache_key(request_body)) return false;
  std::string lowered = ascii_lower(error_body);
  return contains(lowered, "prompt_cache_key") || contains(lowered, "prompt cache key") ||
         (contains(lowered, "prompt caching") && (contains(lowered, "not supported") || contains(lowered, "unsupported")));
}

}  // namespace mirel::provider
