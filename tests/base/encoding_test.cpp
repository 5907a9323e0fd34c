#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/hex.h"
#include "base/sha256.h"

namespace mirel {
namespace {

TEST(Hex, EncodesAndDecodesBothCases) {
  EXPECT_EQ(hex_encode(std::string("\x00\x0f\xab\xff", 4)), "000fabff");
  EXPECT_EQ(hex_encode_upper("\x0f\xab"), "0FAB");
  EXPECT_EQ(hex_decode("000fABff"), std::string("\x00\x0f\xab\xff", 4));
  EXPECT_EQ(hex_decode(""), std::string());
  EXPECT_EQ(hex_decode("abc"), std::nullopt);
  EXPECT_EQ(hex_decode("zz"), std::nullopt);
}

TEST(Base64, RoundTripsAndRefusesMalformedText) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                        Case{"foob", "Zm9vYg=="}, Case{std::string("\xfb\xff", 2), "+/8="}}) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
  }
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v\n", "Zm-v", "Zg==Zg==", "=Zg="}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
}

TEST(Sha256, MatchesKnownDigestsWholeAndInPieces) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 hasher;
  hasher.update("a");
  hasher.update("bc");
  EXPECT_EQ(digest_hex(hasher.finish()), sha256_hex("abc"));
  EXPECT_EQ(digest_hex(hasher.finish()), sha256_hex(""));  // starts over after finish
}

}  // namespace
}  // namespace mirel
