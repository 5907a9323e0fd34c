#pragma once
// The ZIP package of an XLSX workbook, treated as untrusted input: validation of the directory
// (signature, entry count, sizes, encryption, entry names, required parts) before any XML is
// read, and reading of parts with limits on the bytes actually inflated, since a declared size
// may lie.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"

struct zip;

namespace mirel::xlsx {

// A libzip archive handle, discarded (never written back) when dropped.
struct ZipArchiveCloser {
  void operator()(::zip* archive) const;
};
using ZipArchive = std::unique_ptr<::zip, ZipArchiveCloser>;

// Opens bytes that must outlive the handle, read-only. Error: the ZIP reader's text.
Result<ZipArchive> open_zip_buffer(std::string_view bytes);
// Opens a file read-only; entries are read from the file when asked for. Error: the ZIP reader's text.
Result<ZipArchive> open_zip_file(const std::filesystem::path& path);

inline constexpr std::size_t kMaxArchiveEntries = 4000;
inline constexpr std::uint64_t kMaxEntryBytes = 32ull << 20;
inline constexpr std::uint64_t kMaxExpandedBytes = 256ull << 20;
// Error code of the inflation limit refusals of XlsxPackage::read_part, whose texts are the
// package guard's own and reach the user unwrapped.
inline constexpr std::string_view kArchiveLimitCode = "xlsx_archive_limit";

// The components of a package name, backslashes read as slashes, without empty and "." components.
std::vector<std::string> package_path_components(std::string_view name);

// Backslashes become slashes, "." components are dropped, ASCII letters lower-cased, components
// joined with "/". Errors: "XLSX archive contains an unsafe entry path" (root, drive or "..")
// and "XLSX archive contains an empty entry path".
Result<std::string> normalize_xlsx_entry_path(std::string_view name);

// Whether the bytes begin with one of the ZIP signatures.
bool has_zip_signature(std::string_view bytes);

// Nothing when the package may be parsed, else the first refusal (see the .cpp for the order).
Status validate_xlsx_archive(std::string_view bytes);
// The same for an archive opened from a file whose first bytes are `leading_bytes`.
Status validate_xlsx_archive(std::string_view leading_bytes, ::zip* archive);

// An opened package whose parts are found by their normalised names. The bytes must outlive it
// and must have passed validate_xlsx_archive.
class XlsxPackage {
 public:
  static Result<XlsxPackage> open(std::string_view bytes);
  // A package read from its file as parts are asked for (no copy of the whole file).
  static Result<XlsxPackage> open(ZipArchive archive);
  ~XlsxPackage();
  XlsxPackage(XlsxPackage&&) noexcept;
  XlsxPackage& operator=(XlsxPackage&&) noexcept;

  bool has_part(std::string_view normalized_name) const;

  // Streams the inflated bytes of a part to `sink` in chunks. Every byte counts against the
  // per-entry limit and against the package's running total, whatever the entry declared.
  // The sink returns false to stop early (the read then succeeds). Errors: the limit texts of
  // validate_xlsx_archive, "XLSX archive is missing required part: {}", or the ZIP reader's text.
  Status read_part(std::string_view normalized_name, const std::function<bool(std::string_view)>& sink);
  Result<std::string> read_part_text(std::string_view normalized_name);

 private:
  struct State;
  explicit XlsxPackage(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace mirel::xlsx
