#include "core/text_encoding/text_encoding.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(TextEncoding, ParsesLabels) {
  struct Case {
    const char* label;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"utf8", "utf-8"},       {" UTF-8 ", "utf-8"},  {" UTF-8-BOM ", "utf-8-bom"}, {"utf8-bom", "utf-8-bom"},
      {"GBK", "gbk"},          {"ansi", "gbk"},       {"CP936", "gbk"},            {"gb2312", "gbk"},
      {"Latin1", nullptr},     {"utf-16", nullptr},   {"", nullptr},
  };
  for (const Case& c : cases) {
    auto parsed = parse_text_encoding(c.label);
    if (c.name) {
      ASSERT_TRUE(parsed.ok()) << c.label;
      EXPECT_STREQ(*parsed, c.name);
    } else {
      ASSERT_FALSE(parsed.ok()) << c.label;
      EXPECT_EQ(parsed.error().message, std::string("Unsupported text encoding: ") + c.label);
    }
    EXPECT_EQ(is_supported_text_encoding(c.label), c.name != nullptr);
  }
}

TEST(TextEncoding, EncodesUnderCanonicalNames) {
  EXPECT_EQ(*encode_text("a\r\nb", "utf-8"), "a\r\nb");
  EXPECT_EQ(*encode_text("\xEF\xBB\xBFx", "utf-8-bom"), "\xEF\xBB\xBF\xEF\xBB\xBFx");
  EXPECT_EQ(*encode_text("\xE2\x82\xAC", "gbk"), "\x80");                  // euro sign
  EXPECT_EQ(*encode_text("\xE4\xB8\xAD\xE6\x96\x87", "gbk"), "\xD6\xD0\xCE\xC4");  // 中文
  EXPECT_EQ(*encode_text("\xE3\x80\x80", "gbk"), "\xA1\xA1");             // first pointer of U+3000 wins
  auto emoji = encode_text("\xF0\x9F\x98\x80", "gbk");
  ASSERT_FALSE(emoji.ok());
  EXPECT_EQ(emoji.error().message, "Contents cannot be encoded as GBK without replacement characters");
  auto label = encode_text("x", "UTF-8");
  ASSERT_FALSE(label.ok());
  EXPECT_EQ(label.error().message, "Unsupported text encoding: UTF-8");
}

TEST(TextEncoding, GbkRoundTripsEveryTwoByteSequenceItDecodes) {
  std::string bytes;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      bytes = {static_cast<char>(lead), static_cast<char>(trail)};
      auto decoded = decode_text_file(bytes);
      if (!decoded.ok() || std::string_view(decoded->encoding) != "gbk") continue;
      auto encoded = encode_text(decoded->text, "gbk");
      // Duplicated code points encode to their first pointer, which decodes to the same text.
      ASSERT_TRUE(encoded.ok()) << lead << " " << trail;
      EXPECT_EQ(decode_text_file(*encoded)->text, decoded->text);
    }
  }
}

TEST(TextEncoding, DecodesWithNamedEncodingLeniently) {
  auto gbk = decode_text_with_encoding("\xD6\xD0\xFF", "GBK", false);
  ASSERT_TRUE(gbk.ok());
  EXPECT_EQ(gbk->text, "\xE4\xB8\xAD\xEF\xBF\xBD");
  EXPECT_STREQ(gbk->encoding, "gbk");
  auto utf8 = decode_text_with_encoding("\xEF\xBB\xBF" "a", "utf-8", true);
  EXPECT_EQ(utf8->text, "\xEF\xBB\xBF" "a");  // the mark stays U+FEFF
  auto bom = decode_text_with_encoding("\xEF\xBB\xBF" "a", "utf-8-bom", true);
  EXPECT_EQ(bom->text, "a");
  EXPECT_STREQ(bom->encoding, "utf-8-bom");
  EXPECT_EQ(decode_text_with_encoding(std::string_view("\xFE\xFF\x00\x41", 4), "utf-8", false)->text.size(), 8u);  // nothing refused
  EXPECT_FALSE(decode_text_with_encoding("x", "latin1", false).ok());
}

}  // namespace
}  // namespace mirel
