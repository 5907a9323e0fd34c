#include "core/documents/preview_archive_errors.h"

namespace mirel::documents {

std::string preview_archive_error_text(std::string_view step_label, std::string_view archive_error) {
  if (archive_error.find(kPreviewSizeLimitText) != std::string_view::npos) return kPreviewSizeLimitText;
  return std::string(step_label) + ": " + std::string(archive_error);
}

}  // namespace mirel::documents
