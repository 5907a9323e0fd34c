#include "core/xlsx/worksheet_xml_writer.h"

#include <gtest/gtest.h>

namespace mirel::xlsx {
namespace {

TEST(WorksheetTextElement, WritesEscapedValueAndFormula) {
  struct Case {
    const char* name;
    const char* text;
    const char* xml;
  } cases[] = {
      {"v", "42.5", "<v>42.5</v>"},
      {"v", "1", "<v>1</v>"},
      {"f", "IF(A1<3,\"a&b\",B2>1)", "<f>IF(A1&lt;3,\"a&amp;b\",B2&gt;1)</f>"},
      {"f", "", "<f></f>"},
  };
  for (const Case& c : cases) {
    std::string out;
    WorksheetXmlWriter writer = string_worksheet_xml_writer(out);
    ASSERT_TRUE(write_worksheet_text_element(writer, c.name, c.text).ok());
    EXPECT_EQ(out, c.xml);
  }
}

TEST(WorksheetTextElement, FirstSinkFailureEndsWithWriterText) {
  int calls = 0;
  WorksheetXmlWriter writer([&calls](std::string_view) -> Status {
    ++calls;
    return fail("No space left on device");
  });
  Status status = write_worksheet_text_element(writer, "v", "1");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "Unable to write XLSX worksheet XML: No space left on device");
  EXPECT_EQ(calls, 1);
  // The failure sticks: nothing more reaches the sink.
  EXPECT_FALSE(writer.raw("<c/>").ok());
  EXPECT_EQ(calls, 1);
}

TEST(WorksheetXmlWriter, AttributesAreEscaped) {
  std::string out;
  WorksheetXmlWriter writer = string_worksheet_xml_writer(out);
  ASSERT_TRUE(writer.start_element("c", {{"r", "A1"}, {"t", "a\"<&"}}).ok());
  ASSERT_TRUE(writer.empty_element("is").ok());
  ASSERT_TRUE(writer.end_element("c").ok());
  EXPECT_EQ(out, "<c r=\"A1\" t=\"a&quot;&lt;&amp;\"><is/></c>");
}

}  // namespace
}  // namespace mirel::xlsx
