#include "agent/reports/content_records.h"

#include <algorithm>

#include "base/sha256.h"
#include "base/utf.h"
#include "core/json/writer.h"

namespace mirel::agent {

namespace {

constexpr std::string_view kInvalidText = "text is empty, oversized, or contains control characters";

// Texts of a document: non-blank unless `allow_empty`, at most `limit` characters, no control
// characters other than tab and line feed (C0, DEL and C1). Strings read from JSON are UTF-8.
bool passes_text_rule(std::string_view text, std::size_t limit, bool allow_empty = false) {
  if (!allow_empty && trim_unicode_whitespace(text).empty()) return false;
  if (!is_valid_utf8(text) || count_scalars(text) > limit) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) return false;
    // U+0080..U+009F are C2 80..C2 9F.
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9F) return false;
  }
  return true;
}

Error invalid(std::string_view message) { return content_error("INVALID", message); }

}  // namespace

const std::string& ContentBlock::id() const {
  return std::visit([](const auto& block) -> const std::string& { return block.id; }, *this);
}
const std::string& ContentBlock::heading() const {
  return std::visit([](const auto& block) -> const std::string& { return block.heading; }, *this);
}
std::string_view ContentBlock::kind() const {
  switch (index()) {
    case 0: return "paragraph";
    case 1: return "bullets";
    default: return "table";
  }
}

Error content_error(std::string_view code, std::string_view message) {
  std::string full_code = "REPORT_CONTENT_" + std::string(code);
  return Error(full_code, full_code + ": " + std::string(message));
}

std::string serialize_report_content_document(const ContentDocument& document) {
  return json::encode_compact(document);
}
std::string serialize_content_block(const ContentBlock& block) { return json::encode_compact(block); }
std::string serialize_stored_content(const StoredContent& stored) { return json::encode_compact(stored); }

bool is_content_block_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_content_id(std::string_view id) {
  constexpr std::string_view prefix = "content-";
  if (id.size() != prefix.size() + 64 || !id.starts_with(prefix)) return false;
  for (char c : id.substr(prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Status validate_content_document(const ContentDocument& document) {
  if (document.format != kContentDocumentFormat || document.version != 1) {
    return content_error("VERSION_UNSUPPORTED", "expected mirel-ai-report-content-native version 1");
  }
  if (!passes_text_rule(document.title, 160)) return invalid(kInvalidText);
  if (document.blocks.empty() || document.blocks.size() > 24) return invalid("document requires 1..24 blocks");
  std::vector<std::string_view> seen;
  for (const ContentBlock& block : document.blocks) {
    if (!is_content_block_id(block.id()) || std::find(seen.begin(), seen.end(), block.id()) != seen.end()) {
      return invalid("block IDs must be unique ASCII identifiers of 1..64 bytes");
    }
    seen.push_back(block.id());
    if (!passes_text_rule(block.heading(), 160)) return invalid(kInvalidText);
    if (const auto* table = std::get_if<ContentTable>(&block)) {
      if (table->columns.empty() || table->columns.size() > 16 || table->rows.size() > 200) {
        return invalid("table permits 1..16 columns and 0..200 rows");
      }
      for (const auto& column : table->columns) {
        if (!passes_text_rule(column, 160)) return invalid(kInvalidText);
      }
      for (const auto& row : table->rows) {
        if (row.size() != table->columns.size()) return invalid("each row must have exactly the column count");
        for (const auto& cell : row) {
          if (!passes_text_rule(cell, 2000, true)) return invalid(kInvalidText);
        }
      }
    } else if (const auto* paragraph = std::get_if<ContentParagraph>(&block)) {
      if (!passes_text_rule(paragraph->text, 8000)) return invalid(kInvalidText);
    } else if (const auto* bullets = std::get_if<ContentBullets>(&block)) {
      if (bullets->items.empty() || bullets->items.size() > 48) return invalid("bullets require 1..48 items");
      for (const auto& item : bullets->items) {
        if (!passes_text_rule(item, 2000)) return invalid(kInvalidText);
      }
    }
  }
  if (serialize_report_content_document(document).size() > kMaxContentDocumentBytes) {
    return content_error("TOO_LARGE", "document exceeds 256 KiB");
  }
  return {};
}

Result<ContentDocument> parse_report_content_document(const json::Value& value) {
  std::string text;
  try {
    text = json::write_compact(value);
  } catch (const std::exception&) {
    return invalid("invalid JSON");
  }
  if (text.size() > kMaxContentDocumentBytes) return content_error("TOO_LARGE", "document exceeds 256 KiB");
  auto document = json::decode_text<ContentDocument>(text);
  if (!document) return invalid("document does not match the native v1 contract");
  MIREL_TRY(validate_content_document(*document));
  return std::move(*document);
}

ContentBlockMetadata content_block_metadata(const ContentBlock& block) {
  return ContentBlockMetadata{block.id(), std::string(block.kind()), block.heading()};
}

ContentAssetMetadata build_content_asset_metadata(const StoredContent& stored, std::string_view content_id) {
  ContentAssetMetadata metadata;
  metadata.content_id = std::string(content_id);
  metadata.format = std::string(kContentDocumentFormat);
  metadata.version = 1;
  metadata.sha256 = stored.sha256;
  metadata.title = stored.document.title;
  for (const ContentBlock& block : stored.document.blocks) metadata.blocks.push_back(content_block_metadata(block));
  return metadata;
}

}  // namespace mirel::agent
