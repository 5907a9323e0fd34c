// read_pdf against PDFs written here and passed through the real qpdf (xref repair, encryption).

#include "agent/tools/pdf.h"

#include <gtest/gtest.h>

#include "agent/tools/pdf_fixtures.h"
#include "agent/tools/tool_workspace.h"
#include "core/json/json.h"
#include "support/program_run.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;
using testing::qpdf;
using testing::raw_pdf;
using testing::ToolWorkspace;

class ReadPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path raw = ws_.write("raw.tmp", raw_pdf({"Intro page", "abcdefgh", "", "12345678", "Die \xE4nderung hier",
                                                  "tail page"}));
    qpdf({raw.string(), (ws_.root() / "doc.pdf").string()});
    std::vector<std::string> many(25, "page");
    fs::path raw_many = ws_.write("many.tmp", raw_pdf(many));
    qpdf({raw_many.string(), (ws_.root() / "many.pdf").string()});
    qpdf({"--encrypt", "", "owner", "256", "--", (ws_.root() / "doc.pdf").string(),
          (ws_.root() / "open.pdf").string()});
    qpdf({"--encrypt", "secret", "owner", "256", "--", (ws_.root() / "doc.pdf").string(),
          (ws_.root() / "locked.pdf").string()});
    std::string doc = testing::read_whole_file(ws_.root() / "doc.pdf");
    ws_.write("junk.pdf", "junk bytes\n" + doc);
    ws_.write("scan.PDF", doc);
    ws_.write("scan.bin", doc);
    ws_.write("notes.pdf", "just some notes\n");
    ws_.write("tiny.pdf", "%PDF");
    ws_.write("images.tmp", raw_pdf({"", ""}));
    qpdf({(ws_.root() / "images.tmp").string(), (ws_.root() / "images.pdf").string()});
  }

  // The result JSON, or "error: …"; the summary goes to `summary`.
  json::Value read(std::string_view arguments, std::string* summary = nullptr) {
    auto output = run_read_pdf_tool(ws_.context, json::parse(arguments).value());
    if (!output.ok()) return "error: " + output.error().message;
    if (summary) *summary = output->summary;
    return output->result;
  }

  ToolWorkspace ws_;
};

TEST_F(ReadPdf, ReadsPageRanges) {
  std::string summary;
  json::Value first = read(R"({"path":"doc.pdf"})", &summary);
  ASSERT_TRUE(first.is_object()) << first;
  EXPECT_EQ(first["pageCount"], 6);
  EXPECT_EQ(first["pages"][0]["contents"], "Intro page");
  EXPECT_EQ(first["matchedPages"], json::parse("[1]").value());
  EXPECT_EQ(summary, "Workspace tool result: read PDF doc.pdf page 1 (10 chars)");

  json::Value range = read(R"({"path":"doc.pdf","pageStart":2,"pageEnd":4,"maxChars":10})", &summary);
  EXPECT_EQ(range["pages"][0]["contents"], "abcdefgh");
  EXPECT_EQ(range["pages"][1]["contents"], "");  // drawing only
  EXPECT_EQ(range["pages"][2]["contents"], "12");
  EXPECT_EQ(range["pages"][2]["truncated"], true);
  EXPECT_EQ(range["outputChars"], 10);
  EXPECT_EQ(range["originalChars"], 16);
  EXPECT_EQ(range["truncated"], true);
  EXPECT_EQ(summary, "Workspace tool result: read PDF doc.pdf pages 2-4 (10 chars, truncated)");

  EXPECT_EQ(read(R"({"path":"many.pdf","pageEnd":20})")["pages"].size(), 20u);
  EXPECT_EQ(read(R"({"path":"junk.pdf"})")["pages"][0]["contents"], "Intro page");
  EXPECT_EQ(read(R"({"path":"scan.PDF"})")["pageCount"], 6);
  EXPECT_EQ(read(R"({"path":"open.pdf","pageStart":2})")["pages"][0]["contents"], "abcdefgh");
  json::Value images = read(R"({"path":"images.pdf","pageEnd":2})");
  EXPECT_EQ(images["textAvailable"], false);
  EXPECT_EQ(images["scannedPages"], 2);
}

TEST_F(ReadPdf, SearchesPagesCaseInsensitively) {
  std::string summary;
  json::Value found = read(R"({"path":"doc.pdf","query":" \u00c4NDERUNG "})", &summary);
  ASSERT_TRUE(found.is_object()) << found;
  EXPECT_EQ(found["matchedPages"], json::parse("[5]").value());
  EXPECT_EQ(found["scannedPages"], 6);
  EXPECT_EQ(found["pages"][0]["contents"], "Die \xC3\xA4nderung hier");
  EXPECT_EQ(summary, "Workspace tool result: searched PDF doc.pdf for \"\xC3\x84NDERUNG\" (1 matching page, 17 chars)");

  json::Value page = read(R"({"path":"doc.pdf","query":"PAGE","maxChars":10})", &summary);
  EXPECT_EQ(page["matchedPages"], json::parse("[1,6]").value());
  EXPECT_EQ(page["pages"].size(), 1u);
  EXPECT_EQ(page["truncated"], true);

  json::Value blank = read(R"({"path":"doc.pdf","query":"   "})");
  EXPECT_TRUE(blank["query"].is_null());
  json::Value images = read(R"({"path":"images.pdf","query":"x"})");
  EXPECT_EQ(images["matchedPages"], json::Value::array());
  EXPECT_EQ(images["scannedPages"], 2);
}

TEST_F(ReadPdf, RefusesBadArgumentsAndFiles) {
  struct Case {
    const char* arguments;
    const char* error;
  } cases[] = {
      {R"([])", "error: Workspace tool arguments must be a JSON object"},
      {R"({})", "error: read_pdf requires a path"},
      {R"({"path":"doc.pdf","pageStart":0})", "error: Workspace tool argument `pageStart` must be at least 1"},
      {R"({"path":"doc.pdf","pageStart":2.5})", "error: Workspace tool argument `pageStart` must be a positive integer"},
      {R"({"path":"doc.pdf","pageStart":"2"})", "error: Workspace tool argument `pageStart` must be a positive integer"},
      {R"({"path":"doc.pdf","pageStart":5,"pageEnd":3})",
       "error: read_pdf pageEnd must be greater than or equal to pageStart"},
      {R"({"path":"doc.pdf","pageEnd":30})", "error: read_pdf page range 1-30 exceeds the PDF page count 6"},
      {R"({"path":"many.pdf","pageEnd":21})", "error: read_pdf supports at most 20 pages per request"},
      {R"({"path":"."})", "error: read_pdf target is not a file"},
      {R"({"path":"scan.bin"})", "error: read_pdf target is not a PDF file"},
      {R"({"path":"notes.pdf"})", "error: read_pdf target does not contain a valid PDF header"},
      {R"({"path":"tiny.pdf"})", "error: read_pdf target does not contain a valid PDF header"},
      {R"({"path":"locked.pdf"})", "error: Password-protected PDFs are not supported by read_pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.arguments), c.error) << c.arguments;
  std::string long_query(1001, 'q');
  EXPECT_EQ(read(R"({"path":"doc.pdf","query":")" + long_query + "\"}"),
            "error: read_pdf query exceeds 1000 characters");
}

TEST(ReadPdfPlanning, PlansRangesAndQueries) {
  EXPECT_EQ(plan_pdf_page_range(501, std::nullopt, std::nullopt, true).error().message,
            "PDF has 501 pages; query search supports at most 500 pages. Provide pageStart and pageEnd to narrow the "
            "search");
  EXPECT_EQ(plan_pdf_page_range(501, 1, 20, true)->size(), 20u);
  EXPECT_EQ(plan_pdf_page_range(10, std::nullopt, std::nullopt, false).value(), std::vector<std::uint64_t>{1});
  EXPECT_EQ(plan_pdf_page_range(10, 5, 40, false).error().message, "read_pdf page range 5-40 exceeds the PDF page count 10");
  EXPECT_EQ(page_range_label({}), "none");
  EXPECT_EQ(page_range_label({7}), "7");
  EXPECT_EQ(page_range_label({3, 4, 5}), "3-5");
  EXPECT_TRUE(has_pdf_extension("a/scan.Pdf"));
  EXPECT_FALSE(has_pdf_extension("a/scan.pdfx"));
  EXPECT_FALSE(has_pdf_extension("a/pdf"));
}

}  // namespace
}  // namespace mirel::agent::tools
