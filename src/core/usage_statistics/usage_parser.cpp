#include "core/usage_statistics/usage_parser.h"

#include <array>

#include "base/utf.h"
#include "core/json/reader.h"

namespace mirel::usage {
namespace {

constexpr std::uint64_t kMaxTokenCount = 1'000'000'000'000ULL;
constexpr std::size_t kMaxPendingBytes = 1'048'576;

const json::Value* member(const json::Value* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

std::optional<std::uint64_t> count_from_text(std::string_view text) {
  if (text.empty() || text == "+" || text == "-") return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value > kMaxTokenCount) return std::nullopt;
  return value;
}

// A validated member is fine when missing, null or a usable count.
bool acceptable_count(const json::Value* value) {
  return value == nullptr || value->is_null() || read_token_count(value).has_value();
}

bool usage_object_is_valid(const json::Value& usage) {
  static constexpr std::array kTopLevel = {
      "input_tokens", "output_tokens", "prompt_tokens", "completion_tokens",
      "prompt_cache_hit_tokens", "prompt_cache_miss_tokens", "cache_read_input_tokens",
      "cache_creation_input_tokens"};
  for (const char* key : kTopLevel) {
    if (!acceptable_count(member(&usage, key))) return false;
  }
  for (const char* details_key : {"input_tokens_details", "prompt_tokens_details"}) {
    const json::Value* details = member(&usage, details_key);
    if (details == nullptr || !details->is_object()) continue;
    if (!acceptable_count(member(details, "cached_tokens"))) return false;
    if (!acceptable_count(member(details, "cache_write_tokens"))) return false;
  }
  return true;
}

void keep(std::optional<std::uint64_t>& field, std::optional<std::uint64_t> count) {
  if (count) field = count;
}

std::optional<std::uint64_t> first_count(std::initializer_list<const json::Value*> candidates) {
  for (const json::Value* candidate : candidates) {
    if (auto count = read_token_count(candidate)) return count;
  }
  return std::nullopt;
}

void take_counts(UsageMeter& meter, const json::Value& usage) {
  if (meter.api_kind == UsageApiKind::anthropic) {
    keep(meter.input, read_token_count(member(&usage, "input_tokens")));
    keep(meter.output, read_token_count(member(&usage, "output_tokens")));
    keep(meter.cache_read, read_token_count(member(&usage, "cache_read_input_tokens")));
    keep(meter.cache_write, read_token_count(member(&usage, "cache_creation_input_tokens")));
    auto one_hour = read_token_count(member(member(&usage, "cache_creation"), "ephemeral_1h_input_tokens"));
    if (one_hour && *one_hour > 0) meter.unsupported_cache_ttl = true;
    return;
  }
  const json::Value* prompt_details = member(&usage, "prompt_tokens_details");
  const json::Value* input_details = member(&usage, "input_tokens_details");
  keep(meter.input, first_count({member(&usage, "prompt_tokens"), member(&usage, "input_tokens")}));
  keep(meter.output, first_count({member(&usage, "completion_tokens"), member(&usage, "output_tokens")}));
  keep(meter.cache_read, first_count({member(&usage, "prompt_cache_hit_tokens"),
                                      member(prompt_details, "cached_tokens"),
                                      member(input_details, "cached_tokens")}));
  keep(meter.cache_miss, read_token_count(member(&usage, "prompt_cache_miss_tokens")));
  auto cache_write = read_token_count(member(input_details, "cache_write_tokens"));
  meter.cache_write = cache_write.value_or(0);
  if (cache_write && *cache_write > 0) meter.unsupported_cache_ttl = true;
}

std::string event_payload(std::string_view event) {
  // A plain JSON body (no SSE framing) is the whole event; the caller trims it.
  std::string_view trimmed_event = trim_unicode_whitespace(event);
  if (trimmed_event.starts_with('{')) return std::string(trimmed_event);
  std::string payload;
  bool first = true;
  std::size_t start = 0;
  while (start <= event.size()) {
    std::size_t end = event.find('\n', start);
    std::string_view line = event.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("data:")) {
      std::string_view rest = line.substr(5);
      std::string_view trimmed = trim_unicode_whitespace(rest);
      // Leading white space only: keep the end as it is.
      rest = trimmed.empty() ? std::string_view() : rest.substr(static_cast<std::size_t>(trimmed.data() - rest.data()));
      if (!first) payload.push_back('\n');
      payload.append(rest);
      first = false;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return payload;
}

}  // namespace

std::optional<std::uint64_t> read_token_count(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    auto count = value->get<std::uint64_t>();
    return count <= kMaxTokenCount ? std::optional(count) : std::nullopt;
  }
  if (value->is_number_integer()) {
    auto count = value->get<std::int64_t>();
    if (count < 0 || static_cast<std::uint64_t>(count) > kMaxTokenCount) return std::nullopt;
    return static_cast<std::uint64_t>(count);
  }
  if (value->is_string()) return count_from_text(value->get_ref<const std::string&>());
  return std::nullopt;
}

void parse_usage_payload(UsageMeter& meter, std::string_view bytes) {
  if (meter.disabled) return;
  meter.buffer.append(bytes);
  const std::string_view buffer = meter.buffer;
  // Events end at the first "\n\n" or "\r\n\r\n"; both end at a line feed, so
  // one walk over the line feeds finds them, and the buffer is cut once.
  std::size_t consumed = 0;
  std::size_t from = 0;
  while (true) {
    std::size_t lf = buffer.find('\n', from);
    if (lf == std::string_view::npos) break;
    std::size_t at = std::string_view::npos;
    std::size_t separator = 0;
    if (lf + 1 < buffer.size() && buffer[lf + 1] == '\n') {
      at = lf;
      separator = 2;
    } else if (lf > consumed && buffer[lf - 1] == '\r' && lf + 2 < buffer.size() && buffer[lf + 1] == '\r' &&
               buffer[lf + 2] == '\n') {
      at = lf - 1;
      separator = 4;
    }
    if (at == std::string_view::npos) {
      from = lf + 1;
      continue;
    }
    parse_token_usage(meter, buffer.substr(consumed, at - consumed));
    consumed = at + separator;
    from = consumed;
    if (meter.disabled) {
      meter.buffer.clear();
      return;
    }
  }
  meter.buffer.erase(0, consumed);
  if (meter.buffer.size() > kMaxPendingBytes) {
    meter.buffer.clear();
    meter.disabled = true;
  }
}

void parse_token_usage(UsageMeter& meter, std::string_view event) {
  if (!is_valid_utf8(event)) {
    meter.disabled = true;
    return;
  }
  // Only a member named "usage" is read, and its name is spelled out or
  // escaped; most events (the text deltas) have neither and are not parsed.
  if (event.find("usage") == std::string_view::npos && event.find("\\u") == std::string_view::npos) return;
  std::string payload = event_payload(event);
  std::string_view trimmed = trim_unicode_whitespace(payload);
  if (trimmed.empty() || trimmed == "[DONE]") return;
  auto root = json::parse(trimmed);
  if (!root.ok()) return;
  const json::Value* usage = member(member(&*root, "response"), "usage");
  if (usage == nullptr) usage = member(member(&*root, "message"), "usage");
  if (usage == nullptr) usage = member(&*root, "usage");
  if (usage == nullptr || !usage->is_object()) return;
  if (!usage_object_is_valid(*usage)) {
    meter.disabled = true;
    return;
  }
  take_counts(meter, *usage);
}

UsageCounts total_input_tokens(const UsageMeter& meter) {
  UsageCounts counts;
  if (meter.disabled) return counts;
  if (meter.api_kind == UsageApiKind::anthropic) {
    counts.uncached_input_tokens = meter.input;
    if (meter.input && meter.cache_read && meter.cache_write) {
      std::uint64_t sum = 0;
      if (!__builtin_add_overflow(*meter.input, *meter.cache_read, &sum) &&
          !__builtin_add_overflow(sum, *meter.cache_write, &sum)) {
        counts.input_tokens = sum;
      }
    }
  } else {
    counts.input_tokens = meter.input;
    if (meter.input && meter.cache_read && *meter.input >= *meter.cache_read) {
      counts.uncached_input_tokens = *meter.input - *meter.cache_read;
    }
    if (meter.cache_miss && counts.uncached_input_tokens && *counts.uncached_input_tokens != *meter.cache_miss) {
      counts.uncached_input_tokens.reset();
    }
  }
  if (meter.cache_read && counts.input_tokens && *counts.input_tokens >= *meter.cache_read) {
    counts.cache_read_tokens = meter.cache_read;
  }
  counts.cache_write_tokens = meter.cache_write;
  counts.output_tokens = meter.output;
  counts.unsupported_cache_ttl = meter.unsupported_cache_ttl;
  return counts;
}

}  // namespace mirel::usage
