#pragma once
// Records of the editor's file commands: saving with a guard on the file's state on disk, reading
// one chunk of a large file, renaming and moving paths, storing an image pasted into a Markdown
// document and printing a webview to PDF. Every request reads in object and array form and skips
// keys it does not know; several keys are snake_case on the wire.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "commands/records/machine_word.h"
#include "core/json/record.h"

namespace mirel::commands {

// `expected_file` of a save: what the caller believes is on disk, tagged by `state`.
struct ExpectedFileMissing {
  friend bool operator==(const ExpectedFileMissing&, const ExpectedFileMissing&) = default;
};
struct ExpectedFilePresent {
  std::string version;  // the disk version that opening the file reported
  friend bool operator==(const ExpectedFilePresent&, const ExpectedFilePresent&) = default;
};
MIREL_RECORD(ExpectedFilePresent, "Present", field(&ExpectedFilePresent::version, "version", required));

struct ExpectedFileState : std::variant<ExpectedFileMissing, ExpectedFilePresent> {
  using variant::variant;
};
MIREL_UNION(ExpectedFileState, "ExpectedFileState", internally_tagged("state"),
            unit_alternative<ExpectedFileMissing>("missing"),
            struct_alternative<ExpectedFilePresent>("present", "Present"));

struct SaveFileRequest {
  std::string path;
  std::string contents;
  std::optional<std::string> encoding;  // none: the save writes "utf-8"
  std::optional<ExpectedFileState> expected_file;  // none: the state on disk is not compared
};
MIREL_RECORD(SaveFileRequest, "SaveFileRequest",
             field(&SaveFileRequest::path, "path", required),
             field(&SaveFileRequest::contents, "contents", required),
             field(&SaveFileRequest::encoding, "encoding", optional),
             field(&SaveFileRequest::expected_file, "expected_file", optional));

// The answer of `save_file` and `save_image_file`, and of `export_webview_pdf` for the PDF written.
struct SaveFileResult {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;  // since 1970-01-01 UTC; 0 for an earlier time
  friend bool operator==(const SaveFileResult&, const SaveFileResult&) = default;
};
MIREL_RECORD(SaveFileResult, "SaveFileResult",
             field(&SaveFileResult::path, "path", required),
             field(&SaveFileResult::size, "size", required),
             field(&SaveFileResult::modified_ms, "modified_ms", required));

// Bytes read when a chunk request names no length, and the bounds of any request.
inline constexpr std::uint64_t kDefaultLargeFileChunkLength = 1'048'576;
inline constexpr std::uint64_t kMaxLargeFileChunkLength = 4'194'304;

struct LargeFileChunkRequest {
  std::string path;
  std::uint64_t offset = 0;
  std::optional<MachineWord> length;  // none: kDefaultLargeFileChunkLength
  std::optional<std::string> encoding;  // none: the command chooses

  // The number of bytes to read: the requested length within 1 ..= kMaxLargeFileChunkLength.
  std::uint64_t effective_length() const;
};
MIREL_RECORD(LargeFileChunkRequest, "LargeFileChunkRequest",
             field(&LargeFileChunkRequest::path, "path", required),
             field(&LargeFileChunkRequest::offset, "offset", required),
             field(&LargeFileChunkRequest::length, "length", optional),
             field(&LargeFileChunkRequest::encoding, "encoding", optional));

struct PathNameRequest {
  std::string path;
  std::string name;  // the new name
};
MIREL_RECORD(PathNameRequest, "PathNameRequest",
             field(&PathNameRequest::path, "path", required),
             field(&PathNameRequest::name, "name", required));

struct PathMoveRequest {
  std::string path;
  std::string parent;  // the folder to move it into
};
MIREL_RECORD(PathMoveRequest, "PathMoveRequest",
             field(&PathMoveRequest::path, "path", required),
             field(&PathMoveRequest::parent, "parent", required));

struct SaveMarkdownImageRequest {
  std::string document_path;
  std::string mime_type;
  std::string data_base64;
};
MIREL_RECORD(SaveMarkdownImageRequest, "SaveMarkdownImageRequest",
             field(&SaveMarkdownImageRequest::document_path, "document_path", required),
             field(&SaveMarkdownImageRequest::mime_type, "mime_type", required),
             field(&SaveMarkdownImageRequest::data_base64, "data_base64", required));

struct ExportWebviewPdfRequest {
  std::string path;  // the PDF file to write
};
MIREL_RECORD(ExportWebviewPdfRequest, "ExportWebviewPdfRequest",
             field(&ExportWebviewPdfRequest::path, "path", required));

}  // namespace mirel::commands
