#include "core/documents/pdf_document.h"

#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <mutex>

#include "core/agent_config/config_io.h"

namespace mirel::documents {
namespace {

// The parser reports problems through one process-wide callback; loads take
// turns so each one collects its own messages.
std::mutex parser_mutex;

void remember_parser_message(const std::string& message, void* closure) {
  auto* last = static_cast<std::string*>(closure);
  if (last->empty()) *last = message;
}

}  // namespace

std::vector<std::string> PdfDocument::page_texts() const {
  std::vector<std::string> texts;
  if (!document) return texts;
  for (int index = 0; index < document->pages(); ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) {
      texts.emplace_back();
      continue;
    }
    poppler::byte_array utf8 = page->text().to_utf8();
    texts.emplace_back(utf8.begin(), utf8.end());
  }
  return texts;
}

Result<PdfDocument> load_pdf_document(const std::filesystem::path& path) {
  auto content = agent_config::read_file_bytes(path);
  if (!content.ok()) return fail("Unable to parse PDF file: " + content.error().message);
  poppler::byte_array bytes(content->begin(), content->end());

  std::lock_guard lock(parser_mutex);
  std::string parser_message;
  poppler::set_debug_error_function(remember_parser_message, &parser_message);
  struct ResetCallback {
    ~ResetCallback() { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); }
  } reset;

  PdfDocument pdf;
  try {
    pdf.document.reset(poppler::document::load_from_data(&bytes));
  } catch (...) {
    return fail("Unable to parse PDF file: parser panicked");
  }
  if (!pdf.document) {
    return fail("Unable to parse PDF file: " + (parser_message.empty() ? std::string("not a PDF document") : parser_message));
  }
  if (pdf.document->is_locked()) {
    bool still_locked = true;
    try {
      still_locked = pdf.document->unlock("", "");
    } catch (...) {
      return fail("Unable to decrypt PDF file: parser panicked");
    }
    if (still_locked) return fail("Password-protected PDFs are not supported by read_pdf");
  }
  return pdf;
}

}  // namespace mirel::documents
