#include "agent/tools/workspace_io_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "agent/tools/file_finding.h"
#include "agent/tools/image_attachments.h"
#include "agent/tools/symbol_scan.h"
#include "agent/tools/tool_arguments.h"
#include "agent/tools/tool_paths.h"
#include "agent/tools/tool_text.h"
#include "base/utf.h"
#include "core/text_encoding/text_decoding.h"
#include "platform/system_error.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kListDefaultEntries = 80;
constexpr std::uint64_t kListMaxEntries = 500;
constexpr std::uint64_t kReadDefaultChars = 12000;
constexpr std::uint64_t kReadMaxChars = 50000;
constexpr std::size_t kReadLineMaxChars = 50000;
constexpr std::size_t kReadManyMaxFiles = 20;

std::string prefixed(const std::string& text) { return kToolResultPrefix + text; }

std::string external_prefix(bool external) { return external ? "external file " : ""; }

// The names in a directory, in the order the file system returns them; none when it cannot be read.
std::optional<std::vector<std::string>> directory_names(const fs::path& dir) {
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(handle)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(handle);
  return names;
}

Result<struct stat> file_metadata(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(inspect_file_error(platform::last_system_error_text()));
  return info;
}

Result<DecodedText> read_text_within_limit(const fs::path& path, const struct stat& info) {
  if (static_cast<std::uint64_t>(info.st_size) > kAgentTextReadLimit) {
    return fail("File exceeds the 50 MiB Agent read limit");
  }
  return read_text_file_decoded(path);
}

}  // namespace

std::string inspect_file_error(const std::string& error) { return "Unable to inspect file: " + error; }

ToolResult run_list_workspace_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  auto path_text = optional_path_argument(arguments);
  MIREL_TRY(path_text);
  auto recursive = bool_argument(arguments, "recursive");
  MIREL_TRY(recursive);
  auto max_entries = positive_integer_argument(arguments, "maxEntries", kListDefaultEntries, kListMaxEntries);
  MIREL_TRY(max_entries);

  auto target = resolve_tool_read_path(context, *path_text, "read");
  MIREL_TRY(target);
  std::error_code error;
  if (!fs::is_directory(target->path, error)) return fail("list_workspace target is not a directory");
  MIREL_TRY(check_tool_path_rules(context, target->path, target->external));

  // Depth first with an explicit stack; each level's names are read at once, so no descriptor
  // stays open however deep the tree goes. Links are never followed.
  struct Frame {
    fs::path dir;
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  if (auto names = directory_names(target->path)) stack.push_back({target->path, std::move(*names)});
  json::Value entries = json::Value::array();
  bool truncated = false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.names.size()) {
      stack.pop_back();
      continue;
    }
    fs::path entry_path = frame.dir / frame.names[frame.next++];
    if (is_ignored_walk_name(entry_path)) continue;
    if (entries.size() >= *max_entries) {
      truncated = true;
      break;
    }
    struct stat info {};
    if (::lstat(entry_path.c_str(), &info) != 0) continue;
    bool is_directory = S_ISDIR(info.st_mode);
    bool readonly = !S_ISLNK(info.st_mode) && ::access(entry_path.c_str(), W_OK) != 0;
    entries.push_back(json::Value{{"path", resolve_tool_path(context, entry_path, target->external)},
                                  {"name", utf8_lossy(entry_path.filename().native())},
                                  {"kind", is_directory ? "directory" : "file"},
                                  {"readonly", readonly}});
    if (*recursive && is_directory) {
      if (auto names = directory_names(entry_path)) stack.push_back({entry_path, std::move(*names)});
    }
  }
  sort_entries_by_path(entries);

  std::string display = resolve_tool_path(context, target->path, target->external);
  std::size_t count = entries.size();
  json::Value result{{"path", display},
                     {"external", target->external},
                     {"recursive", *recursive},
                     {"entries", std::move(entries)},
                     {"truncated", truncated}};
  return WorkspaceToolOutput{std::move(result), prefixed("listed " + std::to_string(count) + " entries under " +
                                                         display + (truncated ? " (truncated)" : ""))};
}

ToolResult run_read_file_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  auto path_text = required_path_argument(arguments, "read_file");
  MIREL_TRY(path_text);
  auto max_chars = positive_integer_argument(arguments, "maxChars", kReadDefaultChars, kReadMaxChars);
  MIREL_TRY(max_chars);

  auto target = resolve_tool_read_path(context, *path_text, "read");
  MIREL_TRY(target);
  auto info = file_metadata(target->path);
  MIREL_TRY(info);
  if (S_ISDIR(info->st_mode)) {
    return fail("read_file target is a directory: " + *path_text + ". Use list_workspace to inspect directories");
  }
  if (!S_ISREG(info->st_mode)) return fail("read_file target is not a regular file: " + *path_text);
  MIREL_TRY(check_tool_path_rules(context, target->path, target->external));

  auto image = read_image_attachment(context.model_accepts_images, context.english_ui, target->path);
  MIREL_TRY(image);
  info = file_metadata(target->path);
  MIREL_TRY(info);
  std::string display = resolve_tool_path(context, target->path, target->external);
  auto size = static_cast<std::uint64_t>(info->st_size);

  if (auto* attachment = std::get_if<AiImageAttachment>(&*image)) {
    json::Value result{{"path", display},
                       {"external", target->external},
                       {"kind", "image"},
                       {"mimeType", attachment->mime_type},
                       {"size", size},
                       {kImageAttachmentKey, {{"mimeType", attachment->mime_type}, {"dataUrl", attachment->data_url}}}};
    return WorkspaceToolOutput{std::move(result), prefixed("read image " + display)};
  }

  auto decoded = read_text_within_limit(target->path, *info);
  MIREL_TRY(decoded);
  const std::string& text = decoded->text;
  std::size_t original_chars = count_scalars(text);
  auto cut = truncate_to_chars(text, *max_chars);
  bool ends_with_newline = !text.empty() && (text.back() == '\n' || text.back() == '\r');
  std::string encoding = decoded->encoding;
  json::Value result{{"path", display},
                     {"external", target->external},
                     {"contents", std::move(cut.text)},
                     {"encoding", encoding},
                     {"bom", encoding == kEncodingUtf8Bom ? "utf-8" : "none"},
                     {"lineEnding", line_ending_label(text)},
                     {"endsWithNewline", ends_with_newline},
                     {"size", size},
                     {"originalChars", original_chars},
                     {"truncated", cut.truncated}};
  return WorkspaceToolOutput{std::move(result),
                             prefixed("read " + external_prefix(target->external) + display + " (" +
                                      std::to_string(original_chars) + " chars" +
                                      (cut.truncated ? ", truncated" : "") + ")")};
}

ToolResult run_read_line_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  auto path_text = required_path_argument(arguments, "read_line");
  MIREL_TRY(path_text);
  auto start = optional_unsigned_argument(arguments, "startLine");
  MIREL_TRY(start);
  if (!*start) return fail("read_line requires startLine");
  auto end = optional_unsigned_argument(arguments, "endLine");
  MIREL_TRY(end);
  if (!*end) return fail("read_line requires endLine");
  std::uint64_t start_line = **start;
  std::uint64_t end_line = **end;
  if (start_line == 0) return fail("read_line startLine must be at least 1");
  if (end_line < start_line) return fail("read_line endLine must be greater than or equal to startLine");

  auto target = resolve_tool_read_path(context, *path_text, "read");
  MIREL_TRY(target);
  std::error_code error;
  if (!fs::is_regular_file(target->path, error)) return fail("read_line target is not a file");
  MIREL_TRY(check_tool_path_rules(context, target->path, target->external));
  auto info = file_metadata(target->path);
  MIREL_TRY(info);
  auto decoded = read_text_within_limit(target->path, *info);
  MIREL_TRY(decoded);

  // Lines end after each line feed, the terminator kept; a last piece without one is a line
  // when it is not empty.
  const std::string& text = decoded->text;
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t newline = text.find('\n', begin);
    std::size_t stop = newline == std::string::npos ? text.size() : newline + 1;
    lines.emplace_back(text.data() + begin, stop - begin);
    begin = stop;
  }
  std::uint64_t total = lines.size();
  if (start_line > total) {
    return fail("read_line startLine " + std::to_string(start_line) + " is past the end of file (" +
                std::to_string(total) + " lines)");
  }
  std::uint64_t last = std::min(end_line, total);
  std::string selected;
  for (std::uint64_t i = start_line; i <= last; ++i) selected += lines[i - 1];
  auto cut = truncate_to_chars(selected, kReadLineMaxChars);
  std::uint64_t line_count = last - start_line + 1;

  std::string display = resolve_tool_path(context, target->path, target->external);
  json::Value result{{"path", display},
                     {"external", target->external},
                     {"encoding", decoded->encoding},
                     {"size", static_cast<std::uint64_t>(info->st_size)},
                     {"contents", std::move(cut.text)},
                     {"startLine", start_line},
                     {"endLine", last},
                     {"requestedStartLine", start_line},
                     {"requestedEndLine", end_line},
                     {"totalLines", total},
                     {"lineCount", line_count},
                     {"truncated", cut.truncated}};
  return WorkspaceToolOutput{
      std::move(result),
      prefixed("read lines " + std::to_string(start_line) + "-" + std::to_string(last) + " of " +
               external_prefix(target->external) + display + " (" + std::to_string(line_count) + "/" +
               std::to_string(total) + " lines" + (cut.truncated ? ", truncated" : "") + ")")};
}

ToolResult run_read_many_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  MIREL_TRY(require_argument_object(arguments));
  const json::Value* files = argument_value(arguments, "files");
  if (!files || !files->is_array()) return fail("read_many requires a files array");
  if (files->empty()) return fail("read_many files cannot be empty");
  if (files->size() > kReadManyMaxFiles) {
    return fail("read_many supports at most " + std::to_string(kReadManyMaxFiles) + " files");
  }

  json::Value entries = json::Value::array();
  for (const json::Value& entry : *files) {
    if (!entry.is_object()) {
      entries.push_back({{"ok", false}, {"error", "read_many file entries must be JSON objects"}});
      continue;
    }
    const json::Value* path = argument_value(entry, "path");
    if (!path) return fail("read_many file entry requires path");
    if (!path->is_string()) return fail(argument_must_be("path", "a string"));

    ToolResult read = fail("");
    if (entry.contains("startLine") || entry.contains("endLine")) {
      auto start = optional_unsigned_argument(entry, "startLine");
      MIREL_TRY(start);
      if (!*start) return fail("read_many line entry requires startLine");
      auto end = optional_unsigned_argument(entry, "endLine");
      MIREL_TRY(end);
      if (!*end) return fail("read_many line entry requires endLine");
      read = run_read_line_tool(context, json::Value{{"path", *path}, {"startLine", **start}, {"endLine", **end}});
    } else {
      json::Value file_arguments{{"path", *path}};
      if (const json::Value* max_chars = argument_value(entry, "maxChars")) {
        MIREL_TRY(optional_unsigned_argument(entry, "maxChars"));
        file_arguments["maxChars"] = *max_chars;
      }
      read = run_read_file_tool(context, file_arguments);
    }
    if (read.ok()) {
      entries.push_back({{"ok", true}, {"result", std::move(read->result)}});
    } else {
      entries.push_back({{"ok", false}, {"path", *path}, {"error", read.error().message}});
    }
  }
  std::size_t count = entries.size();
  return WorkspaceToolOutput{json::Value{{"files", std::move(entries)}},
                             prefixed("read_many returned " + std::to_string(count) + " file results")};
}

ToolResult run_list_symbols_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  auto path_text = required_path_argument(arguments, "list_symbols");
  MIREL_TRY(path_text);
  auto max_results = positive_integer_argument(arguments, "maxResults", 200, 1000);
  MIREL_TRY(max_results);
  auto target = resolve_tool_read_path(context, *path_text, "read");
  MIREL_TRY(target);
  struct stat info {};
  if (::stat(target->path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("list_symbols target is not a file");
  MIREL_TRY(check_tool_path_rules(context, target->path, target->external));
  auto decoded = read_text_within_limit(target->path, info);
  MIREL_TRY(decoded);
  std::string display = resolve_tool_path(context, target->path, target->external);
  json::Value symbols = scan_symbols_by_regex(display, decoded->text);
  bool truncated = symbols.size() > *max_results;
  if (truncated) symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(*max_results), symbols.end());
  std::size_t count = symbols.size();
  json::Value result{{"path", display}, {"symbols", std::move(symbols)}, {"truncated", truncated}};
  return WorkspaceToolOutput{std::move(result), prefixed("listed " + std::to_string(count) + " symbols")};
}

}  // namespace mirel::agent::tools
