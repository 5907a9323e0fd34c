#include "core/xlsx/xlsx_archive.h"

#include <gtest/gtest.h>

#include "core/agent_config/config_io.h"
#include "core/xlsx/xlsx_test_fixtures.h"
#include "core/xlsx/xlsx_workbook.h"

namespace mirel::xlsx {
namespace {

using testing::xlsx_fixture;

TEST(XlsxArchive, NormalizesEntryNames) {
  struct Case {
    const char* name;
    const char* normalized;  // nullptr: the error below
    const char* error;
  };
  const Case cases[] = {
      {"XL\\Worksheets\\.\\Sheet1.xml", "xl/worksheets/sheet1.xml", nullptr},
      {"[Content_Types].xml", "[content_types].xml", nullptr},
      {"xl//Media/Ä.PNG", "xl/media/Ä.png", nullptr},
      {"../evil.xml", nullptr, "XLSX archive contains an unsafe entry path"},
      {"xl/../../evil.xml", nullptr, "XLSX archive contains an unsafe entry path"},
      {"/xl/workbook.xml", nullptr, "XLSX archive contains an unsafe entry path"},
      {"\\\\server\\share\\a.xml", nullptr, "XLSX archive contains an unsafe entry path"},
      {"C:/evil.xml", nullptr, "XLSX archive contains an unsafe entry path"},
      {"./", nullptr, "XLSX archive contains an empty entry path"},
      {"", nullptr, "XLSX archive contains an empty entry path"},
  };
  for (const Case& c : cases) {
    const auto normalized = normalize_xlsx_entry_path(c.name);
    if (c.normalized) {
      ASSERT_TRUE(normalized.ok()) << c.name;
      EXPECT_EQ(*normalized, c.normalized);
    } else {
      ASSERT_FALSE(normalized.ok()) << c.name;
      EXPECT_EQ(normalized.error().message, c.error) << c.name;
    }
  }
}

TEST(XlsxArchive, RefusesHostileAndDamagedPackages) {
  struct Case {
    const char* file;
    const char* error;  // nullptr: passes
  };
  const Case cases[] = {
      {"three_bytes.xlsx", "XLSX file signature is not a ZIP container"},
      {"document.xlsx", "XLSX file signature is not a ZIP container"},
      {"legacy.xlsx", "XLSX file signature is not a ZIP container"},
      {"too_many.xlsx", "XLSX archive has too many entries (4001 > 4000)"},
      {"at_limit.xlsx", nullptr},
      {"over_entry_limit.xlsx", "XLSX archive entry exceeds the 32 MiB limit"},
      {"over_total_limit.xlsx", "XLSX archive expands beyond the 256 MiB limit"},
      {"duplicate_case.xlsx", "XLSX archive contains duplicate entry paths"},
      {"parent_path.xlsx", "XLSX archive contains an unsafe entry path"},
      {"rooted_path.xlsx", "XLSX archive contains an unsafe entry path"},
      {"drive_path.xlsx", "XLSX archive contains an unsafe entry path"},
      {"empty_path.xlsx", "XLSX archive contains an empty entry path"},
      {"encrypted.xlsx", "Encrypted XLSX workbooks are not supported"},
      {"no_content_types.xlsx", "XLSX archive is missing required part: [content_types].xml"},
      {"no_workbook.xlsx", "XLSX archive is missing required part: xl/workbook.xml"},
      {"upper_content_types.xlsx", nullptr},
      {"tools.xlsx", nullptr},
  };
  for (const Case& c : cases) {
    const auto bytes = agent_config::read_file_bytes(xlsx_fixture(c.file));
    ASSERT_TRUE(bytes.ok()) << c.file;
    const Status status = validate_xlsx_archive(*bytes);
    if (!c.error) {
      EXPECT_TRUE(status.ok()) << c.file << ": " << status.error().message;
    } else {
      ASSERT_FALSE(status.ok()) << c.file;
      EXPECT_EQ(status.error().message, c.error) << c.file;
    }
  }
  const auto garbage = validate_xlsx_archive(std::string("PK\x03\x04garbage", 11));
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().message.rfind("XLSX archive is invalid: ", 0), 0u) << garbage.error().message;
}

// The declared size of an entry is the writer's claim; the limit holds for what inflates.
TEST(XlsxArchive, InflationLimitHoldsWhenTheDeclaredSizeLies) {
  const auto bytes = agent_config::read_file_bytes(xlsx_fixture("lying_size.xlsx"));
  ASSERT_TRUE(bytes.ok());
  ASSERT_TRUE(validate_xlsx_archive(*bytes).ok());
  auto package = XlsxPackage::open(*bytes);
  ASSERT_TRUE(package.ok());
  std::size_t delivered = 0;
  const Status read = package->read_part("xl/worksheets/sheet1.xml", [&](std::string_view chunk) {
    delivered += chunk.size();
    return true;
  });
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, "XLSX archive entry exceeds the 32 MiB limit");
  EXPECT_LE(delivered, kMaxEntryBytes);
  const auto loaded = load_xlsx_workbook(xlsx_fixture("lying_size.xlsx"));
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message, "XLSX archive entry exceeds the 32 MiB limit");
}

}  // namespace
}  // namespace mirel::xlsx
