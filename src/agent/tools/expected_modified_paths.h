#pragma once
// The files a `run_command` call declares it will change (`expectedModifiedPaths`): validated before
// anything runs (exact file paths only; absolute ones only with external full access), fingerprinted
// before and after the run, and the changes of the text files reported to the turn's recorder.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/patch/turn_change_tracker.h"
#include "agent/tools/tool_context.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

struct ExpectedModifiedPath {
  std::filesystem::path path;
  std::string display;
  bool external = false;
};

Result<std::vector<ExpectedModifiedPath>> check_expected_modified_paths(const WorkspaceToolContext& context,
                                                                        const json::Value& arguments);

struct FileFingerprint {
  enum class Kind { absent, text, non_text, not_a_file };
  Kind kind = Kind::absent;
  std::string text;
  std::string encoding;
};
FileFingerprint read_file_fingerprint(const std::filesystem::path& path);

// The entries fingerprinted before the run: tracked (absent or text) and untracked (non-text).
struct ExpectedPathSnapshot {
  std::vector<std::pair<ExpectedModifiedPath, FileFingerprint>> tracked;
  std::vector<ExpectedModifiedPath> untracked;
};
Result<ExpectedPathSnapshot> snapshot_expected_modified_paths(const std::vector<ExpectedModifiedPath>& paths);
// The untracked entries as the result lists them.
json::Value untracked_expected_paths_json(const std::vector<ExpectedModifiedPath>& untracked);
// Reports every tracked file whose text the run created, changed or removed; `changed` hears of
// each such file first, with its state after the run.
using ExpectedPathChanged = std::function<void(const ExpectedModifiedPath&, const FileFingerprint& after)>;
void report_expected_path_changes(const ExpectedPathSnapshot& snapshot, ModifiedFileRecorder& recorder,
                                  const ExpectedPathChanged& changed = {});

}  // namespace mirel::agent::tools
