#pragma once
// Records of the language-service and formatting commands: the document request shared by the
// navigation, include, header and diagnostics commands, the formatting requests, and the
// locations, diagnostics and status they answer with.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/records/machine_word.h"
#include "core/json/record.h"

namespace mirel::commands {

// A document as the editor holds it. The array form may stop after `languageId`: the rest have
// defaults.
struct LspRequest {
  std::string path;
  std::string language_id;
  std::string content;  // the editor's text, saved or not; absent is empty, null is refused
  std::optional<std::string> workspace_path;
  std::optional<std::string> symbol;
  std::optional<MachineWord> line;    // counted from 1
  std::optional<MachineWord> column;  // counted from 1, in UTF-16 code units
};
MIREL_RECORD(LspRequest, "LspRequest",
             field(&LspRequest::path, "path", required),
             field(&LspRequest::language_id, "languageId", required),
             field(&LspRequest::content, "content", with_default),
             field(&LspRequest::workspace_path, "workspacePath", optional | with_default),
             field(&LspRequest::symbol, "symbol", optional | with_default),
             field(&LspRequest::line, "line", optional | with_default),
             field(&LspRequest::column, "column", optional | with_default));

// Counted from 0.
struct FormatRange {
  std::uint64_t start_line = 0;
  std::uint64_t start_column = 0;
  std::uint64_t end_line = 0;
  std::uint64_t end_column = 0;
  friend bool operator==(const FormatRange&, const FormatRange&) = default;
};
MIREL_RECORD(FormatRange, "FormatRange",
             field(&FormatRange::start_line, "startLine", required | machine_word),
             field(&FormatRange::start_column, "startColumn", required | machine_word),
             field(&FormatRange::end_line, "endLine", required | machine_word),
             field(&FormatRange::end_column, "endColumn", required | machine_word));

// The document keys stand directly in the object beside `range`; object form only. `range` is
// read while the entries are visited, the document keys after them, so a bad range is reported
// before a missing path.
struct FormatRequest {
  std::optional<FormatRange> range;
  LspRequest document;
};
MIREL_RECORD(FormatRequest, "FormatRequest",
             field(&FormatRequest::range, "range", optional),
             field(&FormatRequest::document, "", flatten));

struct FormatConfigRequest {
  std::string workspace_path;
};
MIREL_RECORD(FormatConfigRequest, "FormatConfigRequest",
             field(&FormatConfigRequest::workspace_path, "workspacePath", required));

struct LspLocation {
  std::string path;
  std::uint64_t line = 0;    // counted from 1
  std::uint64_t column = 0;  // counted from 1
  std::optional<std::string> preview;  // one line of source; none for an include target
  friend bool operator==(const LspLocation&, const LspLocation&) = default;
};
MIREL_RECORD(LspLocation, "LspLocation",
             field(&LspLocation::path, "path", required),
             field(&LspLocation::line, "line", required),
             field(&LspLocation::column, "column", required),
             field(&LspLocation::preview, "preview", optional));

struct LspDiagnostic {
  std::string path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string severity;  // "error", "warning" or "note"
  std::string message;
};
MIREL_RECORD(LspDiagnostic, "LspDiagnostic",
             field(&LspDiagnostic::path, "path", required),
             field(&LspDiagnostic::line, "line", required),
             field(&LspDiagnostic::column, "column", required),
             field(&LspDiagnostic::severity, "severity", required),
             field(&LspDiagnostic::message, "message", required));

enum class LspTargetKind { definition, declaration };
MIREL_ENUM(LspTargetKind, "LspTargetKind",
           variant(LspTargetKind::definition, "definition"),
           variant(LspTargetKind::declaration, "declaration"));

struct LspTargetLocations {
  LspTargetKind target_kind = LspTargetKind::definition;
  std::vector<LspLocation> locations;
};
MIREL_RECORD(LspTargetLocations, "LspTargetLocations",
             field(&LspTargetLocations::target_kind, "targetKind", required),
             field(&LspTargetLocations::locations, "locations", required));

struct LspServerStatus {
  std::string language_id;
  std::optional<std::string> server;  // "clangd" for "c" and "cpp"; none for other languages
  bool available = false;
  std::string message;
};
MIREL_RECORD(LspServerStatus, "LspServerStatus",
             field(&LspServerStatus::language_id, "languageId", required),
             field(&LspServerStatus::server, "server", optional),
             field(&LspServerStatus::available, "available", required),
             field(&LspServerStatus::message, "message", required));

}  // namespace mirel::commands
