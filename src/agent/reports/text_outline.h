#pragma once
// The prose of a Markdown-like answer in a simple shape for report autofill: its paragraphs
// (each joined into one line) and its list items; headings, images, code blocks and quote markers
// are dropped and the emphasis markers removed.

#include <string>
#include <string_view>
#include <vector>

namespace mirel::agent {

struct TextOutline {
  std::vector<std::string> paragraphs;
  std::vector<std::string> bullets;
  friend bool operator==(const TextOutline&, const TextOutline&) = default;
};

TextOutline extract_text_outline(std::string_view text);

}  // namespace mirel::agent
