#include "agent/tools/expected_modified_paths.h"

#include <sys/stat.h>

#include <errno.h>

#include <set>

#include "agent/tools/tool_arguments.h"
#include "agent/tools/tool_paths.h"
#include "base/utf.h"
#include "core/text_encoding/text_decoding.h"

namespace mirel::agent::tools {
namespace fs = std::filesystem;
namespace {

constexpr char kExactPaths[] =
    "run_command expectedModifiedPaths must contain exact file paths without globs, parent traversal, directories, "
    "roots, or alternate data streams";

}  // namespace

Result<std::vector<ExpectedModifiedPath>> check_expected_modified_paths(const WorkspaceToolContext& context,
                                                                        const json::Value& arguments) {
  std::vector<ExpectedModifiedPath> entries;
  const json::Value* value = argument_value(arguments, "expectedModifiedPaths");
  if (value == nullptr) return entries;
  const std::string array_error = argument_must_be("expectedModifiedPaths", "a string array");
  if (!value->is_array()) return fail(array_error);
  for (const auto& item : *value) {
    if (!item.is_string()) return fail(array_error);
  }
  if (value->size() > 64) return fail("run_command expectedModifiedPaths supports at most 64 paths");
  std::set<std::string> seen;
  for (const auto& item : *value) {
    std::string text(trim_unicode_whitespace(item.get_ref<const std::string&>()));
    if (text.empty() || text.find_first_of("*?[]") != std::string::npos) return fail(kExactPaths);
    fs::path path(text);
    for (const auto& component : path) {
      if (component == "..") return fail(kExactPaths);
    }
    ExpectedModifiedPath entry;
    if (path.is_absolute()) {
      if (context.file_access_mode != FileAccessMode::external_full_access) {
        return fail("run_command expectedModifiedPaths absolute external file paths require external full access");
      }
      MIREL_TRY_ASSIGN(ResolvedToolPath resolved, resolve_tool_write_path(context, text, "run_command"));
      entry.path = resolved.path;
      entry.external = resolved.external;
      entry.display = resolved.external ? utf8_lossy(resolved.path.native())
                                        : workspace_display_path(context, resolved.path);
      struct stat info;
      if (::lstat(entry.path.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))) {
        return fail("run_command expectedModifiedPaths target must be a file: " + entry.display);
      }
    } else {
      for (const auto& component : path) {
        if (component == "." || component.empty()) return fail(kExactPaths);
      }
      if (text.starts_with('-') || text.find(':') != std::string::npos || text.find('\\') != std::string::npos) {
        return fail(kExactPaths);
      }
      entry.path = context.workspace_root / text;
      entry.display = text;
    }
    std::string key = utf8_lossy(entry.path.native());
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    if (!seen.insert(key).second) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

FileFingerprint read_file_fingerprint(const fs::path& path) {
  FileFingerprint fingerprint;
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) {
    fingerprint.kind = errno == ENOENT ? FileFingerprint::Kind::absent : FileFingerprint::Kind::not_a_file;
    return fingerprint;
  }
  if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) {
    fingerprint.kind = FileFingerprint::Kind::not_a_file;
    return fingerprint;
  }
  auto decoded = read_text_file_decoded(path);
  if (!decoded.ok()) {
    fingerprint.kind = FileFingerprint::Kind::non_text;
    return fingerprint;
  }
  fingerprint.kind = FileFingerprint::Kind::text;
  fingerprint.text = std::move(decoded->text);
  fingerprint.encoding = decoded->encoding;
  return fingerprint;
}

Result<ExpectedPathSnapshot> snapshot_expected_modified_paths(const std::vector<ExpectedModifiedPath>& paths) {
  ExpectedPathSnapshot snapshot;
  for (const auto& entry : paths) {
    FileFingerprint before = read_file_fingerprint(entry.path);
    switch (before.kind) {
      case FileFingerprint::Kind::not_a_file:
        return fail("run_command expectedModifiedPaths target is not an absent file, text file, or readable non-text "
                    "file: " + entry.display);
      case FileFingerprint::Kind::non_text:
        snapshot.untracked.push_back(entry);
        break;
      default:
        snapshot.tracked.emplace_back(entry, std::move(before));
    }
  }
  return snapshot;
}

json::Value untracked_expected_paths_json(const std::vector<ExpectedModifiedPath>& untracked) {
  json::Value list = json::Value::array();
  for (const auto& entry : untracked) {
    list.push_back({{"path", entry.display},
                    {"external", entry.external},
                    {"reason", "non_text_file_requires_external_diff_tracking"}});
  }
  return list;
}

void report_expected_path_changes(const ExpectedPathSnapshot& snapshot, ModifiedFileRecorder& recorder,
                                  const ExpectedPathChanged& changed) {
  using Kind = FileFingerprint::Kind;
  for (const auto& [entry, before] : snapshot.tracked) {
    FileFingerprint after = read_file_fingerprint(entry.path);
    if (after.kind == Kind::non_text || after.kind == Kind::not_a_file) continue;
    if (before.kind == Kind::absent && after.kind == Kind::absent) continue;
    if (before.kind == Kind::text && after.kind == Kind::text && before.text == after.text) continue;
    const auto text_of = [](const FileFingerprint& f) {
      return f.kind == Kind::text ? std::optional<std::string>(f.text) : std::nullopt;
    };
    const auto encoding_of = [](const FileFingerprint& f) {
      return f.kind == Kind::text ? std::optional<std::string>(f.encoding) : std::nullopt;
    };
    if (changed) changed(entry, after);
    recorder.record_file_change(entry.display, text_of(before), encoding_of(before), text_of(after), encoding_of(after),
                                entry.external);
  }
}

}  // namespace mirel::agent::tools
