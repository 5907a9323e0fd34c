#pragma once
// 64-bit FNV-1a: a short, stable name hash (not for security).

#include <cstdint>
#include <string>
#include <string_view>

namespace mirel {

constexpr std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The hash as 16 lower-case hexadecimal digits.
inline std::string fnv1a_64_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t hash = fnv1a_64(bytes);
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = kDigits[hash & 0xF];
  return text;
}

}  // namespace mirel
