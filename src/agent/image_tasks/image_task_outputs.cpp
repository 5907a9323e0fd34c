#include "agent/image_tasks/image_task_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "agent/image_tasks/image_task_files.h"
#include "agent/image_tasks/image_task_store.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "platform/system_error.h"

namespace mirel::image_tasks {
namespace fs = std::filesystem;
namespace {

constexpr int kMostExportNames = 10000;
constexpr std::string_view kOutputNameInvalid = "GPT image task output file name is invalid";

// A name that stays one entry of its folder: not empty, ".", "..", no "/" and no NUL.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && is_valid_utf8(name);
}

std::string export_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "png";
  const std::string_view extension = file_name.substr(dot + 1);
  if (extension.empty() || !is_valid_utf8(extension)) return "png";
  return std::string(extension);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; anything else, a stray "%" included, stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> image_type_of(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.starts_with("\x89PNG\r\n\x1a\n")) return std::pair<std::string, std::string>{"image/png", "png"};
  if (bytes.size() >= 3 && bytes.starts_with("\xFF\xD8\xFF")) return std::pair<std::string, std::string>{"image/jpeg", "jpg"};
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
    return std::pair<std::string, std::string>{"image/webp", "webp"};
  }
  return std::nullopt;
}

std::string image_output_id(std::uint64_t number) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%02llu", static_cast<unsigned long long>(number));
  return std::string("output-") + digits;
}

GptImageTaskOutput make_image_task_output(std::string_view task_id, std::uint64_t number, const GeneratedImage& image,
                                          std::string workspace_relative_path) {
  GptImageTaskOutput output;
  output.id = image_output_id(number);
  output.provider_call_id = image.provider_call_id;
  output.file_name = output.id + "." + image.extension;
  output.workspace_relative_path = std::move(workspace_relative_path);
  output.asset_uri = image_task_asset_uri(task_id, output.file_name);
  output.mime_type = image.mime_type;
  output.size_bytes = image.bytes.size();
  output.sha256 = sha256_hex(image.bytes);
  output.revised_prompt = image.revised_prompt;
  return output;
}

Result<GptImageTaskOutput> store_image_task_output(const fs::path& workspace, const fs::path& task_dir,
                                                   std::string_view task_id, std::uint64_t number,
                                                   const GeneratedImage& image) {
  const fs::path target = task_dir / (image_output_id(number) + "." + image.extension);
  MIREL_TRY(write_image_output_file(target, image.bytes));
  MIREL_TRY_ASSIGN(std::string relative, image_workspace_relative_path(workspace, target));
  return make_image_task_output(task_id, number, image, std::move(relative));
}

Status write_image_output_file(const fs::path& target, std::string_view bytes) {
  if (!target.has_parent_path()) return fail("GPT image output path has no parent directory");
  auto temp = TemporaryFile::write(target.parent_path(), bytes);
  if (!temp) {
    const bool creating = temp.error().code == "create_temp";
    return fail((creating ? "Unable to create temporary GPT image output: " : "Unable to write GPT image output: ") +
                temp.error().message);
  }
  if (Status published = temp->publish_no_replace(target); !published) {
    return fail("Unable to finalize GPT image output: " + published.error().message);
  }
  (void)flush_path(target.parent_path());
  return {};
}

Result<fs::path> resolve_image_task_output_file(const fs::path& task_dir, const GptImageTaskOutput& output) {
  if (!is_plain_file_name(output.file_name)) return fail(std::string(kOutputNameInvalid));
  auto file = canonical_path(task_dir / output.file_name);
  if (!file) return fail("Unable to resolve GPT image task output: " + file.error().message);
  auto folder = canonical_path(task_dir);
  if (!folder) return fail("Unable to resolve GPT image task directory: " + folder.error().message);
  struct stat info {};
  if (file->parent_path() != *folder || ::stat(file->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail("GPT image task output resolves outside the task directory");
  }
  return *file;
}

GptImageTask attach_image_task_asset_uris(GptImageTask task) {
  for (auto& output : task.outputs) output.asset_uri = image_task_asset_uri(task.task_id, output.file_name);
  return task;
}

Result<GptImageExportResult> export_image_task_output(const fs::path& workspace_path, std::string_view task_id,
                                                      std::string_view output_id) {
  MIREL_TRY_ASSIGN(fs::path workspace, resolve_active_workspace_dir(workspace_path));
  MIREL_TRY_ASSIGN(fs::path task_dir, resolve_image_task_dir(workspace, task_id));
  MIREL_TRY_ASSIGN(GptImageTask task, read_image_task_manifest(task_dir));
  const GptImageTaskOutput* output = nullptr;
  for (const auto& candidate : task.outputs) {
    if (candidate.id == output_id) {
      output = &candidate;
      break;
    }
  }
  if (output == nullptr) return fail("GPT image task output was not found");
  MIREL_TRY_ASSIGN(fs::path file, resolve_image_task_output_file(task_dir, *output));
  auto bytes = read_file_no_follow(file, std::nullopt);
  if (!bytes) return fail("Unable to read GPT image task output: " + bytes.error().message);
  // The stem becomes a file name in `exports`: an id taken from a manifest must not lead elsewhere.
  const std::string stem = std::string(task_id) + "-" + output->id;
  if (!is_plain_file_name(stem)) return fail(std::string(kOutputNameInvalid));
  MIREL_TRY_ASSIGN(fs::path root, ensure_image_task_root(workspace));
  MIREL_TRY_ASSIGN(fs::path exports, ensure_image_workspace_dir(workspace, root / "exports"));
  MIREL_TRY_ASSIGN(fs::path written, write_image_export_file(exports, *bytes, stem, export_extension(output->file_name)));
  MIREL_TRY_ASSIGN(std::string relative, image_workspace_relative_path(workspace, written));
  return GptImageExportResult{std::move(relative), bytes->size()};
}

Result<fs::path> write_image_export_file(const fs::path& folder, std::string_view bytes, std::string_view stem,
                                         std::string_view extension) {
  auto temp = TemporaryFile::write(folder, bytes);
  if (!temp) {
    const bool creating = temp.error().code == "create_temp";
    return fail((creating ? "Unable to create temporary GPT image export: " : "Unable to write GPT image export: ") +
                temp.error().message);
  }
  for (int n = 1; n <= kMostExportNames; ++n) {
    std::string name(stem);
    if (n > 1) name += "-" + std::to_string(n);
    name += ".";
    name += extension;
    const fs::path target = folder / name;
    Status published = temp->publish_no_replace(target);
    if (published) {
      if (Status flushed = flush_path(target); !flushed) {
        return fail("Unable to finalize GPT image export: " + flushed.error().message);
      }
      (void)flush_path(folder);
      return target;
    }
    if (published.error().code != "exists") return fail("Unable to save GPT image export: " + published.error().message);
  }
  return fail("Unable to choose a unique GPT image export file name");
}

Result<WebviewAsset> read_image_webview_asset(const fs::path& path) {
  constexpr std::string_view kUnavailable = "GPT image Webview asset is unavailable";
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return fail("Unable to inspect GPT image Webview asset: " + platform::last_system_error_text());
  }
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kWebviewAssetLimitBytes) {
    return fail(std::string(kUnavailable));
  }
  // The name is opened without following a link: one swapped in after the check is refused.
  auto bytes = read_file_no_follow(path, kWebviewAssetLimitBytes);
  if (!bytes) {
    if (bytes.error().code == kTooLargeCode || bytes.error().code == kNotRegularCode ||
        bytes.error().code == kLinkCode) {
      return fail(std::string(kUnavailable));
    }
    return fail("Unable to read GPT image Webview asset: " + bytes.error().message);
  }
  auto type = image_type_of(*bytes);
  if (!type) return fail("GPT image Webview asset signature is invalid");
  return WebviewAsset{std::move(*bytes), type->first};
}

Result<WebviewAsset> read_image_task_output_asset(const fs::path& workspace_path, std::string_view task_id,
                                                  std::string_view file_name) {
  MIREL_TRY_ASSIGN(fs::path workspace, resolve_active_workspace_dir(workspace_path));
  MIREL_TRY_ASSIGN(fs::path task_dir, resolve_image_task_dir(workspace, task_id));
  MIREL_TRY_ASSIGN(GptImageTask task, read_image_task_manifest(task_dir));
  for (const auto& output : task.outputs) {
    if (output.file_name != file_name) continue;
    MIREL_TRY_ASSIGN(fs::path file, resolve_image_task_output_file(task_dir, output));
    return read_image_webview_asset(file);
  }
  return fail("GPT image Webview asset is not part of the task");
}

Result<WebviewAsset> read_image_reference_asset(const fs::path& workspace_path, std::string_view encoded_path) {
  MIREL_TRY_ASSIGN(fs::path workspace, resolve_active_workspace_dir(workspace_path));
  const std::string decoded = percent_decode(encoded_path);
  if (!is_valid_utf8(decoded)) return fail("GPT image reference path is not valid UTF-8");
  MIREL_TRY_ASSIGN(fs::path file, resolve_image_reference(workspace, decoded));
  return read_image_webview_asset(file);
}

}  // namespace mirel::image_tasks
