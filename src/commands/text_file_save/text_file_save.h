#pragma once
// The editor's guarded save: the text is written only when the file on disk is still what the
// editor read (absent, or present with a known content hash). The file is never rewritten in
// place: the new bytes go to a temporary file in the same folder, are flushed and renamed over
// the file (keeping its mode), so a failure or a crash leaves the old file or the new one whole.
// Concurrent guarded saves of one file are told apart by an advisory lock on it. The write is
// registered as the program's own (core/workspace_files/write_registry.h).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel::commands {

inline constexpr std::uint64_t kMaxGuardedSaveBytes = 20'971'520;

inline constexpr std::string_view kFileChangedText = "File changed on disk; reload before saving";
inline constexpr std::string_view kFileBusyText = "File is busy; retry saving after the other write finishes";

// Missing `expected_hash`: the file must not exist. Present: it must exist and its bytes hash
// (sha256_hex) to exactly this text.
struct ExpectedDiskState {
  std::optional<std::string> expected_hash;
};

struct SavedFileMetadata {
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;  // 0 before 1970
};

Result<SavedFileMetadata> save_text_file_with_encoding(const std::filesystem::path& path, std::string_view contents,
                                                       const std::optional<std::string>& encoding,
                                                       const ExpectedDiskState& expected);

// The save without an expected state: the file is replaced whole (through a temporary file, its
// mode kept), whatever is on disk.
Result<SavedFileMetadata> save_text_file_unguarded(const std::filesystem::path& path, std::string_view contents,
                                                   const std::optional<std::string>& encoding);

}  // namespace mirel::commands
