#pragma once
// The texts of a file change: a unified diff (Myers line diff as git computes it, three lines of
// context, "\ No newline at end of file" where a side ends without one), its line counts, the
// content digest that fingerprints what a write left, and the file name shown for a path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mirel::agent {

// Headers "--- a/{old path or path}" ("--- /dev/null" without old content) and "+++ b/{path}"
// ("+++ /dev/null" without new content), then the hunks. Equal contents give "".
std::string unified_file_diff(std::string_view path, const std::optional<std::string>& old_path,
                              const std::optional<std::string>& old_content,
                              const std::optional<std::string>& new_content);

struct DiffLineCounts {
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  friend bool operator==(const DiffLineCounts&, const DiffLineCounts&) = default;
};
// Lines starting with "+" or "-", header lines ("+++…", "---…") left out.
DiffLineCounts count_diff_lines(std::string_view diff);
inline DiffLineCounts count_diff_line_changes(std::string_view diff) { return count_diff_lines(diff); }

// SHA-256 of the text's bytes, 64 lower-case hexadecimal digits.
std::string content_sha256_hex(std::string_view text);

// The text after the last "/" or "\"; the whole path when that is empty.
std::string path_file_name(std::string_view path);

}  // namespace mirel::agent
