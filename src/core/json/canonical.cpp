#include "core/json/canonical.h"

#include <openssl/evp.h>

#include "core/json/text_internal.h"

namespace mirel::json {
Status canonical_json_bytes(const Value& value, std::string& out) {
  const char* reason = "";
  switch (text_internal::append_compact_tree(value, out, true, &reason)) {
    case text_internal::TreeFailure::none: return {};
    case text_internal::TreeFailure::key: return fail(std::string("Unable to encode canonical JSON key: ") + reason);
    case text_internal::TreeFailure::value: return fail(std::string("Unable to encode canonical JSON value: ") + reason);
  }
  return {};
}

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
