#pragma once
// How a failing ZIP step of the DOCX preview conversion is reported: the output cap's own text
// alone, any other error after the label of the step that failed.

#include <string>
#include <string_view>

namespace mirel::documents {

inline constexpr char kPreviewSizeLimitText[] = "Converted DOCX preview exceeds the 64 MiB limit";

inline constexpr char kPreviewDirectoryStep[] = "Unable to write DOCX preview directory";
inline constexpr char kPreviewEntryStep[] = "Unable to write DOCX preview entry";
inline constexpr char kPreviewFinishStep[] = "Unable to finish DOCX preview archive";

std::string preview_archive_error_text(std::string_view step_label, std::string_view archive_error);

}  // namespace mirel::documents
