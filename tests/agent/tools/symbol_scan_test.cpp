#include "agent/tools/symbol_scan.h"

#include <gtest/gtest.h>

namespace mirel::agent::tools {
namespace {

TEST(SymbolScan, FindsDeclarationsByTheFirstMatchingPattern) {
  struct Case {
    std::string line;
    const char* kind;  // nullptr: no symbol
    const char* name;
    int column;
  } cases[] = {
      {"pub async fn run() {", "fn", "run", 14},
      {"#define MAX_LEN 64", "define", "MAX_LEN", 9},
      {"export default class Widget {", "class", "Widget", 22},
      {"int main(void) {", "function", "main", 5},
      {"int main(void);", nullptr, nullptr, 0},
      {"static void tick(void) {", "static", "void", 8},
      {"const int limit = 5;", "const", "int", 7},
      {"typedef struct node node_t;", "typedef", "struct", 9},
      {"else if (ready) {", "function", "if", 6},
      {"\t\tstruct Point {", "struct", "Point", 10},
      {"\xE3\x80\x80" "fn wide() {}", "fn", "wide", 5},  // an ideographic space is white space
      {"struct Pair foo(int a) {", "struct", "Pair", 8},
  };
  for (const auto& c : cases) {
    json::Value symbols = scan_symbols_by_regex("src/x.c", c.line + "\n");
    if (!c.kind) {
      EXPECT_TRUE(symbols.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(symbols.size(), 1u) << c.line;
    EXPECT_EQ(symbols[0]["kind"], c.kind) << c.line;
    EXPECT_EQ(symbols[0]["name"], c.name) << c.line;
    EXPECT_EQ(symbols[0]["column"], c.column) << c.line;
    EXPECT_EQ(symbols[0]["path"], "src/x.c");
  }
}

TEST(SymbolScan, NumbersLinesAndCutsPreviews) {
  std::string long_line = "fn " + std::string(297, 'a');
  json::Value symbols = scan_symbols_by_regex("a.rs", "// c\r\nfn one() {}\r\n\r\n" + long_line + "\n");
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0]["line"], 2);
  EXPECT_EQ(symbols[0]["preview"], "fn one() {}");
  EXPECT_EQ(symbols[1]["line"], 4);
  EXPECT_EQ(symbols[1]["preview"].get<std::string>().size(), 240u);
}

TEST(SymbolScan, IdentifierAtPosition) {
  std::string source = "first line\n  foo_bar(x)\n";
  struct Case {
    std::size_t line, column;
    std::optional<std::string> expected;
  } cases[] = {
      {2, 3, "foo_bar"}, {2, 10, "foo_bar"}, {2, 11, "x"}, {2, 1, std::nullopt},
      {0, 1, "first"},   {1, 0, "first"},    {2, 99, "x"}, {5, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(identifier_at_position(source, c.line, c.column), c.expected) << c.line << ":" << c.column;
  }
}

TEST(SymbolScan, WholeWordMatch) {
  struct Case {
    std::string text;
    bool whole;
  } cases[] = {
      {"(id)", true}, {"id", true}, {"uid", false}, {"id2", false}, {"_id", false}, {"$id", false},
      {"\xC3\xA4id\xC3\xA4", true},
  };
  for (const auto& c : cases) {
    std::size_t at = c.text.find("id");
    EXPECT_EQ(is_whole_word_match(c.text, at, 2), c.whole) << c.text;
  }
}

}  // namespace
}  // namespace mirel::agent::tools
