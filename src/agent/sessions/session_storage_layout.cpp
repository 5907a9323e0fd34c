#include "agent/sessions/session_storage_layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "base/fnv1a.h"
#include "base/sha256.h"
#include "core/agent_home.h"
#include "base/utf.h"
#include "platform/atomic_file.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

struct AtomicWriteTexts {
  std::string no_parent;
  std::string create_directory;  // each followed by the error
  std::string create_temporary;
  std::string write;
  std::string replace;
};

Status write_atomically(const fs::path& path, std::string_view bytes, const AtomicWriteTexts& texts) {
  if (!path.has_parent_path()) return fail(texts.no_parent);
  if (Status created = create_private_folders(path.parent_path()); !created) {
    return fail(texts.create_directory + created.error().message);
  }
  auto writer = platform::AtomicFileWriter::begin(path);
  if (!writer.ok()) return fail(texts.create_temporary + writer.error().message);
  if (Status written = writer->write(bytes); !written.ok()) return fail(texts.write + written.error().message);
  // The commit flushes, renames and flushes the folder; only the rename replaces the target.
  if (Status committed = writer->commit(); !committed.ok()) {
    const std::string& message = committed.error().message;
    return fail((committed.error().code == platform::kAtomicStageReplace ? texts.replace : texts.write) + message);
  }
  return {};
}

}  // namespace

Result<std::string> normalize_workspace_key(std::string_view workspace_path) {
  std::string_view key = trim_unicode_whitespace(workspace_path);
  if (key.empty()) return fail("Workspace session key cannot be empty");
  while (key.size() > 1 && key.back() == '/') key.remove_suffix(1);
  return std::string(key);
}

std::string workspace_hash(std::string_view key) { return fnv1a_64_hex(key); }

std::string v2_session_directory_name(std::string_view session_id) { return sha256_hex(session_id); }

Status ensure_no_pending_recovery(const fs::path& legacy_root, std::string_view workspace_key) {
  const fs::path marker = legacy_root / (workspace_hash(workspace_key) + ".recovery-pending");
  std::error_code error;
  const fs::file_status status = fs::symlink_status(marker, error);
  if (error && error != std::errc::no_such_file_or_directory)
    return fail("Unable to inspect session recovery marker: " + error.message());
  if (fs::exists(status))
    return fail("SESSION_RECOVERY_PENDING: resume the confirmed backup recovery; marker=" + marker.string());
  return {};
}

Result<LegacyWorkspacePaths> legacy_workspace_paths(const fs::path& legacy_root, std::string_view workspace_key) {
  std::string_view key = trim_unicode_whitespace(workspace_key);
  if (key.empty()) return fail("Workspace session key cannot be empty");
  MIREL_TRY(ensure_no_pending_recovery(legacy_root, key));
  const std::string hash = workspace_hash(key);
  return LegacyWorkspacePaths{legacy_root, legacy_root / (hash + ".json"), legacy_root / hash,
                              legacy_root / hash / "index.json"};
}

fs::path legacy_sessions_root(const fs::path& home) { return home / "sessions"; }
fs::path v2_sessions_root(const fs::path& home) { return legacy_sessions_root(home).parent_path() / "sessions-v2"; }
fs::path v2_workspace_directory(const fs::path& home, std::string_view key) {
  return v2_sessions_root(home) / workspace_hash(key);
}
fs::path v2_workspace_log_path(const fs::path& home, std::string_view key) {
  return v2_workspace_directory(home, key) / kV2WorkspaceLogName;
}
fs::path v2_session_directory(const fs::path& workspace_directory, std::string_view session_id) {
  return workspace_directory / "sessions" / v2_session_directory_name(session_id);
}

Result<std::optional<std::string>> read_store_file(const fs::path& path, std::uint64_t max_bytes) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(platform::last_system_error_text());
  }
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(platform::last_system_error_text());
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > max_bytes) return fail("file exceeds " + std::to_string(max_bytes) + " bytes");
  }
  return std::optional<std::string>(std::move(bytes));
}

Status write_file_atomically(const fs::path& path, std::string_view bytes) {
  static const AtomicWriteTexts texts{"AI session file has no parent directory", "Unable to create AI sessions directory: ",
                                      "Unable to create temporary AI session file: ",
                                      "Unable to write temporary AI session file: ", "Unable to replace AI session file: "};
  return write_atomically(path, bytes, texts);
}

Status write_v2_file_atomically(const fs::path& path, std::string_view bytes, std::string_view label) {
  const std::string name(label);
  const AtomicWriteTexts texts{name + " path has no parent directory", "Unable to create " + name + " directory: ",
                               "Unable to create temporary " + name + ": ", "Unable to write temporary " + name + ": ",
                               "Unable to replace " + name + ": "};
  return write_atomically(path, bytes, texts);
}

}  // namespace mirel::agent
