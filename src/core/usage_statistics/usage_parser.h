#pragma once
// Token usage read from a provider's raw response body. The request loops feed
// every body chunk to a `UsageMeter`; the meter cuts server-sent events, keeps
// the latest counts each usage object reports and, when the attempt ends,
// turns them into one `UsageCounts`. The meter never fails a request: what it
// cannot read is skipped or switches it off, and a switched-off meter yields
// counts that are all unknown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.h"

namespace mirel::usage {

// The request's API style as usage records carry it: "chat", "responses" or "anthropic".
enum class UsageApiKind { chat, responses, anthropic };

// Token counts of one request. An absent count was not reported (or not usably); it is not 0.
struct UsageCounts {
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> uncached_input_tokens;
  std::optional<std::uint64_t> cache_read_tokens;
  std::optional<std::uint64_t> cache_write_tokens;
  // A cache write whose price the catalog does not cover: no cost is computed.
  bool unsupported_cache_ttl = false;
  friend bool operator==(const UsageCounts&, const UsageCounts&) = default;
};

MIREL_RECORD(UsageCounts, "UsageCounts",
             field(&UsageCounts::input_tokens, "inputTokens", optional),
             field(&UsageCounts::output_tokens, "outputTokens", optional),
             field(&UsageCounts::uncached_input_tokens, "uncachedInputTokens", optional),
             field(&UsageCounts::cache_read_tokens, "cacheReadTokens", optional),
             field(&UsageCounts::cache_write_tokens, "cacheWriteTokens", optional),
             field(&UsageCounts::unsupported_cache_ttl, "unsupportedCacheTtl", required));

struct UsageMeter {
  explicit UsageMeter(UsageApiKind kind) : api_kind(kind) {}

  std::optional<std::uint64_t> input;
  std::optional<std::uint64_t> output;
  std::optional<std::uint64_t> cache_read;
  std::optional<std::uint64_t> cache_write;
  std::optional<std::uint64_t> cache_miss;
  std::string buffer;
  bool unsupported_cache_ttl = false;
  bool disabled = false;
  UsageApiKind api_kind;
};

// Feeds one chunk of the response body, in arrival order.
void parse_usage_payload(UsageMeter& meter, std::string_view bytes);
// Reads one complete event (without its terminating blank line).
void parse_token_usage(UsageMeter& meter, std::string_view event);
// The counts of the meter's current state; the meter is not changed.
UsageCounts total_input_tokens(const UsageMeter& meter);
// A count from a JSON number or decimal text, at most 10^12; none otherwise.
std::optional<std::uint64_t> read_token_count(const json::Value* value);

}  // namespace mirel::usage
