#pragma once
// What the agent did while producing one assistant message: files changed, tool
// results with their images and content assets, subagents that ran.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.h"

#include "agent/records/content_asset_metadata.h"
#include "core/json/record.h"


namespace mirel::agent {

enum class AiModifiedFileStatus { added, modified, deleted, renamed };

struct AiConversationReportModifiedFile {
  std::string path;
  AiModifiedFileStatus status = AiModifiedFileStatus::modified;
  std::size_t additions = 0;
  std::size_t deletions = 0;
  friend bool operator==(const AiConversationReportModifiedFile&,
                         const AiConversationReportModifiedFile&) = default;
};

struct AiConversationReportSubagent {
  std::string name;
  std::optional<std::string> role;
  bool ok = false;
  friend bool operator==(const AiConversationReportSubagent&,
                         const AiConversationReportSubagent&) = default;
};

struct AiConversationReportImageAsset {
  std::optional<mirel::json::Value> evidence;  // the ImageEvidence JSON form, never examined here
  std::string image_id;
  std::string name;
  std::string mime_type;
  friend bool operator==(const AiConversationReportImageAsset&,
                         const AiConversationReportImageAsset&) = default;
};

struct AiConversationReportToolResult {
  std::string name;
  std::optional<std::string> plugin_name;
  std::optional<std::string> tool_call_id;
  bool ok = false;
  std::string detail;
  std::vector<AiConversationReportImageAsset> image_assets;
  std::vector<ContentAssetMetadata> content_assets;
  friend bool operator==(const AiConversationReportToolResult&,
                         const AiConversationReportToolResult&) = default;
};

struct AiConversationReportFacts {
  std::string source_message_id;
  std::vector<AiConversationReportModifiedFile> modified_files;
  std::vector<AiConversationReportToolResult> tool_results;
  std::vector<AiConversationReportSubagent> subagents;
  friend bool operator==(const AiConversationReportFacts&, const AiConversationReportFacts&) = default;
};

// Checks an image evidence value; gives its normal JSON form when it is a valid
// ImageEvidence record, nothing otherwise.
using ImageEvidenceValidator = std::function<std::optional<mirel::json::Value>(const mirel::json::Value&)>;

// Reads one element of a tool result's image asset array leniently: nothing when the
// element is not an object or lacks one of the three texts; an evidence that the
// validator refuses leaves the asset without evidence.
std::optional<AiConversationReportImageAsset> read_report_image_asset(
    const mirel::json::Value& element, const ImageEvidenceValidator& validate_evidence);

// The image assets of one tool result record: its `result` object's `imageAssets`
// (the record's own when it has no `result`), each element read as above, the ones
// that read kept in order; empty when `imageAssets` is missing or not an array.
std::vector<AiConversationReportImageAsset> read_report_image_assets(
    const mirel::json::Value& tool_result, const ImageEvidenceValidator& validate_evidence);

MIREL_ENUM(AiModifiedFileStatus, "AiModifiedFileStatus",
           variant(AiModifiedFileStatus::added, "added"),
           variant(AiModifiedFileStatus::modified, "modified"),
           variant(AiModifiedFileStatus::deleted, "deleted"),
           variant(AiModifiedFileStatus::renamed, "renamed"));

MIREL_RECORD(AiConversationReportModifiedFile, "AiConversationReportModifiedFile",
             field(&AiConversationReportModifiedFile::path, "path", required),
             field(&AiConversationReportModifiedFile::status, "status", required),
             field(&AiConversationReportModifiedFile::additions, "additions", required | machine_word),
             field(&AiConversationReportModifiedFile::deletions, "deletions", required | machine_word));

MIREL_RECORD(AiConversationReportSubagent, "AiConversationReportSubagent",
             field(&AiConversationReportSubagent::name, "name", required),
             field(&AiConversationReportSubagent::role, "role", optional | with_default),
             field(&AiConversationReportSubagent::ok, "ok", required));

MIREL_RECORD(AiConversationReportImageAsset, "AiConversationReportImageAsset",
             field(&AiConversationReportImageAsset::evidence, "evidence", optional | with_default),
             field(&AiConversationReportImageAsset::image_id, "imageId", required),
             field(&AiConversationReportImageAsset::name, "name", required),
             field(&AiConversationReportImageAsset::mime_type, "mimeType", required));

MIREL_RECORD(AiConversationReportToolResult, "AiConversationReportToolResult",
             field(&AiConversationReportToolResult::name, "name", required),
             field(&AiConversationReportToolResult::plugin_name, "pluginName", optional | with_default),
             field(&AiConversationReportToolResult::tool_call_id, "toolCallId", optional | with_default),
             field(&AiConversationReportToolResult::ok, "ok", required),
             field(&AiConversationReportToolResult::detail, "detail", with_default),
             field(&AiConversationReportToolResult::image_assets, "imageAssets", with_default),
             field(&AiConversationReportToolResult::content_assets, "contentAssets", with_default));

MIREL_RECORD(AiConversationReportFacts, "AiConversationReportFacts",
             field(&AiConversationReportFacts::source_message_id, "sourceMessageId", required),
             field(&AiConversationReportFacts::modified_files, "modifiedFiles", with_default),
             field(&AiConversationReportFacts::tool_results, "toolResults", with_default),
             field(&AiConversationReportFacts::subagents, "subagents", with_default));

}  // namespace mirel::agent
