#pragma once
// Answers of the commands that create, move or read files for the file tree and the viewers,
// read the clipboard and format sources. Written only; every key always present. The keys mix
// snake_case (`has_children`, `data_base64`) and camelCase (`chunkEnd`) as the web UI reads them.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/records/small_result_records.h"
#include "core/json/record.h"

namespace mirel::commands {

enum class FileTreeEntryKind { file, directory };
MIREL_ENUM(FileTreeEntryKind, "FileTreeEntryKind",
           variant(FileTreeEntryKind::file, "file"),
           variant(FileTreeEntryKind::directory, "directory"));

// One entry of the file tree after a change.
struct FileTreeEntry {
  std::string path;
  std::string name;  // empty when the path has no last component or it is not valid text
  FileTreeEntryKind kind = FileTreeEntryKind::file;  // directory when it leads to a folder (links followed)
  bool readonly = false;
  bool has_children = false;  // equals kind == "directory"; the folder is not examined
};
MIREL_RECORD(FileTreeEntry, "FileTreeEntry",
             field(&FileTreeEntry::path, "path", required),
             field(&FileTreeEntry::name, "name", required),
             field(&FileTreeEntry::kind, "kind", required),
             field(&FileTreeEntry::readonly, "readonly", required),
             field(&FileTreeEntry::has_children, "has_children", required));

struct PdfFileContent {
  std::string path;
  std::string name;
  std::string data_base64;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;  // since 1970-01-01 UTC; 0 for an earlier time
  bool readonly = false;
};
MIREL_RECORD(PdfFileContent, "PdfFileContent",
             field(&PdfFileContent::path, "path", required),
             field(&PdfFileContent::name, "name", required),
             field(&PdfFileContent::data_base64, "data_base64", required),
             field(&PdfFileContent::size, "size", required),
             field(&PdfFileContent::modified_ms, "modified_ms", required),
             field(&PdfFileContent::readonly, "readonly", required));

struct ImageFileContent {
  std::string path;
  std::string name;
  std::string data_base64;
  std::string mime_type;  // image/png, image/jpeg, image/gif, image/webp, image/bmp, image/svg+xml, image/x-icon
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  bool readonly = false;
};
MIREL_RECORD(ImageFileContent, "ImageFileContent",
             field(&ImageFileContent::path, "path", required),
             field(&ImageFileContent::name, "name", required),
             field(&ImageFileContent::data_base64, "data_base64", required),
             field(&ImageFileContent::mime_type, "mime_type", required),
             field(&ImageFileContent::size, "size", required),
             field(&ImageFileContent::modified_ms, "modified_ms", required),
             field(&ImageFileContent::readonly, "readonly", required));

// One window of a text file too large to open whole.
struct LargeFileChunk {
  std::string path;
  std::string contents;  // decoded in `encoding`
  std::string encoding;
  std::uint64_t size = 0;       // the whole file
  std::uint64_t offset = 0;     // the requested offset, limited to size
  std::uint64_t chunk_end = 0;  // offset plus the bytes read
  bool eof = false;             // chunk_end >= size
};
MIREL_RECORD(LargeFileChunk, "LargeFileChunk",
             field(&LargeFileChunk::path, "path", required),
             field(&LargeFileChunk::contents, "contents", required),
             field(&LargeFileChunk::encoding, "encoding", required),
             field(&LargeFileChunk::size, "size", required),
             field(&LargeFileChunk::offset, "offset", required),
             field(&LargeFileChunk::chunk_end, "chunkEnd", required),
             field(&LargeFileChunk::eof, "eof", required));

struct ClipboardContent {
  std::string text;  // empty when the clipboard holds no text
  std::vector<ClipboardImage> images;  // at most one
};
MIREL_RECORD(ClipboardContent, "ClipboardContent",
             field(&ClipboardContent::text, "text", required),
             field(&ClipboardContent::images, "images", required));

struct FormattedDocument {
  std::string content;
  bool changed = false;  // the formatted text differs from the text sent
};
MIREL_RECORD(FormattedDocument, "FormattedDocument",
             field(&FormattedDocument::content, "content", required),
             field(&FormattedDocument::changed, "changed", required));

struct FormatConfigResult {
  std::string path;      // the workspace's .clang-format
  bool created = false;  // false when it already existed
};
MIREL_RECORD(FormatConfigResult, "FormatConfigResult",
             field(&FormatConfigResult::path, "path", required),
             field(&FormatConfigResult::created, "created", required));

}  // namespace mirel::commands
