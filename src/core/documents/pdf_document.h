#pragma once
// Loading a PDF for the read_pdf tool: parser failures become error texts, and
// an encrypted file is opened only when it needs no password to read.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <poppler/cpp/poppler-document.h>

#include "base/result.h"

namespace mirel::documents {

struct PdfDocument {
  std::unique_ptr<poppler::document> document;

  // The text of every page, in page order.
  std::vector<std::string> page_texts() const;
};

// Errors: "Unable to parse PDF file: {}", "Unable to parse PDF file: parser panicked",
// "Password-protected PDFs are not supported by read_pdf", "Unable to decrypt PDF file: parser panicked".
Result<PdfDocument> load_pdf_document(const std::filesystem::path& path);

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar.
// Inputs are not validated; callers pass real dates.
constexpr std::int64_t days_from_civil(std::int32_t year, std::uint32_t month, std::uint32_t day) {
  const std::int64_t shifted_year = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = (shifted_year >= 0 ? shifted_year : shifted_year - 399) / 400;
  const std::int64_t year_of_era = shifted_year - era * 400;
  const std::int64_t shifted_month = month > 2 ? month - 3 : month + 9;  // March is 0
  const std::int64_t day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace mirel::documents
