#pragma once
// Answers of applying an agent's patch and of restoring the files an agent turn changed. Written
// only, and only after the body succeeded for every file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/records/report_facts.h"
#include "core/json/record.h"

namespace mirel::commands {

struct ApplyAiPatchResult {
  std::string proposal_id;
  std::string path;
  std::string contents;  // the whole file after the patch
  std::string encoding;  // "utf-8", "utf-8-bom" or "gbk"
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;  // since 1970-01-01 UTC; 0 for an earlier time
  agent::AiConversationReportModifiedFile modified_file;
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
struct AiRestoredFile {
  std::string path;
  std::optional<std::string> contents;
  std::optional<std::string> encoding;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  bool deleted = false;
};
MIREL_RECORD(AiRestoredFile, "AiRestoredFile",
             field(&AiRestoredFile::path, "path", required),
             field(&AiRestoredFile::contents, "contents", optional),
             field(&AiRestoredFile::encoding, "encoding", optional),
             field(&AiRestoredFile::size, "size", required),
             field(&AiRestoredFile::modified_ms, "modifiedMs", required),
             field(&AiRestoredFile::deleted, "deleted", required));

struct AiRestoreModifiedFilesResult {
  std::vector<AiRestoredFile> files;  // in the order of the request
};
MIREL_RECORD(AiRestoreModifiedFilesResult, "AiRestoreModifiedFilesResult",
             field(&AiRestoreModifiedFilesResult::files, "files", required));

}  // namespace mirel::commands
