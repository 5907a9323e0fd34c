#include "agent/reports/report_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(ReportFiles, TimeIsShownInUtc8) {
  struct Case {
    std::int64_t seconds;
    bool english;
    std::string expected;
  };
  const Case cases[] = {
      {0, true, "1970-01-01 08:00:00 China Standard Time (UTC+8)"},
      {1'767'225'599, false, "2026-01-01 07:59:59 北京时间 (UTC+8)"},
      {951'782'400 - 28'800, true, "2000-02-29 00:00:00 China Standard Time (UTC+8)"},
      {-28'801, true, "1969-12-31 23:59:59 China Standard Time (UTC+8)"},
      {-62'135'596'800 - 28'800, true, "0001-01-01 00:00:00 China Standard Time (UTC+8)"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_report_time(c.seconds, c.english), c.expected) << c.seconds;
  // Saturates instead of overflowing.
  EXPECT_EQ(format_report_time(std::numeric_limits<std::int64_t>::max(), true),
            format_report_time(std::numeric_limits<std::int64_t>::max() - 28'800, true));
}

TEST(ReportFiles, TitleChoice) {
  EXPECT_EQ(choose_report_title(std::string("  Model title "), "req", "Def"), "Model title");
  EXPECT_EQ(choose_report_title(std::string(" "), "\n## \n- **Fix** the UART\nmore", "Def"), "Fix** the UART");
  EXPECT_EQ(choose_report_title(std::nullopt, "  \n#\n", "Def"), "Def");
  EXPECT_EQ(choose_report_title(std::string(200, 'x'), "", "Def"), std::string(120, 'x'));
  EXPECT_EQ(choose_report_title(std::nullopt, std::string(130, 'y'), "Def"), std::string(120, 'y'));
}

TEST(ReportFiles, Slugs) {
  EXPECT_EQ(report_file_slug("Fix the UART  driver!"), "fix-the-uart-driver");
  EXPECT_EQ(report_file_slug("?!... --"), "task");
  EXPECT_EQ(report_file_slug(""), "task");
  EXPECT_EQ(report_file_slug("--修复 串口--"), "修复-串口");
  std::string sixty;
  for (int i = 0; i < 12; ++i) sixty += "Abcd ";
  EXPECT_EQ(sixty.size(), 60u);
  std::string slug = report_file_slug(sixty);
  EXPECT_EQ(slug.size(), 39u);  // 40 reached with a dash, which is then dropped
  EXPECT_EQ(slug.substr(0, 10), "abcd-abcd-");
  EXPECT_EQ(report_file_slug(std::string(60, 'Z')), std::string(40, 'z'));
}

TEST(ReportFiles, FolderIsMadeInsideTheWorkspace) {
  TempDir dir;
  auto folder = prepare_report_folder(dir.path());
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(*folder, fs::canonical(dir.path() / ".ai/docs/report"));
  EXPECT_TRUE(prepare_report_folder(dir.path()));  // existing folders are fine
}

TEST(ReportFiles, FolderRefusals) {
  TempDir outside;
  {
    TempDir dir;
    fs::create_directory_symlink(outside.path(), dir.path() / ".ai");
    auto result = prepare_report_folder(dir.path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "Agent report directory cannot contain symbolic links: " + (dir.path() / ".ai").string());
    EXPECT_TRUE(fs::is_empty(outside.path()));
  }
  {
    TempDir dir;
    fs::create_directory(dir.path() / ".ai");
    std::ofstream(dir.path() / ".ai/docs") << "x";
    auto result = prepare_report_folder(dir.path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Agent report path is not a directory: " + (dir.path() / ".ai/docs").string());
  }
  {
    TempDir dir;
    auto missing = dir.path() / "gone";
    auto result = prepare_report_folder(missing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Agent report workspace is not a directory: " + missing.string());
  }
}

TEST(ReportFiles, NamesAreUniqueAndNeverReplaced) {
  TempDir dir;
  auto first = create_report_file(dir.path(), 1700, "same", "one");
  auto second = create_report_file(dir.path(), 1700, "same", "two");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->name, "agent-report-1700-same.html");
  EXPECT_EQ(second->name, "agent-report-1700-same-1.html");
  std::ifstream in(first->path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "one");
  for (int i = 2; i < 100; ++i) std::ofstream(dir.path() / ("agent-report-1700-same-" + std::to_string(i) + ".html"));
  auto full = create_report_file(dir.path(), 1700, "same", "three");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "Unable to allocate a unique Agent report filename");
  auto missing = create_report_file(dir.path() / "nope", 1, "x", "y");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.rfind("Unable to create Agent report " + (dir.path() / "nope").string(), 0), 0u);
}

}  // namespace
}  // namespace mirel::agent
