#pragma once
// The store of report content assets: one immutable file per asset in
// `{profile}/sessions/assets/{sha256(session id)}/report-content/`, named by its content id
// ("content-" + SHA-256 of the file's bytes) + ".json". Files are published once with a
// no-replace rename and read back without following links; every level of the folder must be a
// real folder. Errors are content error texts (content_records.h).

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel::agent {

inline constexpr std::uintmax_t kMaxContentAssetBytes = 278'528;
inline constexpr std::size_t kMaxSessionContentAssets = 128;

// 1..256 bytes, no surrounding white space, no control characters.
bool is_valid_content_identity(std::string_view text);

// SHA-256 (hex) of the workspace folder's real path. Letter case is kept: on Linux two
// folders may differ only in case.
Result<std::string> content_workspace_id(const std::filesystem::path& workspace);

// Makes (with `create`) and checks one level: it must be a folder and not a link.
Status ensure_asset_dir_level(const std::filesystem::path& level, bool create);

// The session's canonical asset folder; with `create` the missing levels are made (0700).
Result<std::filesystem::path> content_asset_dir(const std::filesystem::path& profile, std::string_view session_id,
                                                bool create);

// The bytes of one asset file: a regular file (not a link) of at most 278,528 bytes.
Result<std::string> read_content_asset(const std::filesystem::path& file);

// Stores `bytes` as the session's asset `content_id`, or confirms that identical bytes are there.
Status publish_content_asset(const std::filesystem::path& profile, std::string_view session_id,
                             std::string_view content_id, std::string_view bytes);

}  // namespace mirel::agent
