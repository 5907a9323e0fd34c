#include "agent/command_safety/protected_xlsx_sources.h"

#include <array>
#include <string_view>
#include <system_error>

#include "base/ascii.h"
#include "base/utf.h"

namespace mirel::agent::command_safety {
namespace {

std::string normalize_source_path(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

bool is_word_boundary(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == ';' || c == '|' ||
         c == '&' || c == '(' || c == ')' || c == '/' || c == '`';
}

// `word` standing alone in `text` (a path before it may name where the program lives).
bool has_command_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    const bool before = at == 0 || is_word_boundary(text[at - 1]);
    const bool after = end == text.size() || (is_word_boundary(text[end]) && text[end] != '/');
    if (before && after) return true;
  }
  return false;
}

}  // namespace

void record_protected_xlsx_source(TurnChangeTracker& tracker, const std::filesystem::path& workspace_root,
                                  const json::Value& output) {
  if (!output.is_object()) return;
  auto source = output.find("sourcePath");
  if (source == output.end() || !source->is_string()) return;
  const std::string& written = source->get_ref<const std::string&>();
  std::filesystem::path resolved(std::string(trim_unicode_whitespace(written)));
  if (!resolved.is_absolute()) resolved = workspace_root / resolved;
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(resolved, error);
  if (!error) resolved = canonical;
  for (const std::string& text : {normalize_source_path(written), normalize_source_path(utf8_lossy(resolved.native()))}) {
    if (!text.empty()) tracker.add_protected_source(text);
  }
}

std::optional<std::string> parse_run_command_arguments(const TurnChangeTracker& tracker, const json::Value& arguments) {
  if (tracker.protected_sources().empty() || !arguments.is_object()) return std::nullopt;
  std::string text;
  if (auto command = arguments.find("command"); command != arguments.end() && command->is_string()) {
    text = command->get<std::string>();
  }
  if (auto args = arguments.find("args"); args != arguments.end() && args->is_array()) {
    for (const auto& item : *args) {
      if (item.is_string()) text += " " + item.get<std::string>();
    }
  }
  text = normalize_source_path(text);
  const std::string lowered = ascii_lowercase(text);
  static constexpr std::array<std::string_view, 4> kItemVerbs = {"remove-item", "move-item", "copy-item", "rename-item"};
  static constexpr std::array<std::string_view, 4> kPosixVerbs = {"rm", "mv", "cp", "unlink"};
  bool has_verb = false;
  for (std::string_view verb : kItemVerbs) has_verb = has_verb || lowered.find(verb) != std::string::npos;
  for (std::string_view verb : kPosixVerbs) has_verb = has_verb || has_command_word(text, verb);
  if (!has_verb) return std::nullopt;
  for (const std::string& path : tracker.protected_sources()) {
    if (text.find(path) != std::string::npos) return std::string(kProtectedXlsxRefusal);
  }
  return std::nullopt;
}

}  // namespace mirel::agent::command_safety
