#include "core/text_encoding/text_encoding.h"

#include "base/ascii.h"
#include "base/utf.h"
#include "core/text_encoding/gbk.h"

namespace mirel {

Result<const char*> parse_text_encoding(std::string_view label) {
  std::string name(trim_unicode_whitespace(label));
  for (char& c : name) c = ascii_lower(c);
  if (name == "utf8" || name == "utf-8") return kEncodingUtf8;
  if (name == "utf8-bom" || name == "utf-8-bom") return kEncodingUtf8Bom;
  if (name == "gbk" || name == "ansi" || name == "cp936" || name == "gb2312") return kEncodingGbk;
  return fail("Unsupported text encoding: " + std::string(label));
}

bool is_supported_text_encoding(std::string_view label) { return parse_text_encoding(label).ok(); }

Result<std::string> encode_text(std::string_view text, std::string_view canonical_name) {
  if (canonical_name == kEncodingUtf8) return std::string(text);
  if (canonical_name == kEncodingUtf8Bom) return "\xEF\xBB\xBF" + std::string(text);
  if (canonical_name == kEncodingGbk) {
    auto bytes = encode_gbk(text);
    if (!bytes) return fail("Contents cannot be encoded as GBK without replacement characters");
    return std::move(*bytes);
  }
  return fail("Unsupported text encoding: " + std::string(canonical_name));
}

Result<DecodedText> decode_text_with_encoding(std::string_view bytes, std::string_view label,
                                              bool strip_byte_order_mark) {
  MIREL_TRY_ASSIGN(const char* name, parse_text_encoding(label));
  if (name == kEncodingGbk) return DecodedText{decode_gbk_lossy(bytes), kEncodingGbk};
  if (name == kEncodingUtf8Bom && strip_byte_order_mark && bytes.size() > 2 && bytes.starts_with("\xEF\xBB\xBF"))
    bytes.remove_prefix(3);
  return DecodedText{utf8_lossy(bytes), name};
}

}  // namespace mirel
