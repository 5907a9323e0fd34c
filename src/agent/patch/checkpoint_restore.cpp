#include "agent/patch/checkpoint_restore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "agent/patch/diff_text.h"
#include "agent/patch/patch_proposal.h"
#include "base/ascii.h"
#include "base/utf.h"
#include "core/agent_config/models_config.h"
#include "core/text_encoding/text_encoding.h"
#include "core/workspace_files/write_registry.h"
#include "platform/system_error.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

constexpr char kParentMissing[] = "Restore parent directory does not exist";

struct Target {
  fs::path path;        // where the file is read and written
  std::string display;  // the path as the request named it, for messages and results
  std::string key;      // duplicate detection
};

struct PreflightState {
  std::optional<std::string> text;
  std::optional<std::string> encoding;
};

enum class Inspection { found_file, not_found, not_file, failed };
struct Inspected {
  Inspection kind;
  std::string error;
};

Inspected inspect(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {Inspection::not_found, {}};
    return {Inspection::failed, platform::last_system_error_text()};
  }
  return {S_ISREG(info.st_mode) ? Inspection::found_file : Inspection::not_file, {}};
}

bool parent_exists(const fs::path& path) {
  if (!path.has_parent_path()) return true;
  struct stat info {};
  return ::stat(path.parent_path().c_str(), &info) == 0;
}

bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool lexically_within(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing "/" of the root
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

Result<Target> resolve_target(const std::string& trimmed, const std::optional<std::string>& workspace) {
  fs::path path(trimmed);
  if (path.is_relative()) {
    if (!workspace || workspace->empty()) return fail(kParentMissing);
    const fs::path root = fs::path(*workspace).lexically_normal();
    path = (root / path).lexically_normal();
    if (!lexically_within(root, path) || path == root) return fail("Restore path must stay inside the workspace");
    // A link below the workspace must not lead the write out of it.
    std::error_code error;
    const fs::path real_root = fs::weakly_canonical(root, error);
    const fs::path real_parent = fs::weakly_canonical(path.parent_path(), error);
    if (!error && !lexically_within(real_root, real_parent)) return fail("Restore path must stay inside the workspace");
  }
  std::string key = utf8_lossy(path.lexically_normal().native());
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return Target{path, agent_config::display_path_string_lossy(fs::path(trimmed)), std::move(key)};
}

Result<PreflightState> preflight(const AiRestoreModifiedFileChange& change, const Target& target) {
  if (change.restore_encoding && !is_supported_text_encoding(*change.restore_encoding))
    return fail("Restore encoding must be utf-8, utf-8-bom, or gbk");
  if (change.expected_after_encoding && !is_supported_text_encoding(*change.expected_after_encoding))
    return fail("Expected-after encoding must be utf-8, utf-8-bom, or gbk");
  if (change.expected_after_content_sha256 && !is_hex_digest(*change.expected_after_content_sha256))
    return fail("Expected-after content SHA-256 must contain 64 hexadecimal characters");
  if (change.restore_contents && !parent_exists(target.path)) return fail(kParentMissing);
  Inspected inspected = inspect(target.path);
  switch (inspected.kind) {
    case Inspection::not_found:
      if (change.expected_after_exists)
        return fail("Checkpoint restore conflict: expected current file to exist: " + target.display);
      return PreflightState{};
    case Inspection::failed: return fail("Unable to inspect restore target: " + inspected.error);
    case Inspection::not_file: return fail("Checkpoint restore target is not a file");
    case Inspection::found_file: break;
  }
  if (!change.expected_after_exists)
    return fail("Checkpoint restore conflict: expected current file to be absent: " + target.display);
  MIREL_TRY_ASSIGN(DecodedText decoded, read_text_file_decoded(target.path));
  if (!change.expected_after_content_sha256)
    return fail("Checkpoint restore requires an expected-after content fingerprint");
  if (!equals_ignore_ascii_case(content_sha256_hex(decoded.text), *change.expected_after_content_sha256))
    return fail("Checkpoint restore conflict: file contents changed after the Agent write: " + target.display);
  if (change.expected_after_encoding && *change.expected_after_encoding != decoded.encoding)
    return fail("Checkpoint restore conflict: file encoding changed after the Agent write: " + target.display);
  return PreflightState{std::move(decoded.text), std::string(decoded.encoding)};
}

// `touched` tells whether the file changed before a failure: writes are atomic and a failed
// removal removes nothing, so a failed write or delete leaves the file as the preflight saw it.
Result<AiRestoreModifiedFileResult> apply_change(const AiRestoreModifiedFileChange& change, const Target& target,
                                                 bool& touched) {
  touched = false;
  if (!change.restore_contents) {
    Inspected inspected = inspect(target.path);
    if (inspected.kind == Inspection::failed) return fail("Unable to inspect restore delete target: " + inspected.error);
    if (inspected.kind == Inspection::not_file) return fail("Restore delete target is not a file");
    if (inspected.kind == Inspection::found_file) {
      TrackedFileWrite handle = track_file_write(target.path);
      if (::unlink(target.path.c_str()) != 0)
        return fail("Unable to delete restored file: " + platform::last_system_error_text());
      release_tracked_file_write(std::move(handle));
      touched = true;
    }
    return AiRestoreModifiedFileResult{target.display, std::nullopt, std::nullopt, 0, 0, true};
  }
  if (!parent_exists(target.path)) return fail(kParentMissing);
  MIREL_TRY(encode_text_for_save(target.path, *change.restore_contents,
                                 change.restore_encoding.value_or(kEncodingUtf8)));
  touched = true;
  MIREL_TRY_ASSIGN(DecodedText decoded, read_text_file_decoded(target.path));
  struct stat info {};
  if (::stat(target.path.c_str(), &info) != 0)
    return fail("Unable to inspect restored file: " + platform::last_system_error_text());
  return AiRestoreModifiedFileResult{target.display, std::move(decoded.text), std::string(decoded.encoding),
                                     static_cast<std::uint64_t>(info.st_size), file_modified_ms(info), false};
}

// Puts one file back to its preflight state; the error text when that failed.
std::optional<std::string> roll_back(const Target& target, const PreflightState& state) {
  if (state.text) {
    Status saved = encode_text_for_save(target.path, *state.text, *state.encoding);
    if (!saved) return saved.error().message;
    return std::nullopt;
  }
  Inspected inspected = inspect(target.path);
  if (inspected.kind == Inspection::not_found) return std::nullopt;
  if (inspected.kind == Inspection::failed) return "Unable to inspect rollback target: " + inspected.error;
  if (inspected.kind == Inspection::not_file) return std::string("Rollback target is not a file");
  TrackedFileWrite handle = track_file_write(target.path);
  if (::unlink(target.path.c_str()) != 0)
    return "Unable to remove rollback target: " + platform::last_system_error_text();
  release_tracked_file_write(std::move(handle));
  return std::nullopt;
}

}  // namespace

Result<AiRestoreModifiedFilesResult> restore_modified_files(const AiRestoreModifiedFilesRequest& request) {
  std::vector<Target> targets;
  std::vector<PreflightState> states;
  std::set<std::string> seen;
  for (const AiRestoreModifiedFileChange& change : request.files) {
    const std::string trimmed(trim_unicode_whitespace(change.path));
    if (trimmed.empty()) return fail("Restore path cannot be empty");
    MIREL_TRY_ASSIGN(Target target, resolve_target(trimmed, request.workspace_path));
    MIREL_TRY_ASSIGN(PreflightState state, preflight(change, target));
    if (!seen.insert(target.key).second) return fail("Checkpoint restore contains the same target path more than once");
    targets.push_back(std::move(target));
    states.push_back(std::move(state));
  }

  AiRestoreModifiedFilesResult result;
  for (std::size_t i = 0; i < request.files.size(); ++i) {
    bool touched = false;
    auto applied = apply_change(request.files[i], targets[i], touched);
    if (applied.ok()) {
      result.files.push_back(std::move(*applied));
      continue;
    }
    std::vector<std::string> rollback_errors;
    for (std::size_t j = touched ? i + 1 : i; j-- > 0;) {
      if (auto error = roll_back(targets[j], states[j])) rollback_errors.push_back(std::move(*error));
    }
    const std::string& failure = applied.error().message;
    if (rollback_errors.empty())
      return fail("Checkpoint restore failed and already-applied files were restored to their preflight state: " +
                  failure);
    std::string joined;
    for (const std::string& error : rollback_errors) joined += (joined.empty() ? "" : "; ") + error;
    return fail("Checkpoint restore failed: " + failure + "; additionally failed to restore preflight state: " + joined);
  }
  return result;
}

}  // namespace mirel::agent
