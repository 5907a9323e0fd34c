#include "base/semver.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(SemanticVersion, ParsesOnlyTheStrictGrammar) {
  for (const char* good : {"0.0.0", "5.15.2", "1.2.3-beta.1", "1.2.3-rc-1+build.007", "1.2.3+meta", "10.20.30-0A"}) {
    auto version = parse_semantic_version(good);
    ASSERT_TRUE(version) << good;
    EXPECT_EQ(version->to_string(), good);
  }
  for (const char* bad : {"", "6.5", "v6.5.3", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                          "1.2.x", " 1.2.3", "1.2.3-a_b", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

TEST(SemanticVersion, OrdersByPrecedence) {
  auto v = [](const char* text) { return *parse_semantic_version(text); };
  EXPECT_LT(compare_semantic_versions(v("5.9.0"), v("5.15.2")), 0);
  EXPECT_LT(compare_semantic_versions(v("1.0.0-alpha"), v("1.0.0")), 0);
  EXPECT_LT(compare_semantic_versions(v("1.0.0-alpha.2"), v("1.0.0-alpha.10")), 0);
  EXPECT_LT(compare_semantic_versions(v("1.0.0-2"), v("1.0.0-alpha")), 0);
  EXPECT_EQ(compare_semantic_versions(v("1.0.0+a"), v("1.0.0+b")), 0);
}

}  // namespace
}  // namespace mirel
