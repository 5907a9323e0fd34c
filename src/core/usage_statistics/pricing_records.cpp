#include "core/usage_statistics/pricing_records.h"

#include <set>
#include <utility>

#include "base/sha256.h"
#include "core/json/writer.h"
#include "core/model_service/catalog_text.h"
#include "core/model_service/service_settings.h"

namespace mirel::usage {
namespace {

constexpr std::uint64_t kMaxPrice = 1'000'000'000'000'000ULL;

bool is_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void append_price(std::string& out, const std::optional<std::string>& price) {
  if (price) {
    json::append_string_literal(*price, out);
  } else {
    out += "null";
  }
}

// One entry with its nine keys in ascending byte order; the texts cannot hold
// control characters (the text and price rules refuse them), so only the quote
// and the backslash are escaped.
void append_canonical_entry(std::string& out, const ModelPrice& price) {
  out += "{\"cacheReadPrice\":";
  append_price(out, price.cache_read_price);
  out += ",\"cacheWritePrice\":";
  append_price(out, price.cache_write_price);
  out += ",\"extendedPricing\":";
  out += price.extended_pricing ? "true" : "false";
  out += ",\"inputPrice\":";
  append_price(out, price.input_price);
  out += ",\"modelId\":";
  json::append_string_literal(price.model_id, out);
  out += ",\"name\":";
  json::append_string_literal(price.name, out);
  out += ",\"outputPrice\":";
  append_price(out, price.output_price);
  out += ",\"providerId\":";
  json::append_string_literal(price.provider_id, out);
  out += ",\"tiered\":";
  out += price.tiered ? "true" : "false";
  out += "}";
}

}  // namespace

Result<std::uint64_t> parse_decimal_price(std::string_view text) {
  if (text.empty() || text.size() > 24) return fail("Invalid price decimal");
  std::size_t dot = text.find('.');
  std::string_view integer = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  bool has_dot = dot != std::string_view::npos;
  if (integer.empty() || fraction.size() > 9 || !is_digits(integer) || !is_digits(fraction) ||
      (has_dot && fraction.empty())) {
    return fail("Invalid price decimal");
  }
  std::uint64_t whole = 0;
  for (char c : integer) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (whole > (UINT64_MAX - digit) / 10) return fail("Invalid price integer");
    whole = whole * 10 + digit;
  }
  std::uint64_t nanos = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    nanos = nanos * 10 + (i < fraction.size() ? static_cast<std::uint64_t>(fraction[i] - '0') : 0);
  }
  std::uint64_t value = 0;
  if (__builtin_mul_overflow(whole, 1'000'000'000ULL, &value) || __builtin_add_overflow(value, nanos, &value) ||
      value > kMaxPrice) {
    return fail("Price exceeds bounds");
  }
  return value;
}

Status check_model_prices(const ModelPrice& price) {
  for (const auto* text : {&price.input_price, &price.output_price, &price.cache_read_price, &price.cache_write_price}) {
    if (*text) MIREL_TRY(parse_decimal_price(**text));
  }
  return {};
}

std::string pricing_entries_revision(const std::vector<ModelPrice>& entries) {
  std::string canonical = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) canonical += ',';
    append_canonical_entry(canonical, entries[i]);
  }
  canonical += ']';
  return sha256_hex(canonical);
}

Status validate_pricing_snapshot(const PricingSnapshot& snapshot) {
  if (snapshot.schema_version != 1 || snapshot.source != model_service::pricing_catalog_source_address() ||
      snapshot.currency != "USD" || snapshot.unit != "per_million_tokens" ||
      snapshot.model_count != snapshot.entries.size() || snapshot.model_count < 1 || snapshot.model_count > 50'000 ||
      snapshot.generated_at.size() != 20 || !model_service::is_valid_catalog_text(snapshot.generated_at, false)) {
    return fail("Invalid pricing snapshot header");
  }
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const ModelPrice& entry : snapshot.entries) {
    if (!model_service::is_valid_catalog_text(entry.provider_id, false) ||
        !model_service::is_valid_catalog_text(entry.model_id, false) ||
        !model_service::is_valid_catalog_text(entry.name, false) ||
        !seen.emplace(entry.provider_id, entry.model_id).second) {
      return fail("Invalid pricing model identity");
    }
    MIREL_TRY(check_model_prices(entry));
  }
  if (pricing_entries_revision(snapshot.entries) != snapshot.revision) {
    return fail("Pricing snapshot checksum mismatch");
  }
  return {};
}

}  // namespace mirel::usage
