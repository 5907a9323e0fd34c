#include "agent/patch/turn_change_tracker.h"

#include <algorithm>
#include <limits>

#include "agent/patch/diff_text.h"
#include "base/utf.h"

namespace mirel::agent {
namespace {

constexpr char kTruncatedTail[] = "\n... diff truncated ...\n";
constexpr char kOmitted[] = "Diff omitted because this turn exceeded the maximum diff size.\n";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

void TurnChangeTracker::drop_record(const std::string& path) {
  auto it = changes_.find(path);
  if (it == changes_.end()) return;
  const std::uint64_t length = it->second.unified_diff.size();
  diff_bytes_used_ = diff_bytes_used_ > length ? diff_bytes_used_ - length : 0;
  changes_.erase(it);
}

void TurnChangeTracker::record_file_change(std::string_view path_view, const std::optional<std::string>& before,
                                           const std::optional<std::string>& before_encoding,
                                           const std::optional<std::string>& after,
                                           const std::optional<std::string>& after_encoding, bool external) {
  std::string path(path_view);
  if (before != after) change_count_ = saturating_add(change_count_, 1);
  auto [baseline_it, inserted] = baselines_.try_emplace(path, Baseline{before, before_encoding});
  const Baseline& baseline = baseline_it->second;
  if (baseline.content == after) {
    drop_record(path);
    return;
  }
  AiModifiedFileStatus status = !baseline.content ? AiModifiedFileStatus::added
                                : !after          ? AiModifiedFileStatus::deleted
                                                  : AiModifiedFileStatus::modified;
  std::string diff = unified_file_diff(path, std::nullopt, baseline.content, after);
  drop_record(path);

  const std::uint64_t remaining = diff_bytes_used_ < kTurnDiffByteLimit ? kTurnDiffByteLimit - diff_bytes_used_ : 0;
  const std::uint64_t allowed = std::min<std::uint64_t>({diff.size(), remaining, kFileDiffByteLimit});
  bool truncated = false;
  if (diff.size() > allowed) {
    truncated = true;
    if (diff_bytes_used_ < kTurnDiffByteLimit) {
      diff.resize(floor_char_boundary(diff, static_cast<std::size_t>(allowed)));
      diff += kTruncatedTail;
    } else {
      diff = kOmitted;
    }
  }
  DiffLineCounts counts = count_diff_lines(diff);
  diff_bytes_used_ = saturating_add(diff_bytes_used_, diff.size());

  FileChangeRecord record;
  record.path = path;
  record.name = path_file_name(path);
  record.status = status;
  record.unified_diff = std::move(diff);
  record.additions = counts.additions;
  record.deletions = counts.deletions;
  if (truncated) record.truncated = true;
  if (external) record.external = true;
  record.restore_contents = baseline.content;
  record.restore_encoding = baseline.encoding;
  record.expected_after_exists = after.has_value();
  if (after) record.expected_after_content_sha256 = content_sha256_hex(*after);
  record.expected_after_encoding = after_encoding;
  changes_.insert_or_assign(path, std::move(record));
}

std::vector<FileChangeRecord> TurnChangeTracker::finish() && {
  std::vector<FileChangeRecord> records;
  records.reserve(changes_.size());
  for (auto& [path, record] : changes_) records.push_back(std::move(record));  // std::map: byte order
  *this = TurnChangeTracker();
  return records;
}

}  // namespace mirel::agent
