#pragma once
// File and text primitives shared by the agent configuration modules: raw reads
// that tell "missing" apart, the staged atomic replacement whose stages the
// configuration's error texts name, saving text in its encoding, pretty JSON.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"

#include "base/ascii.h"
#include "base/result.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/text_encoding/text_decoding.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"

namespace mirel::agent_config {

// Error code set on read failures whose cause is a missing file.
inline constexpr std::string_view kNotFoundCode = "not_found";

// The operating system's text for an errno value.
std::string os_error_text(int error_number);

// The whole file as bytes. A missing file fails with code kNotFoundCode.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// True when metadata of `path` (following links) can be read.
bool path_exists(const std::filesystem::path& path);

// Creates `folder` and its missing ancestors, each 0700; inside the profile folder no link is
// followed. The OS text on failure.
Status create_folders(const std::filesystem::path& folder);

// The cross-process lock of one configuration file: a lock file "." + its name + ".lock" beside
// it (the folder is created). Every write and every read-merge-write of the file holds it, so a
// read that merges cannot put back an older copy over another process's save.
Result<platform::FileLock> lock_config_file(const std::filesystem::path& file);

// Replaces `path` through the platform's atomic replacement (a temporary file in the same
// folder, flushed, renamed over it), the new file getting `mode`. The error's code names the
// failed stage: "create_temp", "write" or "replace"; its message is the OS text. The folder
// must exist.
inline constexpr std::string_view kStageCreateTemp = platform::kAtomicStageCreateTemp;
inline constexpr std::string_view kStageWrite = platform::kAtomicStageWrite;
inline constexpr std::string_view kStageReplace = platform::kAtomicStageReplace;
Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode);

// `text` (UTF-8) in an encoding that read_text_file_decoded names.
Result<std::string> encode_text(std::string_view text, std::string_view encoding);

// The code points of UTF-8 text; an invalid byte becomes U+FFFD.
std::u32string utf8_code_points(std::string_view text);

// The path as text; bytes that are not UTF-8 become U+FFFD.
inline std::string path_text_lossy(const std::filesystem::path& path) { return utf8_lossy(path.native()); }
inline std::string_view trim_unicode(std::string_view text) { return trim_unicode_whitespace(text); }

// Pretty JSON: two-space indentation, ": ", raw UTF-8, one final newline.
// Fails with the serializer's message (for example on invalid UTF-8).
Result<std::string> pretty_json_document(const mirel::json::Value& value);

// Parses JSON text; the message of the failure (without any prefix). A leading
// byte-order mark is not JSON here.
Result<mirel::json::Value> parse_json_text(std::string_view text);

// The first key that occurs twice in one object of well-formed JSON text.
std::optional<std::string> first_duplicate_key(std::string_view text);

// The member `key` of `object` when it is a string.
const std::string* string_member(const mirel::json::Value& object, std::string_view key);

}  // namespace mirel::agent_config
