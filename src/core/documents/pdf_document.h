#pragma once
// Loading a PDF for the read_pdf tool: parser failures become error texts, and
// an encrypted file is opened only when it needs no password to read.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <poppler/cpp/poppler-document.h>

#include "base/civil_date.h"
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

using mirel::days_from_civil;

}  // namespace mirel::documents
