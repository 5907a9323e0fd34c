#pragma once
// Requests and answers of applying a patch the agent proposed and of restoring files an agent
// turn changed. Only their JSON form is checked here; ranges, encodings and digests are the
// receiving command's business.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "agent/records/modified_file.h"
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
  // The workspace the records' relative paths belong to; relative paths must stay inside it.
  std::optional<std::string> workspace_path;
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
             field(&AiRestoreModifiedFilesRequest::files, "files", required),
             field(&AiRestoreModifiedFilesRequest::workspace_path, "workspacePath", optional | omit_if_none));

// A proposed edit of the user's current file: the range (UTF-16 code units) and the text it
// held when the proposal was made, and what replaces it.
struct AiPatchProposal {
  std::string id;
  std::string session_id;
  std::string message_id;
  std::string path;
  std::string diff;
  std::uint64_t range_start = 0;
  std::uint64_t range_end = 0;
  std::string expected_text;
  std::string replacement_text;
  friend bool operator==(const AiPatchProposal&, const AiPatchProposal&) = default;
};
MIREL_RECORD(AiPatchProposal, "AiPatchProposal",
             field(&AiPatchProposal::id, "id", required),
             field(&AiPatchProposal::session_id, "sessionId", required),
             field(&AiPatchProposal::message_id, "messageId", required),
             field(&AiPatchProposal::path, "path", required),
             field(&AiPatchProposal::diff, "diff", required),
             field(&AiPatchProposal::range_start, "rangeStart", required),
             field(&AiPatchProposal::range_end, "rangeEnd", required),
             field(&AiPatchProposal::expected_text, "expectedText", required),
             field(&AiPatchProposal::replacement_text, "replacementText", required));

struct ApplyAiPatchResult {
  std::string proposal_id;
  std::string path;
  std::string contents;  // the whole file after the patch
  std::string encoding;  // "utf-8", "utf-8-bom" or "gbk"
  std::uint64_t size = 0;
  unsigned __int128 modified_ms = 0;  // since 1970-01-01 UTC; 0 for an earlier time
  AiModifiedFile modified_file;
};
MIREL_RECORD(ApplyAiPatchResult, "ApplyAiPatchResult",
             field(&ApplyAiPatchResult::proposal_id, "proposalId", required),
             field(&ApplyAiPatchResult::path, "path", required),
             field(&ApplyAiPatchResult::contents, "contents", required),
             field(&ApplyAiPatchResult::encoding, "encoding", required),
             field(&ApplyAiPatchResult::size, "size", required),
             field(&ApplyAiPatchResult::modified_ms, "modifiedMs", required),
             field(&ApplyAiPatchResult::modified_file, "modifiedFile", required));

// A removed file has no contents and no encoding, size 0 and modifiedMs 0.
struct AiRestoreModifiedFileResult {
  std::string path;
  std::optional<std::string> contents;
  std::optional<std::string> encoding;
  std::uint64_t size = 0;
  unsigned __int128 modified_ms = 0;
  bool deleted = false;
};
MIREL_RECORD(AiRestoreModifiedFileResult, "AiRestoreModifiedFileResult",
             field(&AiRestoreModifiedFileResult::path, "path", required),
             field(&AiRestoreModifiedFileResult::contents, "contents", optional),
             field(&AiRestoreModifiedFileResult::encoding, "encoding", optional),
             field(&AiRestoreModifiedFileResult::size, "size", required),
             field(&AiRestoreModifiedFileResult::modified_ms, "modifiedMs", required),
             field(&AiRestoreModifiedFileResult::deleted, "deleted", required));

struct AiRestoreModifiedFilesResult {
  std::vector<AiRestoreModifiedFileResult> files;  // in the order of the request
};
MIREL_RECORD(AiRestoreModifiedFilesResult, "AiRestoreModifiedFilesResult",
             field(&AiRestoreModifiedFilesResult::files, "files", required));

}  // namespace mirel::agent
