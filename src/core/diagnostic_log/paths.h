#pragma once
// The diagnostic store under the profile folder: its layout, the checks every
// path passes before use (no links, no wrong kind of object) and the lock that
// serialises writers and cleanup of one writer class across processes.
//
//   logs/v2/                       store root
//     runtime/                     records that name no AI session
//     sessions/<session id>/       one bucket per AI session
//     incidents/                   incident snapshots
//     retention.json, retention-tray.json
//     .quota.lock, .recovery-quota.lock
//   logs/sessions/<id>.log, logs/debug.log   earlier logs, only read

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace mirel {

// Which process writes: the tray host is the tray class, all others the main class.
enum class DiagnosticSource { main, tray, plugin };

std::string_view diagnostic_source_word(DiagnosticSource source);

struct DiagnosticFileInfo {
  std::uint64_t size = 0;
  std::chrono::nanoseconds modified{0};  // since the Unix epoch
};

// Metadata without following links; nullopt when nothing is there. Anything
// but an ordinary file is "Diagnostic file is not an ordinary file".
Result<std::optional<DiagnosticFileInfo>> inspect_diagnostic_file(const std::filesystem::path& path);

// True when a real folder is there (created first when `create`, the parent
// must exist), false when nothing is there and `create` is off.
Result<bool> ensure_diagnostic_directory(const std::filesystem::path& path, bool create);

// `v2` in the logs folder; nullopt when it (or the logs folder) is absent.
Result<std::optional<std::filesystem::path>> resolve_diagnostic_root(const std::filesystem::path& logs_folder,
                                                                     bool create);

// `runtime`, or the session's folder in `sessions`; nullopt when absent.
Result<std::optional<std::filesystem::path>> resolve_diagnostic_bucket(const std::filesystem::path& root,
                                                                       std::optional<std::string_view> session_id,
                                                                       bool create);

// An exclusive flock held on the class's lock file until destruction. (The
// general file lock follows links and cannot lock a folder; this one must do
// neither and both, see lock_diagnostic_store.)
struct DiagnosticStoreLock {
  platform::UniqueFd fd;
};

// Retries every 5 ms until `timeout`, then "Diagnostic store is busy" (code "timed_out").
Result<DiagnosticStoreLock> lock_diagnostic_store(const std::filesystem::path& root, bool tray_class,
                                                  std::chrono::milliseconds timeout);

// "<source>-<u128>-<u32>-<u64>.log" with source main, tray, plugin, cli or helper.
bool is_diagnostic_segment_name(std::string_view name);

// How many foreign entries (wrong kind of object where the store expects a
// folder, a file or a lock) the store paths met and stepped around so far.
std::uint64_t diagnostic_foreign_entries();
void count_diagnostic_foreign_entry();

// "<strerror> (os error N)" for an errno value.
Error diagnostic_io_error(int error_number);

}  // namespace mirel
