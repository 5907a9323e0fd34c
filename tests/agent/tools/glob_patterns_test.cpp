#include "agent/tools/glob_patterns.h"

#include <gtest/gtest.h>

namespace mirel::agent::tools {
namespace {

TEST(GlobPatterns, TranslatesToAnchoredExpressions) {
  struct Case {
    const char* pattern;
    const char* expression;
  } cases[] = {
      {"**", "^.*$"},
      {"**/*.c", "^(?:.*/)?[^/]*\\.c$"},
      {"src/*.c", "^src/[^/]*\\.c$"},
      {"***/", "^.*[^/]*/$"},
      {"  a?b  ", "^a[^/]b$"},
      {"src\\a.c", "^src/a\\.c$"},
      {"{a,b}[x]", "^\\{a\\,b\\}\\[x\\]$"},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_expression_source(c.pattern), c.expression) << c.pattern;
}

TEST(GlobPatterns, MatchesWholePathOrLastSegment) {
  struct Case {
    std::vector<std::string> patterns;
    const char* path;
    bool matches;
  } cases[] = {
      {{"*.c"}, "main.c", true},
      {{"*.c"}, "src/drivers/uart.c", true},
      {{"src/*.c"}, "src/main.c", true},
      {{"src/*.c"}, "src/drivers/uart.c", false},
      {{"src/**/uart.c"}, "src/uart.c", true},
      {{"src/**/uart.c"}, "src/a/b/uart.c", true},
      {{"**/*.o"}, "build/a.o", true},
      {{"**/*.o"}, "build/a.c", false},
      {{"a.b"}, "axb", false},
      {{"?.txt"}, "\xC3\xA4.txt", true},  // one non-ASCII character
      {{"?.txt"}, "ab.txt", false},
      {{"src\\*.c"}, "src/main.c", true},
      {{"**"}, "any/thing/at/all", true},
      {{}, "whatever", true},
      {{"*.h", "*.c"}, "x.c", true},
  };
  for (const auto& c : cases) {
    auto globs = compile_glob_list("test", c.patterns);
    ASSERT_TRUE(globs.ok());
    EXPECT_EQ(path_matches_any_glob(c.path, *globs), c.matches) << c.path;
  }
}

TEST(GlobPatterns, ListFailsAtTheFirstBadPattern) {
  auto empty = compile_glob_list("search_text exclude", {"*.o", "  ", "["});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "search_text exclude: glob pattern cannot be empty");

  std::string huge(200000, 'a');
  for (std::size_t i = 0; i < huge.size(); i += 2) huge[i] = '*';
  auto too_big = compile_glob_list("find_files patterns", {huge});
  ASSERT_FALSE(too_big.ok());
  EXPECT_TRUE(too_big.error().message.starts_with("find_files patterns: invalid glob `*a*a")) << too_big.error().message;
}

}  // namespace
}  // namespace mirel::agent::tools
