#pragma once
// One file an agent turn changed, with the unified diff of the change and the snapshot a
// checkpoint restore needs to undo it. The turn's change tracker, the applied patch proposal and
// the stream event's `modifiedFiles` all carry this record.

#include <cstdint>
#include <optional>
#include <string>

#include "agent/records/report_facts.h"
#include "core/json/record.h"

namespace mirel::agent {

struct AiModifiedFile {
  std::string path;
  std::string name;
  AiModifiedFileStatus status = AiModifiedFileStatus::modified;
  std::optional<std::string> old_path;
  std::string unified_diff;
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  std::optional<bool> truncated;
  std::optional<bool> external;
  // Absent: the file did not exist before the change; undoing it deletes the file.
  std::optional<std::string> restore_contents;
  std::optional<std::string> restore_encoding;
  std::optional<bool> expected_after_exists;
  std::optional<std::string> expected_after_content_sha256;
  std::optional<std::string> expected_after_encoding;
  friend bool operator==(const AiModifiedFile&, const AiModifiedFile&) = default;
};

MIREL_RECORD(AiModifiedFile, "AiModifiedFile",
             field(&AiModifiedFile::path, "path", required),
             field(&AiModifiedFile::name, "name", required),
             field(&AiModifiedFile::status, "status", required),
             field(&AiModifiedFile::old_path, "oldPath", optional | omit_if_none),
             field(&AiModifiedFile::unified_diff, "unifiedDiff", required),
             field(&AiModifiedFile::additions, "additions", required),
             field(&AiModifiedFile::deletions, "deletions", required),
             field(&AiModifiedFile::truncated, "truncated", optional | omit_if_none),
             field(&AiModifiedFile::external, "external", optional | omit_if_none),
             field(&AiModifiedFile::restore_contents, "restoreContents", optional | omit_if_none),
             field(&AiModifiedFile::restore_encoding, "restoreEncoding", optional | omit_if_none),
             field(&AiModifiedFile::expected_after_exists, "expectedAfterExists", optional | omit_if_none),
             field(&AiModifiedFile::expected_after_content_sha256, "expectedAfterContentSha256",
                   optional | omit_if_none),
             field(&AiModifiedFile::expected_after_encoding, "expectedAfterEncoding", optional | omit_if_none));

}  // namespace mirel::agent
