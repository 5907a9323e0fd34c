#pragma once
// Registration of the structured report content that a plugin or MCP tool returns under
// `structuredContent.reportContent`: the document is taken out of the result (the model never
// reads it inline), stored as a content asset of the session and replaced by host-issued
// `contentAssets` metadata and a `reportContentStatus`, or by a rejection the model can act on.
// Registration never fails the tool call.

#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

struct ContentSourceIdentity {
  std::string session_id;
  std::string message_id;
  std::string tool_call_id;
};

struct ContentProducer {
  std::string plugin_id;
  std::string tool_name;
};

inline constexpr std::string_view kMirroredReportContentText =
    "Report content is processed separately; inspect reportContentStatus and host-issued contentAssets.";

// Gives the profile folder (the agent home), or the text of why it cannot be resolved.
using ProfileFolderResolver = std::function<Result<std::filesystem::path>()>;

// Changes `result` in place as described above; does nothing when it carries no report content.
void extract_report_content(const std::filesystem::path& workspace, const ContentSourceIdentity& source,
                            const ContentProducer& producer, json::Value& result, bool cancelled,
                            const ProfileFolderResolver& profile_folder);

// The same with the program's own profile folder.
void extract_report_content(const std::filesystem::path& workspace, const ContentSourceIdentity& source,
                            const ContentProducer& producer, json::Value& result, bool cancelled);

}  // namespace mirel::agent
