#include "core/documents/preview_archive_errors.h"

#include <gtest/gtest.h>

namespace mirel::documents {
namespace {

TEST(PreviewArchiveErrors, TheCapTextStandsAloneOtherErrorsNameTheirStep) {
  EXPECT_EQ(preview_archive_error_text(kPreviewFinishStep, "Write error: Converted DOCX preview exceeds the 64 MiB limit"),
            "Converted DOCX preview exceeds the 64 MiB limit");
  EXPECT_EQ(preview_archive_error_text(kPreviewEntryStep, "Read error: No space left on device"),
            "Unable to write DOCX preview entry: Read error: No space left on device");
  EXPECT_EQ(preview_archive_error_text(kPreviewDirectoryStep, "Invalid argument"),
            "Unable to write DOCX preview directory: Invalid argument");
}

}  // namespace
}  // namespace mirel::documents
