#include "agent/tools/session_image_assets.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>

#include "agent/tools/image_attachments.h"
#include "agent/tools/tool_arguments.h"
#include "agent/tools/tool_paths.h"
#include "base/ascii.h"
#include "base/base64.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/agent_home.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace mirel::agent::tools {
namespace fs = std::filesystem;
namespace {

constexpr char kInvalidId[] = "AI session image id is invalid";
constexpr char kMetadataInvalid[] = "AI session image metadata is invalid";

std::string random_suffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix.push_back(kAlphabet[pick(generator)]);
  return suffix;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(platform::last_system_error_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) return fail(platform::last_system_error_text());
  return {};
}

// A new ".tmp…" file in the folder, created exclusively; its path and descriptor.
Result<std::pair<fs::path, platform::UniqueFd>> create_temporary(const fs::path& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path path = folder / (".tmp" + random_suffix());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return std::make_pair(path, platform::UniqueFd(fd));
    if (errno != EEXIST) return fail(platform::last_system_error_text());
  }
  return fail(platform::system_error_text(EEXIST));
}

void sync_folder(const fs::path& folder) {
  platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

Result<std::string> read_whole_file(const fs::path& path, std::uint64_t limit, bool* too_large) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return fail(platform::last_system_error_text());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(platform::last_system_error_text());
  if (!S_ISREG(info.st_mode)) return fail(platform::system_error_text(EINVAL));
  if (too_large && static_cast<std::uint64_t>(info.st_size) > limit) {
    *too_large = true;
    return std::string();
  }
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(platform::last_system_error_text());
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (too_large && bytes.size() > limit) {
      *too_large = true;
      return std::string();
    }
  }
  return bytes;
}

AiPresentedImage presented_image(const SessionImageAsset& asset) {
  AiPresentedImage image;
  image.id = asset.metadata.image_id;
  image.asset_id = asset.metadata.image_id;
  image.name = asset.metadata.name;
  image.mime_type = asset.metadata.mime_type;
  image.data_url = "data:" + asset.metadata.mime_type + ";base64," + base64_encode(asset.bytes);
  return image;
}

bool is_reserved_stem(std::string_view stem) {
  static constexpr std::string_view kNames[] = {"CON", "PRN", "AUX", "NUL"};
  for (auto name : kNames) {
    if (equals_ignore_ascii_case(stem, name)) return true;
  }
  if (stem.size() == 4 && (equals_ignore_ascii_case(stem.substr(0, 3), "COM") ||
                           equals_ignore_ascii_case(stem.substr(0, 3), "LPT"))) {
    return stem[3] >= '1' && stem[3] <= '9';
  }
  return false;
}

// The export's file stem: last component, without its extension, cleaned.
std::string export_stem(std::string_view source) {
  fs::path path{std::string(source)};
  std::string component = path.filename().string();
  if (component.empty()) component = std::string(source);
  fs::path file{component};
  std::string stem = file.has_stem() ? file.stem().string() : component;
  // Model-given names may use "\" as a separator too.
  if (auto slash = stem.rfind('\\'); slash != std::string::npos) {
    stem = fs::path(stem.substr(slash + 1)).stem().string();
  }
  std::string kept;
  std::size_t characters = 0;
  std::string lossy = utf8_lossy(stem);
  for (std::size_t i = 0; i < lossy.size() && characters < 120;) {
    std::size_t next = ceil_char_boundary(lossy, i + 1);
    std::string_view ch(lossy.data() + i, next - i);
    i = next;
    unsigned char first = static_cast<unsigned char>(ch[0]);
    bool control = first < 0x20 || first == 0x7F ||
                   (ch.size() == 2 && first == 0xC2 && static_cast<unsigned char>(ch[1]) <= 0x9F);
    if (control || (ch.size() == 1 && std::string_view("\"*/:<>?\\|").find(ch[0]) != std::string_view::npos)) {
      continue;
    }
    kept.append(ch);
    ++characters;
  }
  std::string trimmed(trim_unicode_whitespace(kept));
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '.')) trimmed.pop_back();
  if (trimmed.empty() || is_reserved_stem(trimmed)) return "generated-image";
  return trimmed;
}

}  // namespace

Status is_session_image_asset_id(std::string_view text) {
  if (!session_image_asset_id_matches(text)) return fail(kInvalidId);
  return {};
}

bool session_image_asset_id_matches(std::string_view text) {
  if (text.size() != 70 || !text.starts_with("image-")) return false;
  for (char c : text.substr(6)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::optional<std::pair<std::string, std::string>> sniff_image_type(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.starts_with("\x89PNG\r\n\x1a\n")) return std::pair{"image/png", "png"};
  if (bytes.size() >= 3 && bytes.starts_with("\xFF\xD8\xFF")) return std::pair{"image/jpeg", "jpg"};
  if (bytes.size() >= 6 && (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))) {
    return std::pair{"image/gif", "gif"};
  }
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
    return std::pair{"image/webp", "webp"};
  }
  return std::nullopt;
}

Result<fs::path> session_assets_dir(const fs::path& profile, std::string_view session_id) {
  std::string_view trimmed = trim_unicode_whitespace(session_id);
  if (trimmed.empty() || trimmed.size() > 256) return fail("AI session id is invalid");
  return profile / "sessions" / "assets" / sha256_hex(trimmed);
}

std::string session_image_provenance_id(const ToolImageOrigin& origin, std::uint64_t image_index,
                                        std::string_view bytes) {
  Sha256 digest;
  digest.update(origin.session_id);
  digest.update(origin.message_id);
  digest.update(origin.tool_call_id);
  char index[8];
  for (int i = 0; i < 8; ++i) index[i] = static_cast<char>((image_index >> (8 * i)) & 0xFF);
  digest.update(std::string_view(index, 8));
  digest.update(bytes);
  return "image-" + digest_hex(digest.finish());
}

std::string clean_session_image_name(std::string_view name) {
  std::string cleaned;
  for (char c : trim_unicode_whitespace(name)) {
    if (c != '\0' && c != '\r' && c != '\n') cleaned.push_back(c);
  }
  return std::string(take_scalars(cleaned, 160));
}

Status write_session_asset_atomically(const fs::path& target, std::string_view bytes) {
  fs::path folder = target.parent_path();
  if (folder.empty()) return fail("AI session image asset has no parent directory");
  auto temporary = create_temporary(folder);
  if (!temporary.ok()) return fail("Unable to create temporary AI session image asset: " + temporary.error().message);
  auto& [temp_path, fd] = *temporary;
  if (auto written = write_all(fd.get(), bytes); !written.ok()) {
    ::unlink(temp_path.c_str());
    return fail("Unable to write AI session image asset: " + written.error().message);
  }
  fd.reset();
  if (::rename(temp_path.c_str(), target.c_str()) != 0) {
    std::string error = platform::last_system_error_text();
    ::unlink(temp_path.c_str());
    return fail("Unable to replace AI session image asset: " + error);
  }
  sync_folder(folder);
  return {};
}

Result<SessionImageAssetMetadata> read_session_image_metadata(std::string_view bytes) {
  return json::decode_text<SessionImageAssetMetadata>(bytes);
}

std::string session_image_metadata_text(const SessionImageAssetMetadata& metadata) {
  return json::encode_pretty(metadata) + "\n";
}

Result<SessionImageAsset> load_session_image_asset(const fs::path& profile, std::string_view session_id,
                                                   std::string_view image_id) {
  MIREL_TRY(is_session_image_asset_id(image_id));
  MIREL_TRY_ASSIGN(fs::path folder, session_assets_dir(profile, session_id));
  auto text = read_whole_file(folder / (std::string(image_id) + ".json"), 0, nullptr);
  if (!text.ok()) return fail("Unable to read AI session image metadata: " + text.error().message);
  auto metadata = read_session_image_metadata(*text);
  if (!metadata.ok()) return fail("Unable to parse AI session image metadata: " + metadata.error().message);
  if (metadata->image_id != image_id) return fail(kMetadataInvalid);
  MIREL_TRY_ASSIGN(std::string extension, image_extension_for_mime(metadata->mime_type));
  if (extension != metadata->extension) return fail(kMetadataInvalid);
  bool too_large = false;
  auto bytes = read_whole_file(folder / (std::string(image_id) + "." + extension), kSessionImageSizeLimit, &too_large);
  if (!bytes.ok()) return fail("Unable to read AI session image asset: " + bytes.error().message);
  if (too_large) return fail("AI session image asset exceeds the supported size");
  if (metadata->content_sha256 && *metadata->content_sha256 != sha256_hex(*bytes)) {
    return fail("AI session image asset content hash mismatch");
  }
  if (metadata->origin_session_id && metadata->origin_message_id && metadata->tool_call_id && metadata->image_index) {
    ToolImageOrigin origin{*metadata->origin_session_id, *metadata->origin_message_id, *metadata->tool_call_id};
    if (session_image_provenance_id(origin, *metadata->image_index, *bytes) != image_id) {
      return fail("AI session image asset provenance identity mismatch");
    }
  }
  return SessionImageAsset{std::move(*metadata), std::move(*bytes)};
}

Status check_tool_image_provenance(std::string_view session_id, std::string_view image_id,
                                   std::string_view expected_tool_call_id, std::uint32_t expected_image_index,
                                   bool tolerate_missing_provenance) {
  MIREL_TRY_ASSIGN(fs::path profile, resolve_agent_home_dir());
  MIREL_TRY_ASSIGN(SessionImageAsset asset, load_session_image_asset(profile, session_id, image_id));
  const SessionImageAssetMetadata& metadata = asset.metadata;
  const bool complete = metadata.tool_call_id && metadata.image_index && metadata.origin_session_id &&
                        metadata.origin_message_id && metadata.content_sha256;
  if (!tolerate_missing_provenance && !complete) return fail("AI session tool image is missing registered provenance");
  if ((metadata.tool_call_id && *metadata.tool_call_id != expected_tool_call_id) ||
      (metadata.image_index && *metadata.image_index != expected_image_index)) {
    return fail("AI session tool image provenance mismatch");
  }
  return {};
}

Result<AiPresentedImage> open_session_image_asset(const fs::path& profile, std::string_view session_id,
                                                  std::string_view image_id) {
  MIREL_TRY_ASSIGN(SessionImageAsset asset, load_session_image_asset(profile, session_id, image_id));
  return presented_image(asset);
}

Result<std::vector<AiPresentedImage>> load_session_images(std::string_view session_id,
                                                          const std::vector<std::string>& image_ids) {
  MIREL_TRY_ASSIGN(fs::path profile, resolve_agent_home_dir());
  std::set<std::string> seen;
  std::vector<AiPresentedImage> images;
  for (const auto& id : image_ids) {
    if (!seen.insert(id).second) continue;
    MIREL_TRY_ASSIGN(AiPresentedImage image, open_session_image_asset(profile, session_id, id));
    images.push_back(std::move(image));
  }
  return images;
}

Status branch_session_images(std::string_view source_session_id, std::string_view target_session_id,
                             const std::vector<std::string>& image_ids) {
  MIREL_TRY_ASSIGN(fs::path profile, resolve_agent_home_dir());
  MIREL_TRY_ASSIGN(fs::path source, session_assets_dir(profile, source_session_id));
  MIREL_TRY_ASSIGN(fs::path target, session_assets_dir(profile, target_session_id));
  if (source == target) return fail("AI session image branch target must differ from its source");
  std::set<std::string> seen;
  std::vector<SessionImageAsset> assets;
  for (const auto& id : image_ids) {
    if (!seen.insert(id).second) continue;
    MIREL_TRY_ASSIGN(SessionImageAsset asset, load_session_image_asset(profile, source_session_id, id));
    assets.push_back(std::move(asset));
  }
  if (assets.empty()) return {};
  std::error_code error;
  bool folder_existed = fs::is_directory(target, error);
  fs::create_directories(target, error);
  if (error) return fail("Unable to create branched AI session image directory: " + error.message());
  // A failure takes back only what this branch wrote; a folder that already held assets stays.
  std::vector<fs::path> written;
  auto undo = [&](std::string message) -> Status {
    std::error_code ignored;
    if (folder_existed) {
      for (const auto& path : written) fs::remove(path, ignored);
    } else {
      fs::remove_all(target, ignored);
    }
    return fail(std::move(message));
  };
  for (const auto& asset : assets) {
    const auto& metadata = asset.metadata;
    fs::path image_path = target / (metadata.image_id + "." + metadata.extension);
    fs::path metadata_path = target / (metadata.image_id + ".json");
    bool image_existed = fs::exists(image_path, error);
    if (auto status = write_session_asset_atomically(image_path, asset.bytes); !status.ok()) {
      return undo(status.error().message);
    }
    if (!image_existed) written.push_back(image_path);
    bool metadata_existed = fs::exists(metadata_path, error);
    if (auto status = write_session_asset_atomically(metadata_path, session_image_metadata_text(metadata));
        !status.ok()) {
      return undo(status.error().message);
    }
    if (!metadata_existed) written.push_back(metadata_path);
  }
  return {};
}

Status delete_session_assets(std::string_view session_id) {
  MIREL_TRY_ASSIGN(fs::path profile, resolve_agent_home_dir());
  MIREL_TRY_ASSIGN(fs::path folder, session_assets_dir(profile, session_id));
  std::error_code error;
  fs::remove_all(folder, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    return fail("Unable to remove AI session image assets: " + error.message());
  }
  return {};
}

Result<SessionImageAssetMetadata> store_session_image_asset(const fs::path& profile, const ToolImageOrigin& origin,
                                                            std::uint64_t image_index, std::string_view name,
                                                            std::string_view mime_type, std::string_view bytes) {
  if (bytes.size() > kSessionImageSizeLimit) {
    return fail("AI session image exceeds the " + std::to_string(kSessionImageSizeLimit) +
                " byte session asset limit");
  }
  MIREL_TRY_ASSIGN(std::string extension, image_extension_for_mime(mime_type));
  SessionImageAssetMetadata metadata;
  metadata.image_id = session_image_provenance_id(origin, image_index, bytes);
  metadata.content_sha256 = sha256_hex(bytes);
  metadata.name = clean_session_image_name(name);
  metadata.mime_type = std::string(mime_type);
  metadata.extension = extension;
  if (image_index > 0xFFFFFFFFull) return fail("AI session image index exceeds the supported range");
  metadata.origin_session_id = origin.session_id;
  metadata.origin_message_id = origin.message_id;
  metadata.tool_call_id = origin.tool_call_id;
  metadata.image_index = static_cast<std::uint32_t>(image_index);
  MIREL_TRY_ASSIGN(fs::path folder, session_assets_dir(profile, origin.session_id));
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail("Unable to create AI session image asset directory: " + error.message());
  MIREL_TRY(write_session_asset_atomically(folder / (metadata.image_id + "." + extension), bytes));
  MIREL_TRY(write_session_asset_atomically(folder / (metadata.image_id + ".json"), session_image_metadata_text(metadata)));
  return metadata;
}

Result<AiExportedSessionImage> export_session_image_to_workspace(const fs::path& workspace,
                                                                 std::string_view session_id,
                                                                 std::string_view image_id,
                                                                 const std::optional<std::string>& preferred_name) {
  MIREL_TRY_ASSIGN(fs::path profile, resolve_agent_home_dir());
  MIREL_TRY_ASSIGN(SessionImageAsset asset, load_session_image_asset(profile, session_id, image_id));
  auto type = sniff_image_type(asset.bytes);
  if (!type) return fail("AI session image asset signature is invalid");
  if (type->first != asset.metadata.mime_type || type->second != asset.metadata.extension) {
    return fail("AI session image asset signature does not match its metadata");
  }
  std::error_code error;
  fs::path root = fs::canonical(workspace, error);
  if (error) return fail("Unable to resolve workspace directory: " + error.message());
  if (!fs::is_directory(root, error)) return fail("Workspace path is not a directory");
  MIREL_TRY_ASSIGN(fs::path ai_folder, resolve_workspace_image_directory(root, root / ".ai"));
  MIREL_TRY_ASSIGN(fs::path images, resolve_workspace_image_directory(root, ai_folder / "images"));

  std::string source = asset.metadata.name;
  if (preferred_name) {
    std::string_view trimmed = trim_unicode_whitespace(*preferred_name);
    if (!trimmed.empty()) source = std::string(trimmed);
  }
  std::string stem = export_stem(source);

  auto temporary = create_temporary(images);
  if (!temporary.ok()) return fail("Unable to create temporary workspace image: " + temporary.error().message);
  auto& [temp_path, fd] = *temporary;
  if (auto written = write_all(fd.get(), asset.bytes); !written.ok()) {
    ::unlink(temp_path.c_str());
    return fail("Unable to write workspace image: " + written.error().message);
  }
  fd.reset();
  for (int n = 1; n <= 10000; ++n) {
    std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + "." + asset.metadata.extension;
    fs::path target = images / name;
    // Never replaces: a taken name fails with EEXIST and the next number is tried.
    if (::renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      platform::UniqueFd moved(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
      if (moved.get() < 0 || ::fsync(moved.get()) != 0) {
        return fail("Unable to finalize workspace image: " + platform::last_system_error_text());
      }
      sync_folder(images);
      return AiExportedSessionImage{utf8_lossy(target.string()), asset.bytes.size()};
    }
    if (errno == EEXIST) continue;
    std::string message = platform::last_system_error_text();
    ::unlink(temp_path.c_str());
    return fail("Unable to save workspace image: " + message);
  }
  ::unlink(temp_path.c_str());
  return fail("Unable to choose a unique workspace image file name");
}

// Captions follow the same rule as asset names.
std::string normalize_image_caption(std::string_view caption) { return clean_session_image_name(caption); }

ToolResult present_image_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  auto profile = resolve_agent_home_dir();
  MIREL_TRY(profile);
  MIREL_TRY(require_argument_object(arguments));
  const json::Value* id_value = argument_value(arguments, "imageId");
  if (!id_value || (id_value->is_string() && trim_unicode_whitespace(id_value->get_ref<const std::string&>()).empty())) {
    return fail("present_image requires imageId");
  }
  if (!id_value->is_string()) return fail(argument_must_be("imageId", "a string"));
  const std::string& image_id = id_value->get_ref<const std::string&>();
  MIREL_TRY(is_session_image_asset_id(image_id));
  std::optional<std::string> caption;
  if (const json::Value* value = argument_value(arguments, "caption")) {
    if (!value->is_string()) return fail(argument_must_be("caption", "a string"));
    std::string normalized = normalize_image_caption(value->get_ref<const std::string&>());
    if (!normalized.empty()) caption = std::move(normalized);
  }
  MIREL_TRY_ASSIGN(AiPresentedImage image, open_session_image_asset(*profile, context.session_id, image_id));
  image.id = context.tool_call_id;
  if (caption) image.name = *caption;
  WorkspaceToolOutput output;
  output.result = json::Value{{"presented", true},
                              {"imageId", image_id},
                              {"name", image.name},
                              {"mimeType", image.mime_type},
                              {kPresentedImageResultKey, json::encode(image)}};
  output.summary = std::string(kToolResultPrefix) + "presented image " + image_id;
  return output;
}

}  // namespace mirel::agent::tools
