#pragma once
// Reading image files for the editor's image viewer and the agent's image attachments.
// The leading bytes must match the format the extension names; an SVG file must be a plain
// SVG document without active content (scripts, event handlers, document types, processing
// instructions), because the web UI renders it as markup.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json/record.h"

namespace mirel {

inline constexpr std::uint64_t kImageFileSizeLimit = 20 * 1024 * 1024;

struct ImageFileData {
  std::string path;         // display text of the requested path
  std::string name;         // the file name
  std::string data_base64;  // standard Base64 with padding
  std::string mime_type;
  std::uint64_t size = 0;   // bytes read
  std::uint64_t modified_ms = 0;
  bool readonly = false;    // the user may not write the file
};
MIREL_RECORD(ImageFileData, "ImageFileData",
             field(&ImageFileData::path, "path", required),
             field(&ImageFileData::name, "name", required),
             field(&ImageFileData::data_base64, "data_base64", required),
             field(&ImageFileData::mime_type, "mime_type", required),
             field(&ImageFileData::size, "size", required),
             field(&ImageFileData::modified_ms, "modified_ms", required),
             field(&ImageFileData::readonly, "readonly", required));

// "Unable to read image file: …", "Unable to inspect image file: …", "Path is not a file",
// "Path is not a supported image file", "Image file exceeds the 20 MiB size limit",
// "Image file signature does not match its extension".
Result<ImageFileData> open_image_file(const std::filesystem::path& path);

// The MIME type of a lower-case image extension the viewer knows, or empty.
std::string_view image_mime_type_for_extension(std::string_view lower_extension);

// Whether `bytes` begin as the format of `lower_extension` requires (SVG: the document rules).
bool image_signature_matches(std::string_view lower_extension, std::string_view bytes);

}  // namespace mirel
