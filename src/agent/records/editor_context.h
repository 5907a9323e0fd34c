#pragma once
// What the user's editor showed when a chat message was sent: the current file, the
// selection, the open tabs, the search hits on screen and the attached references.
// Built by the web UI; only read here.

#include <cstdint>
#include <optional>
#include <string>
#include "core/json/record.h"


namespace mirel::agent {

struct AiFileContext {
  std::string path;
  std::string name;
  std::string language_name;
  std::size_t content_length = 0;  // UTF-16 code units
  bool dirty = false;
  bool readonly = false;
  friend bool operator==(const AiFileContext&, const AiFileContext&) = default;
};

struct AiSelectionContext {
  std::string path;
  std::string text;
  std::size_t start_offset = 0;
  std::size_t end_offset = 0;
  std::size_t start_line = 0;
  std::size_t start_column = 0;
  std::size_t end_line = 0;
  std::size_t end_column = 0;
  bool truncated = false;
  std::size_t original_length = 0;
  friend bool operator==(const AiSelectionContext&, const AiSelectionContext&) = default;
};

struct AiOpenTabContext {
  std::string path;
  std::string name;
  std::string language_name;
  bool dirty = false;
  friend bool operator==(const AiOpenTabContext&, const AiOpenTabContext&) = default;
};

struct AiSearchResultContext {
  std::string path;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string preview;
  friend bool operator==(const AiSearchResultContext&, const AiSearchResultContext&) = default;
};

struct AiContextReference {
  std::string kind;  // "file", "directory", "selection", "static_review" or anything else
  std::string label;
  std::string path;
  std::optional<std::string> text;
  std::optional<std::string> language_name;
  std::optional<std::size_t> start_line;
  std::optional<std::size_t> start_column;
  std::optional<std::size_t> end_line;
  std::optional<std::size_t> end_column;
  std::optional<bool> truncated;
  std::optional<std::size_t> original_length;
  friend bool operator==(const AiContextReference&, const AiContextReference&) = default;
};

MIREL_RECORD(AiFileContext, "AiFileContext",
             field(&AiFileContext::path, "path", required),
             field(&AiFileContext::name, "name", required),
             field(&AiFileContext::language_name, "languageName", required),
             field(&AiFileContext::content_length, "contentLength", required | machine_word),
             field(&AiFileContext::dirty, "dirty", required),
             field(&AiFileContext::readonly, "readonly", required));

MIREL_RECORD(AiSelectionContext, "AiSelectionContext",
             field(&AiSelectionContext::path, "path", required),
             field(&AiSelectionContext::text, "text", required),
             field(&AiSelectionContext::start_offset, "startOffset", required | machine_word),
             field(&AiSelectionContext::end_offset, "endOffset", required | machine_word),
             field(&AiSelectionContext::start_line, "startLine", required | machine_word),
             field(&AiSelectionContext::start_column, "startColumn", required | machine_word),
             field(&AiSelectionContext::end_line, "endLine", required | machine_word),
             field(&AiSelectionContext::end_column, "endColumn", required | machine_word),
             field(&AiSelectionContext::truncated, "truncated", required),
             field(&AiSelectionContext::original_length, "originalLength", required | machine_word));

MIREL_RECORD(AiOpenTabContext, "AiOpenTabContext",
             field(&AiOpenTabContext::path, "path", required),
             field(&AiOpenTabContext::name, "name", required),
             field(&AiOpenTabContext::language_name, "languageName", required),
             field(&AiOpenTabContext::dirty, "dirty", required));

MIREL_RECORD(AiSearchResultContext, "AiSearchResultContext",
             field(&AiSearchResultContext::path, "path", required),
             field(&AiSearchResultContext::line, "line", required | machine_word),
             field(&AiSearchResultContext::column, "column", required | machine_word),
             field(&AiSearchResultContext::preview, "preview", required));

MIREL_RECORD(AiContextReference, "AiContextReference",
             field(&AiContextReference::kind, "kind", required),
             field(&AiContextReference::label, "label", required),
             field(&AiContextReference::path, "path", required),
             field(&AiContextReference::text, "text", optional),
             field(&AiContextReference::language_name, "languageName", optional),
             field(&AiContextReference::start_line, "startLine", optional | machine_word),
             field(&AiContextReference::start_column, "startColumn", optional | machine_word),
             field(&AiContextReference::end_line, "endLine", optional | machine_word),
             field(&AiContextReference::end_column, "endColumn", optional | machine_word),
             field(&AiContextReference::truncated, "truncated", optional),
             field(&AiContextReference::original_length, "originalLength", optional | machine_word));

}  // namespace mirel::agent
