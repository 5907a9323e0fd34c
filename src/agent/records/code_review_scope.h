#pragma once
// The batch of a code review that a review turn works on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "core/json/record.h"


namespace mirel::agent {

enum class CodeReviewScopeSource { git_changes, files };

struct CodeReviewScope {
  std::string scope_id;
  CodeReviewScopeSource source = CodeReviewScopeSource::git_changes;
  std::string workspace_path;
  std::optional<std::string> repository_path;
  std::optional<std::string> base_head;
  std::string snapshot;
  std::uint64_t batch_index = 0;
  std::uint64_t batch_count = 0;
  std::uint64_t total_files = 0;
  std::vector<std::string> selected_files;
  std::vector<std::string> batch_files;
  std::vector<std::string> reviewed_files;
  std::vector<std::string> partial_files;
  std::vector<std::string> omitted_files;
  std::uint64_t omitted_count = 0;
  bool next_batch_available = false;
  bool limited = false;
  friend bool operator==(const CodeReviewScope&, const CodeReviewScope&) = default;
};

MIREL_ENUM(CodeReviewScopeSource, "CodeReviewScopeSource",
           variant(CodeReviewScopeSource::git_changes, "git_changes"),
           variant(CodeReviewScopeSource::files, "files"));

MIREL_RECORD(CodeReviewScope, "CodeReviewScope",
             field(&CodeReviewScope::scope_id, "scopeId", required),
             field(&CodeReviewScope::source, "source", required),
             field(&CodeReviewScope::workspace_path, "workspacePath", required),
             field(&CodeReviewScope::repository_path, "repositoryPath", optional),
             field(&CodeReviewScope::base_head, "baseHead", optional),
             field(&CodeReviewScope::snapshot, "snapshot", required),
             field(&CodeReviewScope::batch_index, "batchIndex", required),
             field(&CodeReviewScope::batch_count, "batchCount", required),
             field(&CodeReviewScope::total_files, "totalFiles", required),
             field(&CodeReviewScope::selected_files, "selectedFiles", required),
             field(&CodeReviewScope::batch_files, "batchFiles", required),
             field(&CodeReviewScope::reviewed_files, "reviewedFiles", required),
             field(&CodeReviewScope::partial_files, "partialFiles", required),
             field(&CodeReviewScope::omitted_files, "omittedFiles", required),
             field(&CodeReviewScope::omitted_count, "omittedCount", required),
             field(&CodeReviewScope::next_batch_available, "nextBatchAvailable", required),
             field(&CodeReviewScope::limited, "limited", required));

}  // namespace mirel::agent
