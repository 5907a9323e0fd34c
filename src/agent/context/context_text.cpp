#include "agent/context/context_text.h"

#include <set>
#include <system_error>

#include "base/ascii.h"
#include "base/utf.h"
#include "core/agent_config/skills.h"
#include "core/text_encoding/text_decoding.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kOpenTabs = 5;
constexpr std::size_t kSearchResults = 5;
constexpr std::size_t kSearchPreviewChars = 120;
constexpr std::size_t kSlashCommands = 8;
constexpr std::size_t kReferences = 10;
constexpr std::size_t kQuotedContentChars = 12000;
constexpr std::size_t kReferencedFolderEntries = 80;
constexpr std::size_t kModifiedFiles = 12;
constexpr std::size_t kRecentEvents = 8;
constexpr std::size_t kEventTextChars = 260;
// Far beyond anything quoted (12,000 characters at most), so only the count of a huge file is lost.
constexpr std::uintmax_t kMaxContextFileBytes = 32u << 20;

// The English and Chinese forms of one line; `en` picks.
struct Phrase {
  std::string_view english;
  std::string_view chinese;
};

class Lines {
 public:
  explicit Lines(bool english) : english_(english) {}
  bool english() const { return english_; }
  std::string_view pick(Phrase phrase) const { return english_ ? phrase.english : phrase.chinese; }
  std::string yes_no(bool value) const {
    if (english_) return value ? "true" : "false";
    return value ? "是" : "否";
  }
  void add(std::string line) { lines_.push_back(std::move(line)); }
  std::vector<std::string>& all() { return lines_; }
  std::string joined() const {
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (i != 0) text.push_back('\n');
      text += lines_[i];
    }
    return text;
  }

 private:
  bool english_;
  std::vector<std::string> lines_;
};

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

std::string lossy(const fs::path& path) { return utf8_lossy(path.native()); }

bool is_code_review(const AiContextPayload& payload) {
  return payload.task_kind == AgentTaskKind::code_review && payload.review_scope.has_value();
}

void add_workspace_probing(Lines& out, const std::string& workspace_path) {
  std::optional<fs::path> folder = canonical_workspace_folder(workspace_path);
  if (!folder) return;
  if (auto listing = list_workspace_root(*folder)) {
    out.add("- Workspace root entries:");
    if (listing->names.empty()) out.add("  (empty)");
    for (const std::string& name : listing->names) out.add("  - " + name);
    if (listing->truncated) out.add("  - ...truncated");
  }
  if (auto agents = find_workspace_agents_file(*folder)) {
    if (auto decoded = read_context_text_file(*agents)) {
      std::size_t chars = count_scalars(*decoded);
      out.add("- Workspace AGENTS.md: " + std::to_string(chars) + " chars" +
              (chars > kAgentsFileChars ? ", truncated" : ""));
      for (std::string_view line : text_lines(take_scalars(*decoded, kAgentsFileChars))) {
        out.add("  " + std::string(line));
      }
    }
  }
  std::vector<agent_config::DiscoveredSkill> skills = agent_config::discover_workspace_skills(*folder);
  if (!skills.empty()) {
    std::string names;
    for (const auto& skill : skills) names += (names.empty() ? "" : ", ") + skill.name;
    out.add("- Workspace AI skills: " + names);
  }
}

void add_editor_sections(Lines& out, const AiContextPayload& payload) {
  const bool en = out.english();
  if (const auto& file = payload.current_file) {
    if (en) {
      out.add("- Current file: " + file->name + " (" + file->language_name + ", " +
              std::to_string(file->content_length) + " chars, dirty: " + out.yes_no(file->dirty) +
              ", readonly: " + out.yes_no(file->readonly) + ")");
      out.add("- Current path: " + file->path);
    } else {
      out.add("- 当前文件：" + file->name + "（" + file->language_name + "，" + std::to_string(file->content_length) +
              " 字符，未保存：" + out.yes_no(file->dirty) + "，只读：" + out.yes_no(file->readonly) + "）");
      out.add("- 当前路径：" + file->path);
    }
  }
  if (const auto& selection = payload.selection) {
    std::string range = std::to_string(selection->start_line) + ":" + std::to_string(selection->start_column) +
                        std::string(out.pick({" to ", " 到 "})) + std::to_string(selection->end_line) + ":" +
                        std::to_string(selection->end_column);
    std::string note(selection->truncated ? out.pick({", truncated", "，已截断"}) : "");
    if (en) {
      out.add("- Selection: " + range + " (" + std::to_string(selection->original_length) + " chars" + note + ")");
      out.add("- Selection path: " + selection->path);
    } else {
      out.add("- 选区：" + range + "（" + std::to_string(selection->original_length) + " 字符" + note + "）");
      out.add("- 选区路径：" + selection->path);
    }
  }
  if (!payload.open_tabs.empty()) {
    out.add(std::string(out.pick({"- Open tabs: ", "- 打开标签页："})) + std::to_string(payload.open_tabs.size()));
    for (std::size_t i = 0; i < payload.open_tabs.size() && i < kOpenTabs; ++i) {
      const AiOpenTabContext& tab = payload.open_tabs[i];
      if (en) {
        out.add("  - " + tab.name + " (" + tab.language_name + ", dirty: " + out.yes_no(tab.dirty) + ") - " + tab.path);
      } else {
        out.add("  - " + tab.name + "（" + tab.language_name + "，未保存：" + out.yes_no(tab.dirty) + "）- " + tab.path);
      }
    }
  }
  if (!payload.search_results.empty()) {
    out.add(std::string(out.pick({"- Search results: ", "- 搜索结果："})) + std::to_string(payload.search_results.size()));
    for (std::size_t i = 0; i < payload.search_results.size() && i < kSearchResults; ++i) {
      const AiSearchResultContext& result = payload.search_results[i];
      out.add("  - " + result.path + ":" + std::to_string(result.line) + ":" + std::to_string(result.column) + " " +
              std::string(take_scalars(result.preview, kSearchPreviewChars)));
    }
  }
}

void add_slash_commands(Lines& out, const AiContextPayload& payload) {
  if (payload.slash_commands.empty()) return;
  out.add(std::string(out.pick({"- Slash commands: ", "- Slash 指令："})) + std::to_string(payload.slash_commands.size()));
  for (std::size_t i = 0; i < payload.slash_commands.size() && i < kSlashCommands; ++i) {
    const auto& command = payload.slash_commands[i];
    out.add("  - /" + command.name + " [" + command.label + "]: " + command.prompt);
  }
}

void add_review_scope(Lines& out, const CodeReviewScope& scope) {
  const std::string batch = std::to_string(scope.batch_index + 1);
  const std::string count = std::to_string(scope.batch_count == 0 ? 1 : scope.batch_count);
  const std::string total = std::to_string(scope.total_files);
  const std::string in_batch = std::to_string(scope.batch_files.size());
  if (out.english()) {
    out.add("- Review scope: batch " + batch + "/" + count + " of " + total + " files; " + in_batch +
            " files in this batch");
    out.add("- Reviewed files before this batch: " + std::to_string(scope.reviewed_files.size()));
  } else {
    out.add("- 审查范围：第 " + batch + "/" + count + " 批，共 " + total + " 个文件；本批 " + in_batch + " 个文件");
    out.add("- 已审查文件：" + std::to_string(scope.reviewed_files.size()));
  }
  if (!scope.partial_files.empty()) {
    std::string files;
    for (const std::string& file : scope.partial_files) files += (files.empty() ? "" : ", ") + file;
    std::string number = std::to_string(scope.partial_files.size());
    out.add(out.english() ? "- Partial coverage: " + number + " files (" + files + ")"
                          : "- 部分覆盖：" + number + " 个文件（" + files + "）");
  }
  if (scope.omitted_count != 0) {
    std::string number = std::to_string(scope.omitted_count);
    out.add(out.english() ? "- Files not covered: " + number : "- 未覆盖文件：" + number + " 个");
  }
  if (scope.next_batch_available) {
    out.add(std::string(out.pick({"- Later batches require the user to choose Review next batch explicitly; do not "
                                  "expand the scope.",
                                  "- 后续批次需要用户明确选择“审查下一批”，不要自行扩展范围。"})));
  }
}

void add_file_reference(Lines& out, const AiContextReference& reference) {
  fs::path path(reference.path);
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  std::string failure;
  if (error) {
    failure = "Unable to inspect file: " + error.message();
  } else if (!fs::is_regular_file(status)) {
    failure = "Path is not a file";
  } else if (auto decoded = read_context_text_file(path)) {
    append_truncation_note(out.all(), *decoded, count_scalars(*decoded), false, out.english());
    return;
  } else {
    failure = decoded.error().message;
  }
  out.add(std::string(out.pick({"    Unable to read file: ", "    无法读取文件："})) + failure);
}

void add_directory_reference(Lines& out, const AiContextReference& reference) {
  fs::path root(reference.path);
  std::error_code error;
  fs::file_status status = fs::status(root, error);
  std::string failure;
  if (error) {
    failure = "Unable to inspect directory: " + error.message();
  } else if (!fs::is_directory(status)) {
    failure = "Path is not a directory";
  }
  if (!failure.empty()) {
    out.add(std::string(out.pick({"    Unable to read directory: ", "    无法读取目录："})) + failure);
    return;
  }
  std::vector<std::string> entries;
  bool truncated = false;
  // Pre-order, in the system's order; links are listed but never followed.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::directory_entry& entry = *it;
    if (is_skipped_workspace_entry(entry.path().filename().native())) {
      it.disable_recursion_pending();
      continue;
    }
    if (entries.size() == kReferencedFolderEntries) {
      truncated = true;
      break;
    }
    std::error_code kind_error;
    bool folder = entry.is_directory(kind_error) && !entry.is_symlink(kind_error);
    std::string relative = lossy(entry.path().lexically_relative(root));
    entries.push_back(folder ? relative + "/" : relative);
  }
  out.add(std::string(out.pick({"    Directory entries:", "    目录内容："})));
  if (entries.empty()) out.add(std::string(out.pick({"      (empty)", "      (空)"})));
  for (const std::string& entry : entries) out.add("      " + entry);
  if (truncated) out.add(std::string(out.pick({"      ...truncated", "      ...已截断"})));
}

void add_references(Lines& out, const AiContextPayload& payload) {
  if (payload.references.empty()) return;
  out.add(std::string(out.pick({"- Manual references: ", "- 手动引用："})) + std::to_string(payload.references.size()));
  for (std::size_t i = 0; i < payload.references.size() && i < kReferences; ++i) {
    const AiContextReference& reference = payload.references[i];
    std::string_view kind = "Reference";
    if (reference.kind == "file") kind = out.pick({"File", "文件"});
    if (reference.kind == "directory") kind = out.pick({"Folder", "文件夹"});
    if (reference.kind == "selection") kind = out.pick({"Code selection", "代码段"});
    if (reference.kind == "static_review") kind = out.pick({"Static review", "静态审查"});
    out.add("  - " + std::string(kind) + ": " + reference.label + " (" + reference.path + ")");
    if (reference.kind == "file") add_file_reference(out, reference);
    if (reference.kind == "directory") add_directory_reference(out, reference);
    if (reference.kind == "selection" || reference.kind == "static_review") {
      append_reference_excerpt(out.all(), reference, out.english());
    }
  }
  if (payload.references.size() > kReferences) {
    std::string more = std::to_string(payload.references.size() - kReferences);
    out.add(out.english() ? "  - " + more + " additional references were not expanded" : "  - 另有 " + more + " 个引用未展开");
  }
}

std::string optional_part(std::string_view lead, const std::optional<std::string>& value, bool trim) {
  if (!value || is_blank(*value)) return "";
  return std::string(lead) + std::string(trim ? trim_unicode_whitespace(*value) : std::string_view(*value));
}

void add_runtime_recovery(Lines& out, const AiRuntimeRecoveryContext& recovery) {
  out.add("- Runtime recovery checkpoint: interrupted previous Agent turn");
  out.add("  - Previous assistant message: " + recovery.previous_message_id);
  if (recovery.previous_turn_id && !is_blank(*recovery.previous_turn_id)) {
    out.add("  - Previous turn id: " + *recovery.previous_turn_id);
  }
  if (recovery.phase && !is_blank(*recovery.phase)) out.add("  - Last recorded phase: " + *recovery.phase);
  out.add("  - Runtime events before interruption: " + std::to_string(recovery.event_count));
  out.add("  - Tool results before interruption: " + std::to_string(recovery.completed_tool_results) +
          " completed, " + std::to_string(recovery.failed_tool_results) + " failed");
  if (const auto& safe = recovery.last_safe_event) {
    out.add("  - Resume boundary: after " + safe->type + " " + safe->tool_name.value_or("") + " (" + safe->id + ")");
  } else {
    out.add("  - Resume boundary: no completed safe tool/result event was recorded");
  }
  if (!recovery.modified_files.empty()) {
    out.add("  - Files already modified before interruption:");
    for (std::size_t i = 0; i < recovery.modified_files.size() && i < kModifiedFiles; ++i) {
      out.add("    - " + recovery.modified_files[i]);
    }
    if (recovery.modified_files.size() > kModifiedFiles) {
      out.add("    - ... " + std::to_string(recovery.modified_files.size() - kModifiedFiles) + " more files omitted");
    }
  }
  if (!recovery.recent_events.empty()) {
    out.add("  - Recent recorded tool/runtime results:");
    for (std::size_t i = 0; i < recovery.recent_events.size() && i < kRecentEvents; ++i) {
      const AiRuntimeRecoveryEvent& event = recovery.recent_events[i];
      std::string outcome;
      if (event.ok) outcome = *event.ok ? " ok" : " failed";
      std::string text;
      if (event.text && !is_blank(*event.text)) {
        text = ": " + std::string(take_scalars(trim_unicode_whitespace(*event.text), kEventTextChars));
      }
      out.add("    - " + event.type + optional_part(" ", event.tool_name, true) + outcome + " at " +
              std::to_string(event.created_at) + optional_part(" call=", event.tool_call_id, true) +
              optional_part(" actionKey=", event.action_key, true) + text);
    }
  }
}

}  // namespace

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

Result<std::string> read_context_text_file(const fs::path& path) {
  std::error_code error;
  std::uintmax_t size = fs::file_size(path, error);
  if (!error && size > kMaxContextFileBytes) {
    return fail("File is too large to include as context (" + std::to_string(size) + " bytes)");
  }
  MIREL_TRY_ASSIGN(DecodedText decoded, read_text_file_decoded(path));
  return std::move(decoded.text);
}

bool is_skipped_workspace_entry(std::string_view file_name) {
  return file_name == "node_modules" || file_name == "target" || file_name == ".git" || file_name == "dist";
}

std::optional<fs::path> canonical_workspace_folder(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error || !fs::is_directory(canonical, error) || error) return std::nullopt;
  return canonical;
}

Result<WorkspaceRootListing> list_workspace_root(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return fail("Unable to list workspace: " + error.message());
  std::set<std::string> names;
  WorkspaceRootListing listing;
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const fs::directory_entry& entry = *it;
    if (is_skipped_workspace_entry(entry.path().filename().native())) continue;
    std::error_code kind_error;
    bool folder_entry = fs::is_directory(entry.path(), kind_error);  // follows links
    names.insert(lossy(entry.path().filename()) + (folder_entry ? "/" : ""));
    if (names.size() > kWorkspaceRootEntries) {
      names.erase(std::prev(names.end()));
      listing.truncated = true;
    }
  }
  listing.names.assign(names.begin(), names.end());
  return listing;
}

std::optional<fs::path> find_workspace_agents_file(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code kind_error;
    if (equals_ignore_ascii_case(it->path().filename().native(), "agents.md") && it->is_regular_file(kind_error)) {
      return it->path();
    }
  }
  return std::nullopt;
}

void append_truncation_note(std::vector<std::string>& lines, std::string_view text, std::size_t counted_length,
                            bool truncated, bool english) {
  std::string_view excerpt = take_scalars(text, kQuotedContentChars);
  bool cut = truncated || excerpt.size() < text.size();
  if (english) {
    lines.push_back("    Content: " + std::to_string(counted_length) + " chars" + (cut ? ", truncated" : ""));
  } else {
    lines.push_back("    内容：" + std::to_string(counted_length) + " 字符" + (cut ? "，已截断" : ""));
  }
  for (std::string_view line : text_lines(excerpt)) lines.push_back("      " + std::string(line));
}

void append_reference_excerpt(std::vector<std::string>& lines, const AiContextReference& reference, bool english) {
  if (reference.start_line && reference.start_column && reference.end_line && reference.end_column) {
    std::string from = std::to_string(*reference.start_line) + ":" + std::to_string(*reference.start_column);
    std::string to = std::to_string(*reference.end_line) + ":" + std::to_string(*reference.end_column);
    lines.push_back(english ? "    Range: " + from + " to " + to : "    范围：" + from + " 到 " + to);
  }
  if (reference.language_name) {
    lines.push_back((english ? "    Language: " : "    语言：") + *reference.language_name);
  }
  if (reference.text) {
    std::size_t counted = reference.original_length.value_or(count_scalars(*reference.text));
    append_truncation_note(lines, *reference.text, counted, reference.truncated.value_or(false), english);
  }
}

std::string build_workspace_context(const AiContextPayload& payload, bool english) {
  Lines out(english);
  const bool review = is_code_review(payload);
  if (payload.workspace_path && !is_blank(*payload.workspace_path)) {
    out.add(std::string(out.pick({"- Workspace: ", "- 工作区："})) + *payload.workspace_path);
    if (!review) add_workspace_probing(out, *payload.workspace_path);
  }
  add_editor_sections(out, payload);
  add_slash_commands(out, payload);
  if (review) add_review_scope(out, *payload.review_scope);
  add_references(out, payload);
  if (payload.runtime_recovery) add_runtime_recovery(out, *payload.runtime_recovery);
  return out.joined();
}

std::string build_reference_context_text(const AiContextPayload& payload, bool english) {
  AiContextPayload kept;
  kept.slash_commands = payload.slash_commands;
  kept.references = payload.references;
  kept.runtime_recovery = payload.runtime_recovery;
  return build_workspace_context(kept, english);
}

}  // namespace mirel::agent
