#include "agent/patch/diff_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

// git's own diff of the two contents, from the first hunk on, the hunks' section headings left out.
std::string git_hunks(const std::string& old_text, const std::string& new_text) {
  testing::TempDir temp;
  std::ofstream(temp.path() / "old", std::ios::binary) << old_text;
  std::ofstream(temp.path() / "new", std::ios::binary) << new_text;
  auto run = testing::run_program("git", {"-c", "core.autocrlf=false", "diff", "--no-index", "--no-color",
                                          "--text", (temp.path() / "old").string(), (temp.path() / "new").string()});
  std::string out;
  bool in_hunks = false;
  std::size_t start = 0;
  while (start < run.out.size()) {
    std::size_t end = run.out.find('\n', start);
    std::string line = run.out.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    start = end == std::string::npos ? run.out.size() : end + 1;
    if (line.starts_with("@@ ")) {
      in_hunks = true;
      line = line.substr(0, line.find(" @@", 3) + 3) + "\n";
    }
    if (in_hunks) out += line;
  }
  return out;
}

std::string our_hunks(const std::string& old_text, const std::string& new_text) {
  std::string diff = unified_file_diff("f", std::nullopt, old_text, new_text);
  std::size_t at = diff.find("@@ ");
  return at == std::string::npos ? "" : diff.substr(at);
}

TEST(UnifiedFileDiff, HunksEqualGitDiff) {
  std::string long_old;
  std::string long_new;
  for (int i = 0; i < 60; ++i) {
    long_old += "line " + std::to_string(i) + "\n";
    long_new += (i == 5 || i == 30 || i == 37 ? "changed " : "line ") + std::to_string(i) + "\n";
  }
  struct Case {
    const char* name;
    std::string old_text;
    std::string new_text;
  } cases[] = {
      {"one line changed", "a\nb\nc\n", "a\nB\nc\n"},
      {"no newline at the end of both", "a\nb", "a\nc"},
      {"newline added at the end", "a\nb", "a\nb\n"},
      {"newline removed at the end", "a\nb\n", "a\nb"},
      {"CRLF lines", "a\r\nb\r\nc\r\n", "c\r\nd\r\nc\r\n"},
      {"mixed line ends", "a\r\nb\nc\r", "a\nb\r\nc\r"},
      {"separate and joined hunks", long_old, long_new},
      {"function heading", "int main(void)\n{\n  int a;\n  int b;\n  int c;\n  int d;\n  return 0;\n}\n",
       "int main(void)\n{\n  int a;\n  int b;\n  int c;\n  int d;\n  return 1;\n}\n"},
      {"indent heuristic", "if (a) {\n  x();\n}\n\nif (b) {\n  y();\n}\n",
       "if (a) {\n  x();\n}\n\nif (c) {\n  z();\n}\n\nif (b) {\n  y();\n}\n"},
      {"from empty", "", "x\ny\n"},
      {"to empty", "x\ny\n", ""},
      {"GBK text decoded", "\xE4\xB8\xAD\n", "\xE6\x96\x87\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(our_hunks(c.old_text, c.new_text), git_hunks(c.old_text, c.new_text)) << c.name;
}

TEST(UnifiedFileDiff, HeadersFollowPresenceOfEachSide) {
  EXPECT_EQ(unified_file_diff("src/a.c", std::nullopt, std::string("x\n"), std::string("x\n")), "");
  EXPECT_EQ(unified_file_diff("src/a.c", std::nullopt, std::nullopt, std::string("x\n")),
            "--- /dev/null\n+++ b/src/a.c\n@@ -0,0 +1 @@\n+x\n");
  EXPECT_EQ(unified_file_diff("src/a.c", std::nullopt, std::string("x"), std::nullopt),
            "--- a/src/a.c\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n\\ No newline at end of file\n");
  EXPECT_EQ(unified_file_diff("b.c", std::string("a.c"), std::string("x\n"), std::string("y\n")),
            "--- a/a.c\n+++ b/b.c\n@@ -1 +1 @@\n-x\n+y\n");
}

TEST(DiffTexts, CountsDigestsAndNames) {
  EXPECT_EQ(count_diff_lines("--- a/x\n+++ b/x\n+added\n-removed\n context\n"), (DiffLineCounts{1, 1}));
  EXPECT_EQ(count_diff_lines("+a\r\n+\n\n-b"), (DiffLineCounts{2, 1}));
  EXPECT_EQ(content_sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(path_file_name("src/main.c"), "main.c");
  EXPECT_EQ(path_file_name("src\\win.c"), "win.c");
  EXPECT_EQ(path_file_name("src/"), "src/");
  EXPECT_EQ(path_file_name("plain"), "plain");
}

}  // namespace
}  // namespace mirel::agent
