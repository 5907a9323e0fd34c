#include "agent/patch/diff_text.h"

#include <git2.h>

#include <memory>

#include "base/sha256.h"

namespace mirel::agent {
namespace {

void ensure_libgit2() {
  static const int initialised = git_libgit2_init();
  (void)initialised;
}

void append_range(std::string& out, std::size_t start, std::size_t lines) {
  out += std::to_string(start);
  if (lines != 1) {
    out += ',';
    out += std::to_string(lines);
  }
}

}  // namespace

std::string unified_file_diff(std::string_view path, const std::optional<std::string>& old_path,
                              const std::optional<std::string>& old_content,
                              const std::optional<std::string>& new_content) {
  if (old_content == new_content) return "";
  ensure_libgit2();
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.context_lines = 3;
  options.interhunk_lines = 0;
  // Decoded text may hold NUL characters; it is still diffed line by line. The indent heuristic
  // is git's default, so hunks come out as `git diff` shows them.
  options.flags = GIT_DIFF_FORCE_TEXT | GIT_DIFF_INDENT_HEURISTIC;
  git_patch* raw = nullptr;
  const std::string empty;
  const std::string& old_text = old_content ? *old_content : empty;
  const std::string& new_text = new_content ? *new_content : empty;
  if (git_patch_from_buffers(&raw, old_text.data(), old_text.size(), nullptr, new_text.data(), new_text.size(),
                             nullptr, &options) != 0)
    return "";
  std::unique_ptr<git_patch, decltype(&git_patch_free)> patch(raw, &git_patch_free);

  std::string out = "--- ";
  out += old_content ? "a/" + std::string(old_path ? std::string_view(*old_path) : path) : "/dev/null";
  out += "\n+++ ";
  out += new_content ? "b/" + std::string(path) : "/dev/null";
  out += '\n';
  const std::size_t hunks = git_patch_num_hunks(patch.get());
  for (std::size_t h = 0; h < hunks; ++h) {
    const git_diff_hunk* hunk = nullptr;
    std::size_t lines = 0;
    if (git_patch_get_hunk(&hunk, &lines, patch.get(), h) != 0) continue;
    out += "@@ -";
    append_range(out, static_cast<std::size_t>(hunk->old_start), hunk->old_lines);
    out += " +";
    append_range(out, static_cast<std::size_t>(hunk->new_start), hunk->new_lines);
    out += " @@\n";
    for (std::size_t l = 0; l < lines; ++l) {
      const git_diff_line* line = nullptr;
      if (git_patch_get_line_in_hunk(&line, patch.get(), h, l) != 0) continue;
      switch (line->origin) {
        case GIT_DIFF_LINE_CONTEXT:
        case GIT_DIFF_LINE_ADDITION:
        case GIT_DIFF_LINE_DELETION:
          out += static_cast<char>(line->origin);
          out.append(line->content, line->content_len);
          if (line->content_len == 0 || line->content[line->content_len - 1] != '\n') out += '\n';
          break;
        case GIT_DIFF_LINE_CONTEXT_EOFNL:
        case GIT_DIFF_LINE_ADD_EOFNL:
        case GIT_DIFF_LINE_DEL_EOFNL:
          out += "\\ No newline at end of file\n";
          break;
        default:
          break;
      }
    }
  }
  return out;
}

DiffLineCounts count_diff_lines(std::string_view diff) {
  DiffLineCounts counts;
  while (!diff.empty()) {
    std::size_t end = diff.find('\n');
    std::string_view line = diff.substr(0, end);
    diff = end == std::string_view::npos ? std::string_view() : diff.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.size() >= 3 && (line.starts_with("+++") || line.starts_with("---"))) continue;
    if (line.front() == '+') ++counts.additions;
    else if (line.front() == '-') ++counts.deletions;
  }
  return counts;
}

std::string content_sha256_hex(std::string_view text) { return sha256_hex(text); }

std::string path_file_name(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) return std::string(path);
  std::string_view name = path.substr(slash + 1);
  return std::string(name.empty() ? path : name);
}

}  // namespace mirel::agent
