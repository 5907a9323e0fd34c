#include "agent/reports/text_outline.h"

#include "agent/reports/model_report.h"
#include "base/utf.h"

namespace mirel::agent {

namespace {

// The text of a list item ("- x", "* x", "12. x"), or none.
std::optional<std::string_view> list_item_text(std::string_view line) {
  if (line.starts_with("- ") || line.starts_with("* ")) return line.substr(2);
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits > 0 && line.substr(digits, 2) == ". ") return line.substr(digits + 2);
  return std::nullopt;
}

}  // namespace

TextOutline extract_text_outline(std::string_view text) {
  TextOutline outline;
  std::vector<std::string> paragraph;
  auto end_paragraph = [&] {
    if (paragraph.empty()) return;
    std::string joined;
    for (std::size_t i = 0; i < paragraph.size(); ++i) joined += (i ? " " : "") + paragraph[i];
    outline.paragraphs.push_back(std::move(joined));
    paragraph.clear();
  };
  bool in_code = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    line = trim_unicode_whitespace(line);
    if (line.starts_with("```")) {
      end_paragraph();
      in_code = !in_code;
      continue;
    }
    if (in_code) continue;
    if (line.empty() || line.starts_with('#')) {
      end_paragraph();
      continue;
    }
    if (line.starts_with("![")) continue;
    if (auto item = list_item_text(line)) {
      end_paragraph();
      std::string cleaned = strip_markdown_emphasis(trim_unicode_whitespace(*item));
      if (!cleaned.empty()) outline.bullets.push_back(std::move(cleaned));
      continue;
    }
    line.remove_prefix(std::min(line.find_first_not_of('>'), line.size()));
    std::string cleaned = strip_markdown_emphasis(trim_unicode_whitespace(line));
    if (!cleaned.empty()) paragraph.push_back(std::move(cleaned));
  }
  end_paragraph();
  return outline;
}

}  // namespace mirel::agent
