#include "core/model_service/catalog_text.h"

#include "base/utf.h"

namespace mirel::model_service {

bool is_valid_catalog_text(std::string_view text, bool allow_empty) {
  if (!is_valid_utf8(text) || count_scalars(text) > 512) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
    ++i;
  }
  return allow_empty || !trim_unicode_whitespace(text).empty();
}

}  // namespace mirel::model_service
