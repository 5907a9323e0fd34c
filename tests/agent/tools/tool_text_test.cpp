#include "agent/tools/tool_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/tools/tool_support.h"
#include "core/json/json.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::agent::tools {
namespace {

TEST(ToolText, TruncationCountsCharacters) {
  std::string q80(80, 'q');
  EXPECT_EQ(truncate_with_ellipsis(q80 + "r", 80), q80 + "...");
  EXPECT_EQ(truncate_with_ellipsis(q80, 80), q80);
  EXPECT_EQ(truncate_with_ellipsis("\xE4\xB8\xAD\xE6\x96\x87", 1), "\xE4\xB8\xAD...");
  EXPECT_EQ(truncate_to_chars("abc", 0).text, "");
  EXPECT_TRUE(truncate_to_chars("abc", 0).truncated);
  EXPECT_FALSE(truncate_to_chars("", 0).truncated);
  EXPECT_FALSE(exceeds_1000_chars(std::string(1000, 'x')));
  EXPECT_TRUE(exceeds_1000_chars(std::string(1001, 'x')));
  EXPECT_EQ(trimmed_copy("  a b \n"), "a b");
  EXPECT_EQ(collapse_whitespace_truncated("a  b\n c", 5), "a b c");
  EXPECT_EQ(collapse_whitespace_truncated("abcdefg", 5), "abcde...");
  EXPECT_EQ(collapse_whitespace_truncated("   ", 0), "");
  EXPECT_EQ(collapse_whitespace_truncated("x", 0), "...");
}

TEST(ToolText, LanguageTagsAndLineEndings) {
  EXPECT_EQ(source_language_tag("MAIN.CPP"), "cpp");
  EXPECT_EQ(source_language_tag("config.h"), "text");
  EXPECT_EQ(source_language_tag("Makefile"), "text");
  EXPECT_EQ(source_language_tag("view.tsx"), "typescript");
  EXPECT_EQ(source_language_tag("a.rs"), "rust");
  struct Case {
    std::string text;
    std::string label;
  };
  const Case cases[] = {{"", "none"},       {"abc", "none"}, {"a\nb\n", "lf"},    {"a\r\nb", "crlf"},
                        {"a\rb", "cr"},     {"a\r\nb\r", "mixed"}, {"a\r\nb\n", "mixed"}};
  for (const auto& c : cases) EXPECT_EQ(line_ending_label(c.text), c.label) << c.text;
}

TEST(ToolSupport, GeneratedCallIdsNeverRepeatWithinABatch) {
  ManualClock clock(1'700'000'000'123);
  EXPECT_EQ(tool_call_id_or_generated(std::string(" a "), clock), " a ");
  EXPECT_EQ(tool_call_id_or_generated(std::string("  "), clock), "tool-1700000000123");
  EXPECT_EQ(tool_call_id_or_generated(std::nullopt, clock), "tool-1700000000123");
  BatchToolCallIds ids(clock);
  EXPECT_EQ(ids.next(std::nullopt), "tool-1700000000123");
  EXPECT_EQ(ids.next(std::string("")), "tool-1700000000123-2");
  EXPECT_EQ(ids.next(std::string("call_1")), "call_1");
  EXPECT_EQ(ids.next(std::nullopt), "tool-1700000000123-3");
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(ids.next(std::nullopt), "tool-1700000000124");
}

TEST(ToolSupport, GitAddStagesOnlyEverything) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
  };
  const Case cases[] = {{{"-A"}, true},          {{"--all"}, true},       {{"-A", "."}, true}, {{"--all", "."}, true},
                        {{}, false},             {{"src/a.c"}, false},    {{"-u"}, false},     {{"-A", ".", "x"}, false}};
  for (const auto& c : cases) EXPECT_EQ(check_git_add_staging_all(c.args).ok(), c.accepted);
  EXPECT_EQ(check_git_add_staging_all({}).error().message,
            "run_command git add is only approved for staging all workspace changes");
}

TEST(ToolSupport, ProgramsAreFoundOnPathAsExecutableFiles) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "two");
  fs::create_directories(dir / "two" / "tool.d");
  std::ofstream(dir / "one" / "tool") << "not executable";
  std::ofstream(dir / "two" / "tool") << "#!/bin/sh\n";
  fs::permissions(dir / "two" / "tool", fs::perms::owner_all);
  testing::ScopedEnv env;
  env.set("PATH", (dir / "one").string() + "::" + (dir / "two").string());
  EXPECT_EQ(resolve_program_on_path("tool"), (dir / "two" / "tool").string());
  EXPECT_EQ(resolve_program_on_path("tool.d"), "tool.d");
  EXPECT_EQ(resolve_program_on_path("missing"), "missing");
  EXPECT_EQ(resolve_program_on_path("./tool"), "./tool");
  env.unset("PATH");
  EXPECT_EQ(resolve_program_on_path("git"), "git");
}

TEST(ToolSupport, RecoveryRecordsAndArtifacts) {
  EXPECT_EQ(json::write_compact(read_file_directory_recovery("src")),
            R"({"attemptedPath":"src","instruction":"read_file accepts one existing regular file only. The requested path is a directory; call list_workspace for that path and wait for the directory entries before reading a selected file.","kind":"workspace_path_is_directory","providerNativeToolCall":{"arguments":{"maxEntries":120,"path":"src","recursive":false},"name":"list_workspace"}})");
  EXPECT_EQ(json::write_compact(example_tool_call_json()),
            R"({"calls":[{"arguments":{"path":"src/main.ts"},"id":"read-main","name":"read_file"}]})");
  json::Value created{{"created", true}, {"path", "out/report.xlsx"}};
  EXPECT_EQ(edit_xlsx_result_artifact("create_xlsx", created), std::make_pair(std::string("out/report.xlsx"), std::string("report.xlsx")));
  EXPECT_EQ(edit_xlsx_result_artifact("read_file", created), std::nullopt);
  EXPECT_EQ(edit_xlsx_result_artifact("write_file", json::Value{{"created", false}, {"path", "a"}}), std::nullopt);
  EXPECT_TRUE(is_parallel_read_tool("search_text"));
  for (const char* name : {"read_pdf", "read_xlsx", "list_workspace", "web_search"}) EXPECT_FALSE(is_parallel_read_tool(name));
}

}  // namespace
}  // namespace mirel::agent::tools
