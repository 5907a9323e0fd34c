#include "agent/image_tasks/image_task_creation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <memory>

#include "agent/image_tasks/image_generation_request.h"
#include "agent/image_tasks/image_task_environment.h"
#include "agent/image_tasks/image_task_files.h"
#include "agent/image_tasks/image_task_outputs.h"
#include "agent/image_tasks/image_task_registry.h"
#include "agent/image_tasks/image_task_runner.h"
#include "agent/image_tasks/image_task_store.h"
#include "base/ascii.h"
#include "base/base64.h"
#include "base/utf.h"
#include "platform/system_error.h"

namespace mirel::image_tasks {
namespace fs = std::filesystem;
namespace {

std::atomic<std::uint64_t> task_sequence{0};

std::string normalized_choice(std::string_view text) { return ascii_lowercase(trim_unicode_whitespace(text)); }

// ASCII digits with one optional leading "+", within 64 bits.
std::optional<std::uint64_t> parse_edge(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Status check_size(std::string_view size) {
  if (size == "auto") return {};
  const std::size_t x = size.find('x');
  if (x == std::string_view::npos) return fail("GPT image size must be auto or WIDTHxHEIGHT");
  const auto width = parse_edge(size.substr(0, x));
  if (!width) return fail("GPT image width is invalid");
  const auto height = parse_edge(size.substr(x + 1));
  if (!height) return fail("GPT image height is invalid");
  for (std::uint64_t edge : {*width, *height}) {
    if (edge < 1 || edge > 3840) return fail("GPT image edges must be between 1 and 3840 pixels");
  }
  if (*width % 16 != 0 || *height % 16 != 0) return fail("GPT image edges must be multiples of 16 pixels");
  const std::uint64_t pixels = *width * *height;
  if (pixels < 655360 || pixels > 8294400) return fail("GPT image total pixels must be between 655360 and 8294400");
  if (std::max(*width, *height) > 3 * std::min(*width, *height)) {
    return fail("GPT image long-edge ratio must not exceed 3:1");
  }
  return {};
}

Result<provider::ResolvedProviderConfig> task_provider() {
  auto environment = image_task_environment();
  return environment.image_provider ? environment.image_provider() : image_provider_for_tasks();
}

bool keep_workspace_image_dir(std::string_view name) {
  const std::string lower = ascii_lowercase(name);
  return lower != ".git" && lower != "dist" && lower != "target" && lower != ".mirel_ai" && lower != "node_modules";
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Result<GptImageTaskRequest> normalize_image_task_request(const fs::path& workspace, GptImageTaskRequest request) {
  request.prompt = std::string(trim_unicode_whitespace(request.prompt));
  const std::size_t characters = count_scalars(request.prompt);
  if (characters < 1 || characters > kMostPromptCharacters) {
    return fail("GPT image prompt must contain 1 to " + std::to_string(kMostPromptCharacters) + " characters");
  }
  request.size = normalized_choice(request.size);
  MIREL_TRY(check_size(request.size));
  request.quality = normalized_choice(request.quality);
  if (request.quality != "auto" && request.quality != "low" && request.quality != "medium" && request.quality != "high") {
    return fail("GPT image quality must be auto, low, medium, or high");
  }
  request.output_format = normalized_choice(request.output_format);
  if (request.output_format == "jpg") request.output_format = "jpeg";
  if (request.output_format != "png" && request.output_format != "jpeg" && request.output_format != "webp") {
    return fail("GPT image output format must be png, jpeg, or webp");
  }
  request.background = normalized_choice(request.background);
  if (request.background != "auto" && request.background != "opaque" && request.background != "transparent") {
    return fail("GPT image background must be auto, opaque, or transparent");
  }
  if (request.background == "transparent" && request.output_format == "jpeg") {
    return fail("Transparent GPT image output requires PNG or WebP");
  }
  if (request.output_compression && request.output_format == "png") {
    return fail("GPT image output compression is available only for JPEG or WebP");
  }
  if (request.count < 1 || request.count > 4) return fail("GPT image count must be between 1 and 4");
  if (request.reference_paths.size() > 8) return fail("GPT image tasks support at most 8 reference images");

  std::vector<std::string> kept;
  std::uint64_t total = 0;
  for (const std::string& reference : request.reference_paths) {
    MIREL_TRY_ASSIGN(std::string normalized, normalize_image_reference_path(reference));
    // Linux file names differ by case, so only an exact repeat names the same file.
    if (std::find(kept.begin(), kept.end(), normalized) != kept.end()) continue;
    MIREL_TRY_ASSIGN(fs::path file, resolve_image_reference(workspace, normalized));
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
      return fail("Unable to inspect GPT image reference: " + platform::last_system_error_text());
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > kReferenceLimitBytes) return fail("GPT image reference `" + normalized + "` exceeds the 20 MiB limit");
    total = total > std::numeric_limits<std::uint64_t>::max() - size ? std::numeric_limits<std::uint64_t>::max()
                                                                      : total + size;
    if (total > kReferencesLimitBytes) return fail("GPT image references exceed the 48 MiB combined limit");
    kept.push_back(std::move(normalized));
  }
  request.reference_paths = std::move(kept);
  return request;
}

Result<GptImageTask> create_image_task(const fs::path& workspace_path, GptImageTaskRequest request) {
  MIREL_TRY_ASSIGN(fs::path workspace, resolve_active_workspace_dir(workspace_path));
  MIREL_TRY_ASSIGN(request, normalize_image_task_request(workspace, std::move(request)));
  MIREL_TRY_ASSIGN(provider::ResolvedProviderConfig provider, task_provider());
  const std::string task_id =
      "gpt-image-" + std::to_string(image_task_now_ms()) + "-" + std::to_string(++task_sequence);
  MIREL_TRY_ASSIGN(fs::path task_dir, create_image_task_dir(workspace, task_id));

  GptImageTask task;
  task.schema_version = 1;
  task.task_id = task_id;
  task.status = GptImageTaskStatus::queued;
  task.created_at_ms = task.updated_at_ms = image_task_now_ms();
  task.provider_id = provider.provider_id;
  task.model_id = provider.model_id;
  task.model = provider.model;
  task.request = std::move(request);
  MIREL_TRY(write_image_task_manifest(task_dir, task));

  runtime::CancellationToken token;
  const std::string key = image_task_registry_key(workspace, task_id);
  register_image_task(key, token);
  start_image_generation_task(ImageTaskRun{workspace, task_id, std::move(provider), key, token});
  return attach_image_task_asset_uris(std::move(task));
}

GptImageProfile read_image_generation_profile() {
  auto provider = task_provider();
  if (!provider) {
    return GptImageProfile{std::nullopt, std::nullopt, "", "unknown", false, single_line_error(provider.error().message)};
  }
  return GptImageProfile{provider->provider_id, provider->model_id, provider->model, "openaiResponses", true, std::nullopt};
}

Result<std::vector<GptImageWorkspaceImage>> list_workspace_images(const fs::path& workspace_path) {
  MIREL_TRY_ASSIGN(fs::path workspace, resolve_active_workspace_dir(workspace_path));
  std::vector<GptImageWorkspaceImage> images;
  std::vector<fs::path> folders;
  if (keep_workspace_image_dir(workspace.filename().native())) folders.push_back(workspace);
  while (!folders.empty() && images.size() < kMostWorkspaceImages) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) continue;
    std::vector<fs::path> below;
    while (images.size() < kMostWorkspaceImages) {
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const fs::path path = folder / entry->d_name;
      if (S_ISDIR(info.st_mode)) {
        if (keep_workspace_image_dir(name)) below.push_back(path);
        continue;
      }
      if (!S_ISREG(info.st_mode) || !has_image_extension(path)) continue;
      if (static_cast<std::uint64_t>(info.st_size) > kReferenceLimitBytes) continue;
      MIREL_TRY_ASSIGN(std::string relative, image_workspace_relative_path(workspace, path));
      std::string asset_uri = image_reference_asset_uri(relative);
      images.push_back({std::move(relative), utf8_lossy(entry->d_name), static_cast<std::uint64_t>(info.st_size),
                        std::move(asset_uri)});
    }
    // Deepest last on the stack, so folders are walked in the order they were read.
    folders.insert(folders.end(), below.rbegin(), below.rend());
  }
  std::sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return images;
}

Result<std::vector<std::string>> load_image_references(const fs::path& workspace,
                                                       const std::vector<std::string>& reference_paths) {
  std::vector<std::string> urls;
  for (const std::string& reference : reference_paths) {
    MIREL_TRY_ASSIGN(fs::path file, resolve_image_reference(workspace, reference));
    auto bytes = read_file_no_follow(file, std::nullopt);
    if (!bytes) return fail("Unable to read GPT image reference `" + reference + "`: " + bytes.error().message);
    auto type = image_type_of(*bytes);
    if (!type) return fail("GPT image reference `" + reference + "` is not a supported PNG, JPEG, or WebP image");
    urls.push_back("data:" + type->first + ";base64," + base64_encode(*bytes));
  }
  return urls;
}

}  // namespace mirel::image_tasks
