#include "core/json/canonical.h"

#include <openssl/evp.h>

#include <cmath>

#include "core/json/text_internal.h"

namespace mirel::json {
namespace {

using text_internal::append_string;

Status append_canonical(const Value& value, std::string& out) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: out.append("null"); return {};
    case Value::value_t::boolean: out.append(value.get_ref<const bool&>() ? "true" : "false"); return {};
    case Value::value_t::number_unsigned:
      text_internal::append_unsigned(value.get_ref<const Value::number_unsigned_t&>(), out);
      return {};
    case Value::value_t::number_integer:
      text_internal::append_signed(value.get_ref<const Value::number_integer_t&>(), out);
      return {};
    case Value::value_t::number_float: {
      double d = value.get_ref<const Value::number_float_t&>();
      if (!std::isfinite(d)) return fail("Unable to encode canonical JSON value: number is not finite");
      text_internal::append_double(d, out, true);
      return {};
    }
    case Value::value_t::string:
      if (!append_string(value.get_ref<const std::string&>(), out, false))
        return fail("Unable to encode canonical JSON value: string is not valid UTF-8");
      return {};
    case Value::value_t::binary: return fail("Unable to encode canonical JSON value: binary data has no JSON form");
    case Value::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Value& element : value.get_ref<const Value::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        MIREL_TRY(append_canonical(element, out));
      }
      out.push_back(']');
      return {};
    }
    case Value::value_t::object: {
      // The value's own map orders keys by their bytes (std::char_traits<char> compares as
      // unsigned char), which is the canonical order, so no separate sort is needed.
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Value::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        if (!append_string(key, out, false))
          return fail("Unable to encode canonical JSON key: string is not valid UTF-8");
        out.push_back(':');
        MIREL_TRY(append_canonical(member, out));
      }
      out.push_back('}');
      return {};
    }
  }
  return {};
}

}  // namespace

Status canonical_json_bytes(const Value& value, std::string& out) { return append_canonical(value, out); }

Result<Sha256Digest> canonical_json_sha256(const Value& value) {
  std::string bytes;
  MIREL_TRY(canonical_json_bytes(value, bytes));
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size())
    return fail("Unable to compute SHA-256 digest");
  return digest;
}

std::string digest_hex(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (std::uint8_t byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0xF]);
  }
  return text;
}

}  // namespace mirel::json
