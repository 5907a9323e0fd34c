#include "agent/turn/runtime_text.h"

#include <array>

#include "agent/turn/intent_phrases.h"
#include "core/json/value_equality.h"

namespace mirel::agent {
namespace {

using namespace std::string_view_literals;

// Full-width and CJK terminators, each three bytes in UTF-8.
constexpr std::array kWideTerminators = {"！"sv, "："sv, "；"sv, "？"sv, "。"sv};

bool is_ascii_terminator(char c) {
  return c == '\n' || c == '\r' || c == '!' || c == '.' || c == ':' || c == ';' || c == '?';
}

}  // namespace

std::string member_name_key(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') key.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key.push_back(c);
  }
  return key;
}

std::string streamed_answer_text(std::span<const AiAgentStreamEvent> events) {
  std::string text;
  for (const AiAgentStreamEvent& event : events) {
    if (event.type == "delta" && event.text) text += *event.text;
  }
  return text;
}

std::vector<std::string> clause_pieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  auto flush = [&](std::size_t end) {
    std::string piece = normalize_text(text.substr(start, end - start));
    if (!piece.empty()) pieces.push_back(std::move(piece));
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_ascii_terminator(text[i])) {
      flush(i);
      start = ++i;
      continue;
    }
    bool wide = false;
    for (std::string_view terminator : kWideTerminators) {
      if (text.substr(i, terminator.size()) == terminator) {
        flush(i);
        i += terminator.size();
        start = i;
        wide = true;
        break;
      }
    }
    if (!wide) ++i;
  }
  flush(text.size());
  return pieces;
}

bool differs_apart_from_content(const mirel::json::Value& a, const mirel::json::Value& b) {
  if (!a.is_object()) return false;
  for (const auto& [key, value] : a.items()) {
    if (key == "content") continue;
    auto found = b.is_object() ? b.find(key) : b.end();
    if (!b.is_object() || found == b.end() || !json::json_values_equal(value, *found)) return true;
  }
  return false;
}

}  // namespace mirel::agent
