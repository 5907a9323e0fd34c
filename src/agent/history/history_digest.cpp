#include "agent/history/history_digest.h"

#include <cmath>
#include <cstdint>

#include "base/sha256.h"
#include "base/utf.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

std::string nesting_error() { return "Unable to write history JSON: nesting too deep"; }

// An integral double as the integer the digest writes, or the double itself.
json::Value normalized_number(double number) {
  if (!std::isfinite(number) || std::trunc(number) != number) return number;
  if (number >= -kTwoPow63 && number < kTwoPow63) return static_cast<std::int64_t>(number);
  if (number >= 0 && number < kTwoPow64) return static_cast<std::uint64_t>(number);
  return number;
}

Status normalize_into(const json::Value& value, json::Value& out, int depth) {
  if (depth > json::kMaxNestingDepth) return fail(nesting_error());
  switch (value.type()) {
    case json::Value::value_t::number_float:
      out = normalized_number(value.get<double>());
      return {};
    case json::Value::value_t::array:
      out = json::Value::array();
      for (const auto& element : value) {
        json::Value child;
        if (auto status = normalize_into(element, child, depth + 1); !status) return status;
        out.push_back(std::move(child));
      }
      return {};
    case json::Value::value_t::object:
      out = json::Value::object();
      for (const auto& [key, member] : value.items()) {
        json::Value child;
        if (auto status = normalize_into(member, child, depth + 1); !status) return status;
        out[key] = std::move(child);
      }
      return {};
    default:
      out = value;
      return {};
  }
}

Status append_string(const std::string& text, std::string& out) {
  if (!is_valid_utf8(text)) return fail("Unable to write history JSON: invalid UTF-8 in a string");
  json::append_string_literal(text, out);
  return {};
}

// Writes an already normalized value. Objects of a Value visit their keys in byte order.
Status write_into(const json::Value& value, std::string& out, int depth) {
  if (depth > json::kMaxNestingDepth) return fail(nesting_error());
  switch (value.type()) {
    case json::Value::value_t::null: out += "null"; return {};
    case json::Value::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return {};
    case json::Value::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return {};
    case json::Value::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return {};
    case json::Value::value_t::number_float: {
      double number = value.get<double>();
      if (!std::isfinite(number)) return fail("Unable to write history JSON: number is not finite");
      json::append_double(number, out, /*plus_exponent=*/false);
      return {};
    }
    case json::Value::value_t::string: return append_string(value.get_ref<const std::string&>(), out);
    case json::Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        if (auto status = write_into(element, out, depth + 1); !status) return status;
      }
      out += ']';
      return {};
    }
    case json::Value::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        if (auto status = append_string(key, out); !status) return status;
        out += ':';
        if (auto status = write_into(member, out, depth + 1); !status) return status;
      }
      out += '}';
      return {};
    }
    default: return fail("Unable to write history JSON: value has no JSON form");
  }
}

}  // namespace

Result<json::Value> normalize_history_json_value(const json::Value& value) {
  json::Value out;
  if (auto status = normalize_into(value, out, 1); !status) return fail(status.error());
  return out;
}

Result<std::string> history_json_text(const json::Value& value) {
  auto normalized = normalize_history_json_value(value);
  if (!normalized) return fail(normalized.error());
  std::string out;
  if (auto status = write_into(*normalized, out, 1); !status) return fail(status.error());
  return out;
}

Result<std::string> history_json_digest(const json::Value& value) {
  auto text = history_json_text(value);
  if (!text) return fail(text.error());
  return sha256_hex(*text);
}

}  // namespace mirel::agent
