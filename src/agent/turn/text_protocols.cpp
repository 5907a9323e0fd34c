#include "agent/turn/text_protocols.h"

#include <algorithm>
#include <array>
#include <string>

#include "agent/completion/tool_markup_guard.h"
#include "base/ascii.h"
#include "base/utf.h"

namespace mirel::agent {
namespace {

using namespace std::string_view_literals;

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// Offset of the first character after leading Unicode white space.
std::size_t leading_space_length(std::string_view text) {
  std::string_view rest = trim_unicode_whitespace(text);
  if (rest.empty()) return text.size();
  return static_cast<std::size_t>(rest.data() - text.data());
}

std::string_view skip_leading_space(std::string_view text) { return text.substr(leading_space_length(text)); }

// The offset just past a closing fence line ("```" alone, white space aside).
std::optional<std::size_t> closing_fence_line_end(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t newline = text.find('\n', start);
    std::size_t line_end = newline == std::string_view::npos ? text.size() : newline;
    std::string_view line = text.substr(start, line_end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim_unicode_whitespace(line) == "```") return newline == std::string_view::npos ? text.size() : newline + 1;
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  return std::nullopt;
}

// Just past `lower_tag` when it follows `position` after white space; else `position`.
std::size_t skip_closing_tag(std::string_view text, std::size_t position, std::string_view lower_tag) {
  std::string_view rest = text.substr(position);
  std::size_t space = leading_space_length(rest);
  std::string head = ascii_lowercase(rest.substr(space, lower_tag.size()));
  return head == lower_tag ? position + space + lower_tag.size() : position;
}

// Subagent blocks count only after a short text that announces delegation and
// does not present an example.
bool subagent_block_intro_check(std::string_view before) {
  std::string_view trimmed = trim_unicode_whitespace(before);
  if (trimmed.empty()) return true;
  if (count_scalars(trimmed) > 600) return false;
  std::string lower = ascii_lowercase(trimmed);
  for (std::string_view word : {"```"sv, "example"sv, "format"sv, "sample"sv}) {
    if (contains(lower, word)) return false;
  }
  for (std::string_view word : {"subagent"sv, "sub-agent"sv, "delegate"sv, "parallel"sv}) {
    if (contains(lower, word)) return true;
  }
  return false;
}

std::optional<std::size_t> block_end_after_opener(std::string_view text, std::size_t after_opener) {
  std::size_t at = after_opener;
  while (at < text.size() && (text[at] == '\r' || text[at] == '\n')) ++at;
  std::string_view rest = text.substr(at);
  if (auto length = leading_json_object_end(rest)) {
    std::size_t end = at + *length;
    std::string_view tail = skip_leading_space(text.substr(end));
    if (tail.size() >= 3 && tail.starts_with("```")) {
      return static_cast<std::size_t>(tail.data() - text.data()) + 3;
    }
    return end;
  }
  if (auto line_end = closing_fence_line_end(rest)) return at + *line_end;
  return std::nullopt;
}

std::optional<std::size_t> block_end_after_tag(std::string_view text, std::size_t after_tag,
                                               std::string_view closing_tag) {
  std::size_t at = after_tag + leading_space_length(text.substr(after_tag));
  std::string_view rest = text.substr(at);
  if (auto length = leading_json_object_end(rest)) return skip_closing_tag(text, at + *length, closing_tag);
  std::size_t closing = ascii_lowercase(rest).find(closing_tag);
  if (closing == std::string::npos) return std::nullopt;
  return at + closing + closing_tag.size();
}

struct Candidate {
  std::size_t start;
  std::size_t end;
};

}  // namespace

std::optional<std::size_t> leading_json_object_end(std::string_view text) {
  std::size_t at = leading_space_length(text);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{') ++depth;
    else if (c == '}' && --depth == 0) return i + 1;
  }
  return std::nullopt;
}

bool contains_text_tool_protocol(std::string_view text) {
  std::string lower = ascii_lowercase(text);
  if (contains(lower, "[mirel_ai assistant workspace tool action request - already executed]")) return true;
  if (contains(lower, "```mirel_ai_tool") || contains(lower, "<mirel_ai_tool") || contains(lower, "</mirel_ai_tool>")) {
    return true;
  }
  bool call_members = contains(text, "\"calls\"") && contains(text, "\"name\"");
  if (call_members && skip_leading_space(text).starts_with('{')) return true;
  return call_members && contains(lower, "mirel_ai_tool");
}

bool contains_dsml_tool_markup(std::string_view text) { return text_has_tool_call_markup(text); }

bool asks_for_tool_protocol_text(std::string_view user_text) {
  std::string lower = ascii_lowercase(user_text);
  if (!contains(lower, "dsml")) return false;
  constexpr std::array kWords = {"解释"sv, "展示"sv, "原文"sv, "示例"sv, "协议格式"sv,
                                 "explain"sv, "example"sv, "literal"sv, "quote"sv};
  return std::any_of(kWords.begin(), kWords.end(), [&](std::string_view w) { return contains(lower, w); });
}

bool detect_text_subagent_protocol(std::string_view text) {
  std::string lower = ascii_lowercase(text);
  if (contains(lower, "```mirel_ai_subagents") || contains(lower, "<mirel_ai_subagents") ||
      contains(lower, "</mirel_ai_subagents>")) {
    return true;
  }
  return contains(lower, "mirel_ai_subagents") && contains(text, "\"tasks\"") && contains(text, "\"prompt\"");
}

std::optional<std::size_t> detect_text_tool_protocol(std::string_view text) {
  std::string lower = ascii_lowercase(text);
  std::optional<Candidate> best;
  auto consider = [&](std::size_t start, std::optional<std::size_t> end) {
    // Candidates come in priority order: a later one wins only with a smaller start.
    if (end && (!best || start < best->start)) best = Candidate{start, *end};
  };
  constexpr std::string_view kToolFence = "```mirel_ai_tool";
  constexpr std::string_view kSubagentFence = "```mirel_ai_subagents";
  if (std::size_t at = text.find(kToolFence); at != std::string_view::npos) {
    consider(at, block_end_after_opener(text, at + kToolFence.size()));
  }
  if (std::size_t at = text.find(kSubagentFence); at != std::string_view::npos && subagent_block_intro_check(text.substr(0, at))) {
    consider(at, block_end_after_opener(text, at + kSubagentFence.size()));
  }
  constexpr std::string_view kToolTag = "<mirel_ai_tool>";
  constexpr std::string_view kSubagentTag = "<mirel_ai_subagents>";
  if (std::size_t at = lower.find(kToolTag); at != std::string::npos) {
    consider(at, block_end_after_tag(text, at + kToolTag.size(), "</mirel_ai_tool>"));
  }
  if (std::size_t at = lower.find(kSubagentTag); at != std::string::npos && subagent_block_intro_check(text.substr(0, at))) {
    consider(at, block_end_after_tag(text, at + kSubagentTag.size(), "</mirel_ai_subagents>"));
  }
  std::size_t json_start = leading_space_length(text);
  bool call_like = contains(text, "\"calls\"") || (contains(text, "\"tasks\"") && contains(text, "\"prompt\""));
  if (json_start < text.size() && text[json_start] == '{' && call_like) {
    if (auto length = leading_json_object_end(text)) consider(json_start, *length);
  }
  if (!best) return std::nullopt;
  return best->end;
}

}  // namespace mirel::agent
