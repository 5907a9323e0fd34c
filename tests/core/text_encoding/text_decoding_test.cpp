#include "core/text_encoding/text_decoding.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/text_encoding/gbk.h"
#include "support/temp_dir.h"

namespace mirel {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct Expect {
  std::string text;  // the text, or the error message when `encoding` is empty
  std::string encoding;
};

Expect outcome(const Result<DecodedText>& result) {
  if (!result.ok()) return {result.error().message, ""};
  return {result->text, result->encoding};
}

// Strict (S) and lenient (L) outcomes by input, as callers see them.
TEST(TextDecoding, StrictAndLenientOutcomesByInput) {
  struct Case {
    std::string bytes;
    Expect strict;
    std::string lenient;
  };
  const std::string zhong_gbk = "\xD6\xD0";  // 中 in GBK
  const Case cases[] = {
      {"", {"", "utf-8"}, ""},
      {"plain ascii", {"plain ascii", "utf-8"}, "plain ascii"},
      {"\xE4\xB8\xAD\xE6\x96\x87", {"\xE4\xB8\xAD\xE6\x96\x87", "utf-8"}, "\xE4\xB8\xAD\xE6\x96\x87"},
      {"\xEF\xBB\xBF", {"", "utf-8-bom"}, ""},
      {"\xEF\xBB\xBFhi", {"hi", "utf-8-bom"}, "hi"},
      {"\xEF\xBB\xBFok\xFF", {"File is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 2", ""},
       "ok" + kFffd},
      {"\xEF\xBB\xBF\xE4\xB8", {"File is not valid UTF-8: incomplete utf-8 byte sequence from index 0", ""}, kFffd},
      // Two bytes of a mark are no mark: EF BB is not UTF-8 but is a GBK character.
      {"\xEF\xBB", {"\xE9\x94\x98", "gbk"}, "\xE9\x94\x98"},
      {std::string("\xFF\xFEh\0", 4), {"UTF-16 files are not supported in this milestone", ""},
       kFffd + kFffd + std::string("h\0", 2)},
      {std::string("\xFE\xFF\0h", 4), {"UTF-16 files are not supported in this milestone", ""},
       kFffd + kFffd + std::string("\0h", 2)},
      {"\xFF", {"File is not valid UTF-8 or GBK text", ""}, kFffd},
      {zhong_gbk + "abc", {"\xE4\xB8\xAD" "abc", "gbk"}, "\xE4\xB8\xAD" "abc"},
      {"a\xD6", {"File is not valid UTF-8 or GBK text", ""}, "a" + kFffd},
  };
  for (const Case& c : cases) {
    Expect strict = outcome(decode_text_file(c.bytes));
    EXPECT_EQ(strict.text, c.strict.text) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(strict.encoding, c.strict.encoding) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(decode_text_bytes(c.bytes), c.lenient) << ::testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(decode_large_text_file("\xFF\xFE").error().message, "UTF-16 files are not supported in large file mode");
}

// GBK as the WHATWG decoder reads it, including where it differs from GB 18030-2005.
TEST(TextDecoding, GbkDecodesLikeTheWhatwgDecoder) {
  struct Case {
    std::string bytes;
    std::optional<std::string> strict;
    std::string lossy;
  };
  const Case cases[] = {
      {"\x80", "\xE2\x82\xAC", "\xE2\x82\xAC"},                    // euro sign
      {"\xA3\xA0", "\xE3\x80\x80", "\xE3\x80\x80"},                // U+3000, not U+E5E5
      {"\xA8\xBC", "\xE1\xB8\xBF", "\xE1\xB8\xBF"},                // U+1E3F
      {"\xA6\xD9", "\xEF\xB8\x90", "\xEF\xB8\x90"},                // U+FE10 (GB 18030-2022)
      {"\xA6\xDA", "\xEF\xB8\x92", "\xEF\xB8\x92"},                // U+FE12
      {"\xFE\x59", "\xE9\xBE\xB4", "\xE9\xBE\xB4"},                // U+9FB4
      {"\xFE\x51", "\xEE\xA0\x96", "\xEE\xA0\x96"},                // still U+E816
      {"\x81\x35\xF4\x37", "\xEE\x9F\x87", "\xEE\x9F\x87"},        // special pointer: U+E7C7
      {"\x81\x30\x81\x30", "\xC2\x80", "\xC2\x80"},                // first four-byte pointer: U+0080
      {"\x84\x31\xA4\x39", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},        // U+FFFF
      {"\x90\x30\x81\x30", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},  // U+10000
      {"\xE3\x32\x9A\x35", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\xE3\x32\x9A\x36", std::nullopt, kFffd},                   // above U+10FFFF
      {"\x84\x31\xA5\x30", std::nullopt, kFffd},                   // between the BMP and U+10000
      {"\xFF", std::nullopt, kFffd},
      {"\x81\x7F", std::nullopt, kFffd + "\x7F"},                  // ASCII trail is read again
      {"\x81\xFF", std::nullopt, kFffd},                           // non-ASCII trail is consumed
      {"\x81\x30\x81", std::nullopt, kFffd},                       // cut short
      {"\x81\x30" "a", std::nullopt, kFffd + "0a"},                // second byte goes back to the stream
      // Second, third and fourth bytes go back: "0", then 0x81 0x61 as one character.
      {"\x81\x30\x81" "a", std::nullopt, kFffd + "0\xE4\xB9\xA4"},
      {"\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_gbk_strict(c.bytes), c.strict) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(decode_gbk_lossy(c.bytes), c.lossy) << ::testing::PrintToString(c.bytes);
  }
  // Every two-byte sequence of the table has a code point.
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      ASSERT_TRUE(decode_gbk_strict(std::string_view(pair, 2))) << lead << " " << trail;
    }
  }
}

TEST(TextDecoding, ReadsFilesAndReportsReadErrors) {
  testing::TempDir dir;
  auto write = [&dir](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  auto gbk = read_text_file_decoded(write("gbk.c", "/* \xD6\xD0 */"));
  ASSERT_TRUE(gbk.ok());
  EXPECT_EQ(gbk->text, "/* \xE4\xB8\xAD */");
  EXPECT_STREQ(gbk->encoding, "gbk");
  // GBK text of ASCII characters only is UTF-8.
  EXPECT_STREQ(read_text_file_decoded(write("ascii.c", "int x;"))->encoding, "utf-8");

  auto missing = read_text_file_decoded(dir / "missing.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "Unable to read file: No such file or directory (os error 2)");
  auto folder = read_text_file_decoded(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "Unable to read file: Is a directory (os error 21)");
}

}  // namespace
}  // namespace mirel
