#pragma once
// Images of an agent session, kept in the profile folder under
// sessions/assets/<SHA-256 of the trimmed session id>/ as "<imageId>.<ext>" and "<imageId>.json".
// An id is "image-" + 64 hexadecimal digits; new ids are bound to their provenance (session,
// message, tool call, index) and bytes. Every file is written atomically; loading checks the
// metadata, the content digest and the provenance identity.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/records/images.h"
#include "agent/tools/tool_context.h"
#include "base/result.h"
#include "core/json/record.h"

namespace mirel::agent::tools {

inline constexpr std::uint64_t kSessionImageSizeLimit = 33554432;

struct SessionImageAssetMetadata {
  std::string image_id;
  std::string name;
  std::string mime_type;
  std::string extension;
  std::optional<json::Value> evidence;
  std::optional<std::string> content_sha256;
  std::optional<std::string> origin_session_id;
  std::optional<std::string> origin_message_id;
  std::optional<std::string> tool_call_id;
  std::optional<std::uint32_t> image_index;
};
MIREL_RECORD(SessionImageAssetMetadata, "SessionImageAssetMetadata",
             field(&SessionImageAssetMetadata::image_id, "imageId", required),
             field(&SessionImageAssetMetadata::name, "name", required),
             field(&SessionImageAssetMetadata::mime_type, "mimeType", required),
             field(&SessionImageAssetMetadata::extension, "extension", required),
             field(&SessionImageAssetMetadata::evidence, "evidence", optional | omit_if_none),
             field(&SessionImageAssetMetadata::content_sha256, "contentSha256", optional | omit_if_none),
             field(&SessionImageAssetMetadata::origin_session_id, "originSessionId", optional | omit_if_none),
             field(&SessionImageAssetMetadata::origin_message_id, "originMessageId", optional | omit_if_none),
             field(&SessionImageAssetMetadata::tool_call_id, "toolCallId", optional | omit_if_none),
             field(&SessionImageAssetMetadata::image_index, "imageIndex", optional | omit_if_none));

// Where an image of a tool result (or a provider's generation call) came from.
struct ToolImageOrigin {
  std::string session_id;
  std::string message_id;
  std::string tool_call_id;
};

struct SessionImageAsset {
  SessionImageAssetMetadata metadata;
  std::string bytes;
};

// "AI session image id is invalid" unless "image-" + 64 hexadecimal digits (either case).
Status is_session_image_asset_id(std::string_view text);
bool session_image_asset_id_matches(std::string_view text);

// (MIME type, extension) by the leading bytes: PNG, JPEG, GIF, WebP; none otherwise.
std::optional<std::pair<std::string, std::string>> sniff_image_type(std::string_view bytes);
inline std::optional<std::pair<std::string, std::string>> detect_image_format(std::string_view bytes) {
  return sniff_image_type(bytes);
}

// The session's asset folder; "AI session id is invalid" for an empty or over-256-byte id.
Result<std::filesystem::path> session_assets_dir(const std::filesystem::path& profile, std::string_view session_id);
// "image-" + SHA-256 over session, message, call, index (u64 little-endian) and bytes.
std::string session_image_provenance_id(const ToolImageOrigin& origin, std::uint64_t image_index,
                                        std::string_view bytes);
// Trimmed, without NUL, CR and LF, at most 160 characters.
std::string clean_session_image_name(std::string_view name);

Status write_session_asset_atomically(const std::filesystem::path& target, std::string_view bytes);
Result<SessionImageAssetMetadata> read_session_image_metadata(std::string_view bytes);
std::string session_image_metadata_text(const SessionImageAssetMetadata& metadata);

Result<SessionImageAsset> load_session_image_asset(const std::filesystem::path& profile, std::string_view session_id,
                                                   std::string_view image_id);
// Whether a stored asset came from the tool call that claims it: the asset loads, carries its
// provenance (unless `tolerate_missing_provenance`), and its call id and index are the expected
// ones where present. The origin session and message ids need only be present.
Status check_tool_image_provenance(std::string_view session_id, std::string_view image_id,
                                   std::string_view expected_tool_call_id, std::uint32_t expected_image_index,
                                   bool tolerate_missing_provenance);
Result<AiPresentedImage> open_session_image_asset(const std::filesystem::path& profile, std::string_view session_id,
                                                  std::string_view image_id);
// The images in the order of the ids' first occurrences; the first failure fails the whole list.
Result<std::vector<AiPresentedImage>> load_session_images(std::string_view session_id,
                                                          const std::vector<std::string>& image_ids);
// Copies assets into another session's folder; a failing branch removes only the files it wrote.
Status branch_session_images(std::string_view source_session_id, std::string_view target_session_id,
                             const std::vector<std::string>& image_ids);
Status delete_session_assets(std::string_view session_id);

// The one writer of new assets.
Result<SessionImageAssetMetadata> store_session_image_asset(const std::filesystem::path& profile,
                                                            const ToolImageOrigin& origin, std::uint64_t image_index,
                                                            std::string_view name, std::string_view mime_type,
                                                            std::string_view bytes);

// Copies an asset into <workspace>/.ai/images under a free name; never replaces a file.
struct AiExportedSessionImage {
  std::string path;
  std::uint64_t size = 0;
};
MIREL_RECORD(AiExportedSessionImage, "AiExportedSessionImage", field(&AiExportedSessionImage::path, "path", required),
             field(&AiExportedSessionImage::size, "size", required));
Result<AiExportedSessionImage> export_session_image_to_workspace(const std::filesystem::path& workspace,
                                                                 std::string_view session_id,
                                                                 std::string_view image_id,
                                                                 const std::optional<std::string>& preferred_name);

// `present_image`: shows an asset of the call's session to the user.
std::string normalize_image_caption(std::string_view caption);
ToolResult present_image_tool(const WorkspaceToolContext& context, const json::Value& arguments);

}  // namespace mirel::agent::tools
