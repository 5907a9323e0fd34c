#pragma once
// What one agent turn changed on disk. Every writing tool reports each file it changed; the
// tracker keeps the first content it saw of each path as that path's baseline and one change
// record with a bounded unified diff against it, so the user sees the turn's net changes and can
// restore them. At most 204,800 bytes of diff per file and 1 MiB per turn are kept.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/modified_file.h"

namespace mirel::agent {

using FileChangeRecord = AiModifiedFile;

inline constexpr std::uint64_t kTurnDiffByteLimit = 1048576;
inline constexpr std::uint64_t kFileDiffByteLimit = 204800;

// What the writing tools call after each successful write: the display path, the text and
// encoding before (absent for a created file), after (absent for a deleted file), and whether the
// file lies outside the workspace.
class ModifiedFileRecorder {
 public:
  virtual ~ModifiedFileRecorder() = default;
  virtual void record_file_change(std::string_view path, const std::optional<std::string>& before,
                                  const std::optional<std::string>& before_encoding,
                                  const std::optional<std::string>& after,
                                  const std::optional<std::string>& after_encoding, bool external) = 0;
};

// One turn's tracker; lent to one writing tool call at a time, so it has no lock.
class TurnChangeTracker final : public ModifiedFileRecorder {
 public:
  void record_file_change(std::string_view path, const std::optional<std::string>& before,
                          const std::optional<std::string>& before_encoding, const std::optional<std::string>& after,
                          const std::optional<std::string>& after_encoding, bool external) override;

  // Reported changes whose content differed; saturates.
  std::uint64_t change_count() const { return change_count_; }
  std::uint64_t diff_bytes_used() const { return diff_bytes_used_; }
  const std::map<std::string, FileChangeRecord>& changes() const { return changes_; }

  // Workbooks that an edit of this turn must not lose (normalised path texts).
  void add_protected_source(std::string path) { protected_sources_.insert(std::move(path)); }
  const std::set<std::string>& protected_sources() const { return protected_sources_; }

  // The change records sorted by path (byte order); the tracker is left empty.
  std::vector<FileChangeRecord> finish() &&;

 private:
  struct Baseline {
    std::optional<std::string> content;
    std::optional<std::string> encoding;
  };
  void drop_record(const std::string& path);

  std::map<std::string, Baseline> baselines_;
  std::map<std::string, FileChangeRecord> changes_;
  std::set<std::string> protected_sources_;
  std::uint64_t diff_bytes_used_ = 0;
  std::uint64_t change_count_ = 0;
};

inline TurnChangeTracker new_turn_change_tracker() { return {}; }
inline std::vector<FileChangeRecord> finish_turn_change_tracker(TurnChangeTracker tracker) {
  return std::move(tracker).finish();
}

}  // namespace mirel::agent
