#include "core/documents/pdf_document.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace mirel::documents {
namespace {

// One page showing "Hello PDF"; qpdf rebuilds the cross-reference table.
constexpr const char* kHandWrittenPdf =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
    "/Resources << /Font << /F1 5 0 R >> >> >> endobj\n"
    "4 0 obj << /Length 44 >> stream\nBT /F1 12 Tf 20 100 Td (Hello PDF) Tj ET\nendstream endobj\n"
    "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
    "trailer << /Root 1 0 R >>\n%%EOF\n";

// qpdf exits 0, or 3 when it succeeded with warnings (the hand-written file has
// no cross-reference table).
bool qpdf(const std::string& arguments) {
  int status = std::system(("qpdf " + arguments + " >/dev/null 2>&1").c_str());
  return status == 0 || status == (3 << 8);
}

TEST(PdfDocument, LoadsPlainAndOpenEncryptedFiles) {
  testing::TempDir dir;
  auto source = dir.write("source.pdf", kHandWrittenPdf);
  const std::string plain = (dir.path() / "plain.pdf").string();
  const std::string open_encrypted = (dir.path() / "open.pdf").string();
  const std::string locked = (dir.path() / "locked.pdf").string();
  ASSERT_TRUE(qpdf(source.string() + " " + plain));
  ASSERT_TRUE(qpdf("--encrypt '' owner-secret 256 -- " + plain + " " + open_encrypted));
  ASSERT_TRUE(qpdf("--encrypt user-secret owner-secret 256 -- " + plain + " " + locked));

  for (const std::string& path : {plain, open_encrypted}) {
    auto pdf = load_pdf_document(path);
    ASSERT_TRUE(pdf.ok()) << path << ": " << pdf.error().message;
    auto texts = pdf->page_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("Hello PDF"), std::string::npos) << texts[0];
  }
  EXPECT_TRUE(load_pdf_document(open_encrypted)->document->is_encrypted());

  struct ErrorCase {
    std::string path;
    std::string error_prefix;
  };
  const ErrorCase errors[] = {
      {locked, "Password-protected PDFs are not supported by read_pdf"},
      {dir.write("text.pdf", "just some text\n").string(), "Unable to parse PDF file: "},
      {(dir.path() / "missing.pdf").string(), "Unable to parse PDF file: No such file or directory"},
  };
  for (const auto& c : errors) {
    auto pdf = load_pdf_document(c.path);
    ASSERT_FALSE(pdf.ok()) << c.path;
    EXPECT_EQ(pdf.error().message.rfind(c.error_prefix, 0), 0u) << pdf.error().message;
  }
}

TEST(PdfDocument, DaysFromCivil) {
  struct DayCase {
    std::int32_t year;
    std::uint32_t month;
    std::uint32_t day;
    std::int64_t days;
  };
  const DayCase cases[] = {
      {1970, 1, 1, 0},      {1969, 12, 31, -1},    {2000, 3, 1, 11017},  {1900, 1, 1, -25567},
      {2000, 2, 29, 11016}, {2024, 12, 31, 20088}, {1, 1, 1, -719162},   {-1, 12, 31, -719529},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
  }
  static_assert(days_from_civil(1900, 1, 1) + 25569 == 2);
}

}  // namespace
}  // namespace mirel::documents
