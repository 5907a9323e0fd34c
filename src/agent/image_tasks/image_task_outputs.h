#pragma once
// The images of a task: outputs written into the task folder under names that
// are never reused or overwritten, copies exported into the store's `exports`
// folder, the asset addresses every returned task carries, and the reads behind
// the plugin webview's image addresses (bytes and a MIME type told from the
// leading bytes, through a descriptor that never follows a link).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agent/image_tasks/image_task_records.h"
#include "base/result.h"

namespace mirel::image_tasks {

inline constexpr std::uint64_t kWebviewAssetLimitBytes = 20ull * 1024 * 1024;

// (MIME type, extension) of PNG, JPEG or WebP bytes, told from their first bytes.
std::optional<std::pair<std::string, std::string>> image_type_of(std::string_view bytes);

// "output-" and the number with at least two digits.
std::string image_output_id(std::uint64_t number);

GptImageTaskOutput make_image_task_output(std::string_view task_id, std::uint64_t number, const GeneratedImage& image,
                                          std::string workspace_relative_path);
Result<GptImageTaskOutput> store_image_task_output(const std::filesystem::path& workspace,
                                                   const std::filesystem::path& task_dir, std::string_view task_id,
                                                   std::uint64_t number, const GeneratedImage& image);
Status write_image_output_file(const std::filesystem::path& target, std::string_view bytes);
Result<std::filesystem::path> resolve_image_task_output_file(const std::filesystem::path& task_dir,
                                                             const GptImageTaskOutput& output);
GptImageTask attach_image_task_asset_uris(GptImageTask task);

Result<GptImageExportResult> export_image_task_output(const std::filesystem::path& workspace, std::string_view task_id,
                                                      std::string_view output_id);
Result<std::filesystem::path> write_image_export_file(const std::filesystem::path& folder, std::string_view bytes,
                                                      std::string_view stem, std::string_view extension);

struct WebviewAsset {
  std::string bytes;
  std::string mime_type;
};
Result<WebviewAsset> read_image_webview_asset(const std::filesystem::path& path);
Result<WebviewAsset> read_image_task_output_asset(const std::filesystem::path& workspace, std::string_view task_id,
                                                  std::string_view file_name);
// `encoded_path`: the part of a reference address after ".../reference/", still percent-encoded.
Result<WebviewAsset> read_image_reference_asset(const std::filesystem::path& workspace, std::string_view encoded_path);

}  // namespace mirel::image_tasks
