#include "core/text_encoding/gbk.h"

#include <unicode/ucnv.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/utf.h"

namespace mirel {
namespace {

constexpr uint32_t kTwoBytePointers = 126 * 190;  // leads 0x81..0xFE, 190 trails each
constexpr uint32_t kBmpFourBytePointers = 39420;  // four-byte pointers 0..39419 map into the BMP

// Where the standard's index differs from ICU's gb18030 tables (GB 18030-2005):
// 0xA3A0 keeps the ideographic space of deployed content, and the eighteen
// characters that GB 18030-2022 moved out of the private use area.
struct Patch {
  uint16_t bytes;
  char16_t code_point;
};
constexpr Patch kTwoBytePatches[] = {
    {0xA3A0, 0x3000}, {0xA6D9, 0xFE10}, {0xA6DA, 0xFE12}, {0xA6DB, 0xFE11}, {0xA6DC, 0xFE13},
    {0xA6DD, 0xFE14}, {0xA6DE, 0xFE15}, {0xA6DF, 0xFE16}, {0xA6EC, 0xFE17}, {0xA6ED, 0xFE18},
    {0xA6F3, 0xFE19}, {0xFE59, 0x9FB4}, {0xFE61, 0x9FB5}, {0xFE66, 0x9FB6}, {0xFE67, 0x9FB7},
    {0xFE6D, 0x9FB8}, {0xFE7E, 0x9FB9}, {0xFE90, 0x9FBA}, {0xFEA0, 0x9FBB},
};
// The one four-byte pointer the standard special-cases.
constexpr uint32_t kSpecialFourBytePointer = 7457;
constexpr char16_t kSpecialFourByteCodePoint = 0xE7C7;

uint32_t two_byte_pointer(uint8_t lead, uint8_t trail) {
  uint32_t offset = trail < 0x7F ? 0x40 : 0x41;
  return (lead - 0x81u) * 190u + (trail - offset);
}

// The two-byte index and the BMP part of the four-byte ranges, taken from ICU's
// gb18030 converter once and patched; 0 marks a pointer without a code point.
struct Tables {
  std::vector<char16_t> two_byte = std::vector<char16_t>(kTwoBytePointers, 0);
  std::vector<char16_t> four_byte = std::vector<char16_t>(kBmpFourBytePointers, 0);
};

char16_t icu_decode_one(UConverter* converter, const char* bytes, int32_t length) {
  UErrorCode status = U_ZERO_ERROR;
  UChar out[4];
  ucnv_reset(converter);
  int32_t produced = ucnv_toUChars(converter, out, 4, bytes, length, &status);
  if (U_FAILURE(status) || produced != 1) return 0;
  return out[0];
}

const Tables& tables() {
  static const Tables* built = [] {
    auto* result = new Tables();
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("gb18030", &status);
    if (U_SUCCESS(status)) {
      // Malformed or unmapped input must fail rather than turn into a substitute.
      ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
      for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
          if (trail == 0x7F) continue;
          const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
          result->two_byte[two_byte_pointer(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail))] =
              icu_decode_one(converter, bytes, 2);
        }
      }
      for (uint32_t pointer = 0; pointer < kBmpFourBytePointers; ++pointer) {
        const char bytes[4] = {static_cast<char>(0x81 + pointer / 12600),
                               static_cast<char>(0x30 + pointer / 1260 % 10),
                               static_cast<char>(0x81 + pointer / 10 % 126),
                               static_cast<char>(0x30 + pointer % 10)};
        result->four_byte[pointer] = icu_decode_one(converter, bytes, 4);
      }
      ucnv_close(converter);
    }
    for (const Patch& patch : kTwoBytePatches) {
      result->two_byte[two_byte_pointer(patch.bytes >> 8, patch.bytes & 0xFF)] = patch.code_point;
    }
    result->four_byte[kSpecialFourBytePointer] = kSpecialFourByteCodePoint;
    return result;
  }();
  return *built;
}

std::optional<char32_t> four_byte_code_point(uint32_t pointer) {
  if (pointer < kBmpFourBytePointers) {
    char16_t unit = tables().four_byte[pointer];
    if (unit == 0) return std::nullopt;
    return unit;
  }
  if (pointer < 189000 || pointer > 1237575) return std::nullopt;
  return static_cast<char32_t>(0x10000 + pointer - 189000);
}

// The standard's decoder loop. "Prepending" bytes back to the stream is a step
// back of the read position, since they are always the bytes just read.
// Returns false at the first error when `strict`.
bool decode(std::string_view input, bool strict, std::string& out) {
  const auto& two_byte = tables().two_byte;
  auto byte_at = [&input](size_t i) { return static_cast<uint8_t>(input[i]); };
  auto error = [&out, strict] {
    if (strict) return false;
    out.append("\xEF\xBF\xBD");
    return true;
  };
  uint8_t first = 0;
  uint8_t second = 0;
  uint8_t third = 0;
  size_t i = 0;
  while (true) {
    if (i == input.size()) {
      if (first != 0 || second != 0 || third != 0) return error();
      return true;
    }
    uint8_t byte = byte_at(i++);
    if (third != 0) {
      if (byte < 0x30 || byte > 0x39) {
        i -= 3;  // second, third and this byte go back to the stream
        first = second = third = 0;
        if (!error()) return false;
        continue;
      }
      uint32_t pointer = (first - 0x81u) * 12600u + (second - 0x30u) * 1260u + (third - 0x81u) * 10u +
                         (byte - 0x30u);
      first = second = third = 0;
      auto code_point = four_byte_code_point(pointer);
      if (!code_point) {
        if (!error()) return false;
        continue;
      }
      append_utf8(out, *code_point);
      continue;
    }
    if (second != 0) {
      if (byte >= 0x81 && byte <= 0xFE) {
        third = byte;
        continue;
      }
      i -= 2;  // second and this byte go back
      first = second = 0;
      if (!error()) return false;
      continue;
    }
    if (first != 0) {
      if (byte >= 0x30 && byte <= 0x39) {
        second = byte;
        continue;
      }
      uint8_t lead = first;
      first = 0;
      char16_t code_point = 0;
      if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE)) {
        code_point = two_byte[two_byte_pointer(lead, byte)];
      }
      if (code_point != 0) {
        append_utf8(out, code_point);
        continue;
      }
      if (byte < 0x80) --i;  // an ASCII byte is read again on its own
      if (!error()) return false;
      continue;
    }
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else if (byte == 0x80) {
      out.append("\xE2\x82\xAC");  // U+20AC
    } else if (byte <= 0xFE) {
      first = byte;
    } else if (!error()) {
      return false;
    }
  }
}

// Code point -> first two-byte pointer + 1 (0: none).
const std::vector<uint16_t>& encoder_table() {
  static const std::vector<uint16_t>* built = [] {
    auto* table = new std::vector<uint16_t>(0x10000, 0);
    const auto& two_byte = tables().two_byte;
    for (uint32_t pointer = 0; pointer < kTwoBytePointers; ++pointer) {
      char16_t code_point = two_byte[pointer];
      if (code_point != 0 && (*table)[code_point] == 0) (*table)[code_point] = static_cast<uint16_t>(pointer + 1);
    }
    return table;
  }();
  return *built;
}

}  // namespace

std::optional<std::string> encode_gbk(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  const auto& table = encoder_table();
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    char32_t code_point = length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
    for (size_t k = 1; k < length; ++k) code_point = (code_point << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    i += length;
    if (code_point == 0xE5E5 || code_point > 0xFFFF) return std::nullopt;
    if (code_point == 0x20AC) {
      out.push_back('\x80');
      continue;
    }
    uint16_t entry = table[code_point];
    if (entry == 0) return std::nullopt;
    uint32_t pointer = entry - 1u;
    uint32_t trail = pointer % 190;
    out.push_back(static_cast<char>(pointer / 190 + 0x81));
    out.push_back(static_cast<char>(trail + (trail < 0x3F ? 0x40 : 0x41)));
  }
  return out;
}


std::optional<std::string> decode_gbk_strict(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  if (!decode(bytes, true, out)) return std::nullopt;
  return out;
}

std::string decode_gbk_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  decode(bytes, false, out);
  return out;
}

}  // namespace mirel
