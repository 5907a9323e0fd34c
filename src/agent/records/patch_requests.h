#pragma once
// Requests to apply a patch the agent proposed and to restore files an agent turn
// changed. Only their JSON form is checked here; ranges, encodings and digests are
// the receiving command's business.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "core/json/record.h"


namespace mirel::agent {

struct ApplyAiPatchRequest {
  std::string proposal_id;
  std::string session_id;
  std::string message_id;
  std::string path;
  std::size_t range_start = 0;  // UTF-16 code units
  std::size_t range_end = 0;    // exclusive
  std::string expected_text;
  std::string replacement_text;
  friend bool operator==(const ApplyAiPatchRequest&, const ApplyAiPatchRequest&) = default;
};

struct AiRestoreModifiedFileChange {
  std::string path;
  std::optional<std::string> restore_contents;  // absent: the file did not exist before
  std::optional<std::string> restore_encoding;
  bool expected_after_exists = false;
  std::optional<std::string> expected_after_content_sha256;
  std::optional<std::string> expected_after_encoding;
  friend bool operator==(const AiRestoreModifiedFileChange&,
                         const AiRestoreModifiedFileChange&) = default;
};

struct AiRestoreModifiedFilesRequest {
  std::vector<AiRestoreModifiedFileChange> files;
  friend bool operator==(const AiRestoreModifiedFilesRequest&,
                         const AiRestoreModifiedFilesRequest&) = default;
};

MIREL_RECORD(ApplyAiPatchRequest, "ApplyAiPatchRequest",
             field(&ApplyAiPatchRequest::proposal_id, "proposalId", required),
             field(&ApplyAiPatchRequest::session_id, "sessionId", required),
             field(&ApplyAiPatchRequest::message_id, "messageId", required),
             field(&ApplyAiPatchRequest::path, "path", required),
             field(&ApplyAiPatchRequest::range_start, "rangeStart", required | machine_word),
             field(&ApplyAiPatchRequest::range_end, "rangeEnd", required | machine_word),
             field(&ApplyAiPatchRequest::expected_text, "expectedText", required),
             field(&ApplyAiPatchRequest::replacement_text, "replacementText", required));

MIREL_RECORD(AiRestoreModifiedFileChange, "AiRestoreModifiedFileChange",
             field(&AiRestoreModifiedFileChange::path, "path", required),
             field(&AiRestoreModifiedFileChange::restore_contents, "restoreContents", optional),
             field(&AiRestoreModifiedFileChange::restore_encoding, "restoreEncoding", optional),
             field(&AiRestoreModifiedFileChange::expected_after_exists, "expectedAfterExists", required),
             field(&AiRestoreModifiedFileChange::expected_after_content_sha256,
                   "expectedAfterContentSha256", optional),
             field(&AiRestoreModifiedFileChange::expected_after_encoding, "expectedAfterEncoding", optional));

MIREL_RECORD(AiRestoreModifiedFilesRequest, "AiRestoreModifiedFilesRequest",
             field(&AiRestoreModifiedFilesRequest::files, "files", required));

}  // namespace mirel::agent
