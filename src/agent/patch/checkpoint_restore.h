#pragma once
// Checkpoint restore: undoes the file changes an agent turn recorded. A preflight pass checks
// every file against what the agent left (existence, content fingerprint, encoding) and keeps its
// present state; only when all pass are the files restored, one by one. When one fails, every
// file touched so far is put back to its preflight state, newest first.
//
// Change records carry workspace-relative paths; a relative path is joined to the request's
// `workspacePath` and must stay inside it. Without a workspace it fails like a bare name does.

#include "agent/records/patch_requests.h"
#include "base/result.h"

namespace mirel::agent {

Result<AiRestoreModifiedFilesResult> restore_modified_files(const AiRestoreModifiedFilesRequest& request);

}  // namespace mirel::agent
