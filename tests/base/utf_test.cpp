#include <gtest/gtest.h>

#include "base/utf.h"

namespace mirel {
namespace {

TEST(Utf8, ValidationDescribesTheFirstBadSequence) {
  struct Case {
    std::string bytes;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"plain \xE4\xB8\xAD \xF0\x9F\x98\x80", std::nullopt},
      {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"ab\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 2"},   // overlong lead
      {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"\xE4\xB8x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ok\xE4\xB8", "incomplete utf-8 byte sequence from index 2"},
      {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
      {"\xC3", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const Case& c : cases) {
    auto error = validate_utf8(c.bytes);
    EXPECT_EQ(error ? std::optional(error->describe()) : std::nullopt, c.error) << c.bytes;
  }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubsequence) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(utf8_lossy("a\x80" "b"), "a" + fffd + "b");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98x"), fffd + "x");            // one maximal subpart
  EXPECT_EQ(utf8_lossy("\xE0\x80\x80"), fffd + fffd + fffd);      // three separate bytes
  EXPECT_EQ(utf8_lossy("\xFF\xFE"), fffd + fffd);
  EXPECT_EQ(utf8_lossy("\xE4\xB8"), fffd);
  EXPECT_EQ(utf8_lossy("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
}

TEST(Utf8, ConvertsToAndFromUtf16) {
  EXPECT_EQ(utf8_to_utf16("a\xE4\xB8\xAD\xF0\x9F\x98\x80"), (std::u16string{u'a', 0x4E2D, 0xD83D, 0xDE00}));
  EXPECT_EQ(utf16_to_utf8(std::u16string{u'a', 0x4E2D, 0xD83D, 0xDE00}), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
  // Unpaired surrogates, leading and trailing, become U+FFFD.
  EXPECT_EQ(utf16_to_utf8(std::u16string{0xDE00, u'x', 0xD83D}), "\xEF\xBF\xBDx\xEF\xBF\xBD");
  EXPECT_EQ(utf8_to_utf16("\xFF"), std::u16string(1, 0xFFFD));
}

TEST(Utf8, CountsScalarsUnitsAndFindsBoundaries) {
  const std::string text = "a\xE4\xB8\xAD\xF0\x9F\x98\x80";  // 1 + 3 + 4 bytes
  EXPECT_EQ(count_scalars(text), 3u);
  EXPECT_EQ(count_utf16_units(text), 4u);
  EXPECT_TRUE(is_char_boundary(text, 1));
  EXPECT_FALSE(is_char_boundary(text, 2));
  EXPECT_TRUE(is_char_boundary(text, text.size()));
  EXPECT_EQ(floor_char_boundary(text, 3), 1u);
  EXPECT_EQ(ceil_char_boundary(text, 3), 4u);
  EXPECT_EQ(floor_char_boundary(text, 99), text.size());
  EXPECT_EQ(take_scalars(text, 2), "a\xE4\xB8\xAD");
  EXPECT_EQ(take_scalars(text, 10), text);
  EXPECT_EQ(trim_unicode_whitespace(" \t\xE3\x80\x80yes\n\xC2\xA0"), "yes");  // U+3000, U+00A0
  EXPECT_EQ(trim_unicode_whitespace("  "), "");
}

}  // namespace
}  // namespace mirel
