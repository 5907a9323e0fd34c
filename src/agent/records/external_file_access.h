#pragma once
// The request a tool hands back when it needs the user's permission: an external file access,
// a change in strict approval mode, a command, a host action or a window capture.

#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace mirel::agent {

struct AiExternalFileAccessRequest {
  std::string path;       // the target shown to the user: a path or a description of the action
  std::string operation;  // "read", "replace", "write", "hostAction", "runCommand", "captureWindow", "mcpCall", …
  std::string reason;
  std::optional<std::string> scope;  // "workspace", "external", "plugin", "mcp"
  std::optional<std::string> approval_key;
  std::optional<std::vector<std::string>> paths;
  friend bool operator==(const AiExternalFileAccessRequest&, const AiExternalFileAccessRequest&) = default;
};
// Written compactly in this order with absent members left out; approval keys are compared with
// stored copies of this text, so the order is part of the contract.
MIREL_RECORD(AiExternalFileAccessRequest, "AiExternalFileAccessRequest",
             field(&AiExternalFileAccessRequest::path, "path", required),
             field(&AiExternalFileAccessRequest::operation, "operation", required),
             field(&AiExternalFileAccessRequest::reason, "reason", required),
             field(&AiExternalFileAccessRequest::scope, "scope", optional | omit_if_none),
             field(&AiExternalFileAccessRequest::approval_key, "approvalKey", optional | omit_if_none),
             field(&AiExternalFileAccessRequest::paths, "paths", optional | omit_if_none));

}  // namespace mirel::agent
