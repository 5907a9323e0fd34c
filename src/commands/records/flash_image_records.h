#pragma once
// Answers of the flash adapter inspection and of storing an image pasted into a Markdown document.
// (The staged update's answer is core/updates/update_release_info.h.) Written only.

#include <cstdint>
#include <string>

#include "core/json/record.h"

namespace mirel::commands {

struct FlashAdapterInspection {
  std::string plugin_id;
  std::string plugin_name;
  std::string adapter_id;
  std::string executable_path;
  std::string executable_sha256;  // 64 lower-case hex digits
  bool supports_read = false;     // only the certified build that can read flash back
  std::string runtime_directory;  // where the executable is started
};
MIREL_RECORD(FlashAdapterInspection, "FlashAdapterInspection",
             field(&FlashAdapterInspection::plugin_id, "pluginId", required),
             field(&FlashAdapterInspection::plugin_name, "pluginName", required),
             field(&FlashAdapterInspection::adapter_id, "adapterId", required),
             field(&FlashAdapterInspection::executable_path, "executablePath", required),
             field(&FlashAdapterInspection::executable_sha256, "executableSha256", required),
             field(&FlashAdapterInspection::supports_read, "supportsRead", required),
             field(&FlashAdapterInspection::runtime_directory, "runtimeDirectory", required));

// An image written into the `assets` folder beside a Markdown document.
struct SavedMarkdownImage {
  std::string path;           // the full path of the file written
  std::string relative_path;  // "assets/" + name, always with a forward slash, for the link
  std::string name;
  std::uint64_t size = 0;
};
MIREL_RECORD(SavedMarkdownImage, "SavedMarkdownImage",
             field(&SavedMarkdownImage::path, "path", required),
             field(&SavedMarkdownImage::relative_path, "relative_path", required),
             field(&SavedMarkdownImage::name, "name", required),
             field(&SavedMarkdownImage::size, "size", required));

}  // namespace mirel::commands
