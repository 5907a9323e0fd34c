#pragma once
// Structured report content that tools hand over: the document with its blocks, the record kept
// in a content asset file, the reference a report cites blocks by, and the one error form of
// every content asset operation ("REPORT_CONTENT_{CODE}: {fixed message}").

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/records/content_asset_metadata.h"
#include "base/result.h"
#include "core/json/record.h"
#include "core/json/value.h"

namespace mirel::agent {

inline constexpr std::string_view kContentDocumentFormat = "mirel-ai-report-content-native";
inline constexpr std::size_t kMaxContentDocumentBytes = 262'144;

struct ContentParagraph {
  std::string id;
  std::string heading;
  std::string text;
  friend bool operator==(const ContentParagraph&, const ContentParagraph&) = default;
};
MIREL_RECORD(ContentParagraph, "Paragraph", deny_unknown_fields, field(&ContentParagraph::id, "id", required),
             field(&ContentParagraph::heading, "heading", required),
             field(&ContentParagraph::text, "text", required));

struct ContentBullets {
  std::string id;
  std::string heading;
  std::vector<std::string> items;
  friend bool operator==(const ContentBullets&, const ContentBullets&) = default;
};
MIREL_RECORD(ContentBullets, "Bullets", deny_unknown_fields, field(&ContentBullets::id, "id", required),
             field(&ContentBullets::heading, "heading", required),
             field(&ContentBullets::items, "items", required));

struct ContentTable {
  std::string id;
  std::string heading;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  friend bool operator==(const ContentTable&, const ContentTable&) = default;
};
MIREL_RECORD(ContentTable, "Table", deny_unknown_fields, field(&ContentTable::id, "id", required),
             field(&ContentTable::heading, "heading", required),
             field(&ContentTable::columns, "columns", required), field(&ContentTable::rows, "rows", required));

struct ContentBlock : std::variant<ContentParagraph, ContentBullets, ContentTable> {
  using variant::variant;
  const std::string& id() const;
  const std::string& heading() const;
  std::string_view kind() const;
};
MIREL_UNION(ContentBlock, "ContentBlock", internally_tagged("kind"),
            struct_alternative<ContentParagraph>("paragraph", "Paragraph"),
            struct_alternative<ContentBullets>("bullets", "Bullets"),
            struct_alternative<ContentTable>("table", "Table"));

struct ContentDocument {
  std::string format;
  std::uint32_t version = 0;
  std::string title;
  std::vector<ContentBlock> blocks;
  friend bool operator==(const ContentDocument&, const ContentDocument&) = default;
};
MIREL_RECORD(ContentDocument, "ContentDocument", deny_unknown_fields,
             field(&ContentDocument::format, "format", required),
             field(&ContentDocument::version, "version", required),
             field(&ContentDocument::title, "title", required),
             field(&ContentDocument::blocks, "blocks", required));

struct StoredContent {
  std::uint32_t version = 0;
  std::string workspace_id;
  std::string session_id;
  std::string message_id;
  std::string tool_call_id;
  std::string plugin_id;
  std::string tool_name;
  std::string sha256;
  ContentDocument document;
  friend bool operator==(const StoredContent&, const StoredContent&) = default;
};
MIREL_RECORD(StoredContent, "StoredContent", deny_unknown_fields,
             field(&StoredContent::version, "version", required),
             field(&StoredContent::workspace_id, "workspaceId", required),
             field(&StoredContent::session_id, "sessionId", required),
             field(&StoredContent::message_id, "messageId", required),
             field(&StoredContent::tool_call_id, "toolCallId", required),
             field(&StoredContent::plugin_id, "pluginId", required),
             field(&StoredContent::tool_name, "toolName", required),
             field(&StoredContent::sha256, "sha256", required),
             field(&StoredContent::document, "document", required));

struct ContentRef {
  std::string tool_call_id;
  std::string content_id;
  std::vector<std::string> block_ids;
  friend bool operator==(const ContentRef&, const ContentRef&) = default;
};
MIREL_RECORD(ContentRef, "ContentRef", deny_unknown_fields, field(&ContentRef::tool_call_id, "toolCallId", required),
             field(&ContentRef::content_id, "contentId", required),
             field(&ContentRef::block_ids, "blockIds", required));

// "REPORT_CONTENT_{code}: {message}"; the error's code is "REPORT_CONTENT_{code}".
Error content_error(std::string_view code, std::string_view message);

// The canonical text: compact, keys in declared order, a block's `kind` first. It is the only
// input of the document hash and of the content id.
std::string serialize_report_content_document(const ContentDocument& document);
std::string serialize_content_block(const ContentBlock& block);
std::string serialize_stored_content(const StoredContent& stored);

// Checks the document's values (format, sizes, ids, texts); the first failure is returned.
Status validate_content_document(const ContentDocument& document);

// A JSON value to a validated document: too large, unreadable and invalid documents refused.
Result<ContentDocument> parse_report_content_document(const json::Value& value);

ContentBlockMetadata content_block_metadata(const ContentBlock& block);
ContentAssetMetadata build_content_asset_metadata(const StoredContent& stored, std::string_view content_id);

// Block ids and the content ids' hash part share these forms.
bool is_content_block_id(std::string_view id);
bool is_content_id(std::string_view id);

}  // namespace mirel::agent
