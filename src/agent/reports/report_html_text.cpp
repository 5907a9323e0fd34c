#include "agent/reports/report_html_text.h"

#include <optional>

#include "base/utf.h"

namespace mirel::agent {

namespace {

std::string_view trim(std::string_view text) { return trim_unicode_whitespace(text); }

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// The cells of a Markdown table row, or none when the line is not one.
std::optional<std::vector<std::string>> parse_markdown_table_row(std::string_view line) {
  std::string_view row = trim(line);
  if (row.find('|') == std::string_view::npos) return std::nullopt;
  if (row.size() > 1) {
    if (row.front() == '|') row.remove_prefix(1);
    if (!row.empty() && row.back() == '|') row.remove_suffix(1);
  }
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    std::size_t bar = row.find('|', start);
    cells.emplace_back(trim(row.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (cells.size() < 2) return std::nullopt;
  return cells;
}

bool is_separator_row(const std::vector<std::string>& cells) {
  for (std::string_view cell : cells) {
    if (!cell.empty() && cell.front() == ':') cell.remove_prefix(1);
    if (!cell.empty() && cell.back() == ':') cell.remove_suffix(1);
    if (cell.size() < 3 || cell.find_first_not_of('-') != std::string_view::npos) return false;
  }
  return true;
}

// Digits, a full stop and a space: the length of that prefix, or 0.
std::size_t ordered_item_prefix(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || text.substr(digits, 2) != ". ") return 0;
  return digits + 2;
}

class MarkdownConverter {
 public:
  std::string run(std::string_view text) {
    auto lines = split_lines(text);
    for (std::size_t at = 0; at < lines.size(); ++at) at = handle(lines, at);
    if (in_fence_) emit_fence();
    flush();
    close_list();
    return std::move(out_);
  }

 private:
  enum class List { none, unordered, ordered };

  // Handles the line at `at`; returns the index of the last line it consumed.
  std::size_t handle(const std::vector<std::string_view>& lines, std::size_t at) {
    std::string_view raw = lines[at];
    std::string_view t = trim(raw);
    if (t.size() >= 3 && t.starts_with("```")) {
      flush();
      close_list();
      if (in_fence_) emit_fence();
      in_fence_ = !in_fence_;
      return at;
    }
    if (in_fence_) {
      fence_lines_.emplace_back(raw);
      return at;
    }
    if (t.empty()) {
      flush();
      close_list();
      return at;
    }
    if (auto head = parse_markdown_table_row(raw); head && at + 1 < lines.size()) {
      auto separator = parse_markdown_table_row(lines[at + 1]);
      if (separator && separator->size() == head->size() && is_separator_row(*separator)) {
        flush();
        close_list();
        std::vector<std::vector<std::string>> body;
        std::size_t next = at + 2;
        for (; next < lines.size(); ++next) {
          auto row = parse_markdown_table_row(lines[next]);
          if (!row || row->size() != head->size()) break;
          body.push_back(std::move(*row));
        }
        out_ += "<table><thead><tr>" + render_markdown_table_head(*head) + "</tr></thead><tbody>" +
                render_markdown_table_body(body) + "</tbody></table>";
        return next - 1;
      }
    }
    std::size_t hashes = 0;
    while (hashes < t.size() && t[hashes] == '#') ++hashes;
    if (hashes >= 1 && hashes <= 6 && hashes < t.size() && t[hashes] == ' ') {
      flush();
      close_list();
      const char* tag = hashes == 1 ? "h3" : "h4";
      out_ += std::string("<") + tag + ">" + render_code_spans(trim(t.substr(hashes + 1))) + "</" + tag + ">";
      return at;
    }
    if (t.starts_with("- ") || t.starts_with("* ")) {
      flush();
      open_list(List::unordered);
      out_ += "<li>" + render_code_spans(t.substr(2)) + "</li>";
      return at;
    }
    if (std::size_t prefix = ordered_item_prefix(t); prefix != 0) {
      flush();
      open_list(List::ordered);
      out_ += "<li>" + render_code_spans(trim(t.substr(prefix - 1))) + "</li>";
      return at;
    }
    if (t.starts_with("> ")) {
      flush();
      close_list();
      out_ += "<blockquote>" + render_code_spans(t.substr(2)) + "</blockquote>";
      return at;
    }
    close_list();
    paragraph_.emplace_back(t);
    return at;
  }

  void emit_fence() {
    std::string code;
    for (std::size_t i = 0; i < fence_lines_.size(); ++i) {
      if (i > 0) code += '\n';
      code += fence_lines_[i];
    }
    out_ += "<pre><code>" + escape_html(code) + "</code></pre>";
    fence_lines_.clear();
  }

  void flush() {
    if (paragraph_.empty()) return;
    std::string joined;
    for (std::size_t i = 0; i < paragraph_.size(); ++i) {
      if (i > 0) joined += ' ';
      joined += paragraph_[i];
    }
    out_ += "<p>" + render_code_spans(joined) + "</p>";
    paragraph_.clear();
  }

  void close_list() {
    if (list_ == List::unordered) out_ += "</ul>";
    if (list_ == List::ordered) out_ += "</ol>";
    list_ = List::none;
  }

  void open_list(List kind) {
    if (list_ == kind) return;
    close_list();
    out_ += kind == List::unordered ? "<ul>" : "<ol>";
    list_ = kind;
  }

  std::string out_;
  List list_ = List::none;
  bool in_fence_ = false;
  std::vector<std::string> fence_lines_;
  std::vector<std::string> paragraph_;
};

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string join_lines_with_br(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out += escape_html(line);
    if (end == std::string_view::npos) break;
    out += "<br>";
    start = end + 1;
  }
  return out;
}

std::string render_bold_markdown(std::string_view text) {
  std::string out;
  std::size_t plain_start = 0;
  std::size_t at = 0;
  while (at + 1 < text.size()) {
    bool matched = false;
    for (std::string_view marker : {std::string_view("**"), std::string_view("__")}) {
      if (text.substr(at, 2) != marker) continue;
      std::size_t close = text.find(marker, at + 2);
      if (close == std::string_view::npos || close == at + 2) continue;
      out += escape_html(text.substr(plain_start, at - plain_start));
      out += "<strong>" + escape_html(text.substr(at + 2, close - at - 2)) + "</strong>";
      at = close + 2;
      plain_start = at;
      matched = true;
      break;
    }
    if (!matched) ++at;
  }
  out += escape_html(text.substr(plain_start));
  return out;
}

std::string render_code_spans(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (bool code = false;; code = !code) {
    std::size_t tick = text.find('`', start);
    std::string_view piece = text.substr(start, tick == std::string_view::npos ? std::string_view::npos : tick - start);
    out += code ? "<code>" + escape_html(piece) + "</code>" : render_bold_markdown(piece);
    if (tick == std::string_view::npos) break;
    start = tick + 1;
  }
  return out;
}

std::string markdown_to_report_html(std::string_view text) { return MarkdownConverter().run(text); }

std::string render_report_table_head(const std::vector<std::string>& columns) {
  std::string out;
  for (const auto& column : columns) out += "<th>" + join_lines_with_br(column) + "</th>";
  return out;
}

std::string render_report_table_body(std::size_t column_count, const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    out += "<tr>";
    for (std::size_t i = 0; i < column_count; ++i) {
      out += "<td>" + (i < row.size() ? join_lines_with_br(row[i]) : std::string()) + "</td>";
    }
    out += "</tr>";
  }
  return out;
}

std::string render_markdown_table_head(const std::vector<std::string>& cells) {
  std::string out;
  for (const auto& cell : cells) out += "<th>" + render_code_spans(cell) + "</th>";
  return out;
}

std::string render_markdown_table_body(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    out += "<tr>";
    for (const auto& cell : row) out += "<td>" + render_code_spans(cell) + "</td>";
    out += "</tr>";
  }
  return out;
}

std::string render_content_block_html(const ContentBlock& block) {
  std::string out = "<article class=\"report-section report-native-content\"><h3>" + escape_html(block.heading()) + "</h3>";
  if (const auto* paragraph = std::get_if<ContentParagraph>(&block)) {
    out += "<p>" + join_lines_with_br(paragraph->text) + "</p>";
  } else if (const auto* bullets = std::get_if<ContentBullets>(&block)) {
    out += "<ul>";
    for (const auto& item : bullets->items) out += "<li>" + escape_html(item) + "</li>";
    out += "</ul>";
  } else if (const auto* table = std::get_if<ContentTable>(&block)) {
    out += "<div class=\"report-native-table\"><table><thead><tr>";
    for (const auto& column : table->columns) out += "<th>" + escape_html(column) + "</th>";
    out += "</tr></thead><tbody>";
    for (const auto& row : table->rows) {
      out += "<tr>";
      for (const auto& cell : row) out += "<td>" + escape_html(cell) + "</td>";
      out += "</tr>";
    }
    out += "</tbody></table></div>";
  }
  return out + "</article>";
}

std::string render_selected_content_blocks(const std::vector<std::vector<ContentBlock>>& selected) {
  std::string out;
  for (const auto& blocks : selected) {
    for (const auto& block : blocks) out += render_content_block_html(block);
  }
  return out;
}

}  // namespace mirel::agent
