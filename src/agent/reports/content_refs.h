#pragma once
// A report's references to registered content: checked at validation (the accepted snapshot of
// ids and metadata goes into the report tool result) and resolved again when the report is
// written, where the fresh selection must equal that snapshot.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/reports/content_records.h"
#include "agent/reports/content_registration.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent {

inline constexpr std::size_t kMaxSelectedContentBytes = 2'097'152;

struct SelectedReportContent {
  ContentAssetMetadata asset;
  std::string tool_call_id;
  std::string tool_name;
  std::string plugin_id;
  std::vector<ContentBlock> blocks;
};

// The JSON form in the accepted snapshot: ids and metadata, no block bodies.
json::Value selected_content_json(const SelectedReportContent& selected);

Status check_content_ref_list(const std::vector<ContentRef>& refs);

Result<std::vector<SelectedReportContent>> select_report_content_blocks(const std::filesystem::path& profile,
                                                                        const std::filesystem::path& workspace,
                                                                        std::string_view session_id,
                                                                        const std::vector<ContentRef>& refs);

// The accepted snapshot (an array, empty without `contentRefs`) of a report tool input.
Result<json::Value> validate_report_content_refs(const std::filesystem::path& workspace, std::string_view session_id,
                                                 const json::Value& input,
                                                 const ProfileFolderResolver& profile_folder);

// One HTML fragment per selected block, after checking the selection against `snapshot`.
Result<std::string> verified_report_content_html(const std::filesystem::path& workspace, std::string_view session_id,
                                                 const std::vector<ContentRef>& refs,
                                                 const std::optional<json::Value>& snapshot,
                                                 const ProfileFolderResolver& profile_folder);

}  // namespace mirel::agent
