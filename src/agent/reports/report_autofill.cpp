#include "agent/reports/report_autofill.h"

#include <cctype>

#include "agent/reports/model_report.h"
#include "base/utf.h"

namespace mirel::agent {
namespace {

using json::Value;

std::string_view trim(std::string_view text) { return trim_unicode_whitespace(text); }

// "- x", "* x" or "12. x": the item text; none for other lines.
std::optional<std::string_view> bullet_text(std::string_view line) {
  if (line.starts_with("- ") || line.starts_with("* ")) return line.substr(2);
  std::size_t digits = 0;
  while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
  if (digits > 0 && line.substr(digits).starts_with(". ")) return line.substr(digits + 2);
  return std::nullopt;
}

void keep(std::vector<std::string>& list, std::string_view text) {
  std::string clean(trim(strip_markdown_emphasis(text)));
  if (!clean.empty()) list.push_back(std::move(clean));
}

struct Derived {
  std::string title;
  std::string summary;
  std::string conclusion;
  std::string heading;
  std::vector<std::string> paragraphs;
  std::vector<std::string> bullets;
};

std::string derive_title(const ReportAutofillContext& context) {
  std::string_view rest = context.user_request;
  while (true) {
    std::size_t end = rest.find('\n');
    std::string_view line = trim(rest.substr(0, end));
    if (!line.empty() && !line.starts_with('#')) {
      std::string stripped(trim(strip_markdown_emphasis(line)));
      if (!stripped.empty()) return stripped;
      break;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return context.english ? "Agent task report" : "Agent 任务报告";
}

Derived derive(const ReportAutofillContext& context) {
  Derived d;
  d.title = derive_title(context);
  ReportTextParts parts;
  if (context.assistant_text) parts = split_report_text(*context.assistant_text);
  if (parts.paragraphs.empty() && parts.bullets.empty()) parts = split_report_text(context.user_request);
  const auto& first = !parts.paragraphs.empty() ? parts.paragraphs.front() : !parts.bullets.empty() ? parts.bullets.front() : d.summary;
  d.summary = first.empty() ? (context.english ? "Completed the task: " : "已完成任务：") + d.title : first;
  const auto& last = !parts.paragraphs.empty() ? parts.paragraphs.back() : !parts.bullets.empty() ? parts.bullets.back() : d.conclusion;
  d.conclusion = last.empty() ? d.summary : last;
  d.heading = context.english ? "Results" : "执行结果";
  d.paragraphs = parts.paragraphs.empty() && parts.bullets.empty() ? std::vector<std::string>{d.summary} : parts.paragraphs;
  if (d.paragraphs.size() > 12) d.paragraphs.resize(12);
  d.bullets = parts.bullets;
  if (d.bullets.size() > 24) d.bullets.resize(24);
  return d;
}

void fill_text(Value& arguments, const char* key, const std::string& derived, std::size_t limit) {
  auto it = arguments.find(key);
  std::string_view own = it != arguments.end() && it->is_string() ? trim(it->get_ref<const std::string&>()) : "";
  arguments[key] = std::string(take_scalars(own.empty() ? std::string_view(derived) : own, limit));
}

bool non_empty_array(const Value& section, const char* key) {
  auto it = section.find(key);
  return it != section.end() && it->is_array() && !it->empty();
}

Value text_array(const std::vector<std::string>& texts) {
  Value list = Value::array();
  for (const auto& text : texts) list.push_back(text);
  return list;
}

void fill(const ReportAutofillContext& context, Value& arguments) {
  if (!arguments.is_object()) arguments = Value::object();
  Derived d = derive(context);
  fill_text(arguments, "title", d.title, 120);
  fill_text(arguments, "summary", d.summary, 2000);
  fill_text(arguments, "conclusion", d.conclusion, 4000);
  auto sections = arguments.find("sections");
  if (sections == arguments.end() || !sections->is_array() || sections->empty()) {
    arguments["sections"] = Value::array({default_report_section(d.heading, d.paragraphs, d.bullets)});
    return;
  }
  bool section_images = arguments.contains("imagePolicy");
  for (const Value& section : *sections) section_images = section_images || (section.is_object() && section.contains("images"));
  if (!section_images && sections->size() > 12) sections->erase(sections->begin() + 12, sections->end());
  for (Value& section : *sections) {
    if (!section.is_object()) {
      section = default_report_section(d.heading, d.paragraphs, d.bullets);
      continue;
    }
    fill_text(section, "heading", d.heading, 160);
    normalize_report_section(section);
    if (!non_empty_array(section, "paragraphs") && !non_empty_array(section, "bullets") && !section.contains("table") &&
        !non_empty_array(section, "images")) {
      section["paragraphs"] = text_array(d.paragraphs);
      section["bullets"] = text_array(d.bullets);
    }
  }
}

}  // namespace

ReportTextParts split_report_text(std::string_view markdown) {
  ReportTextParts parts;
  std::string paragraph;
  bool in_fence = false;
  auto end_paragraph = [&] {
    keep(parts.paragraphs, paragraph);
    paragraph.clear();
  };
  while (!markdown.empty() || !paragraph.empty()) {
    if (markdown.empty()) {
      end_paragraph();
      break;
    }
    std::size_t end = markdown.find('\n');
    std::string_view line = trim(markdown.substr(0, end));
    markdown.remove_prefix(end == std::string_view::npos ? markdown.size() : end + 1);
    if (line.starts_with("```") || line.starts_with("~~~")) {
      end_paragraph();
      in_fence = !in_fence;
      continue;
    }
    if (in_fence || line.empty() || line.starts_with('#') || line.starts_with("![")) {
      end_paragraph();
      continue;
    }
    if (auto item = bullet_text(line)) {
      end_paragraph();
      keep(parts.bullets, *item);
      continue;
    }
    if (!paragraph.empty()) paragraph += ' ';
    paragraph += line;
  }
  return parts;
}

Value default_report_section(std::string_view heading, const std::vector<std::string>& paragraphs,
                             const std::vector<std::string>& bullets) {
  Value section = Value::object();
  section["heading"] = std::string(heading);
  section["paragraphs"] = text_array(paragraphs);
  section["bullets"] = text_array(bullets);
  return section;
}

void autofill_agent_report(const ReportAutofillContext& context, std::vector<WorkspaceToolCall>& calls,
                           const std::set<std::string, std::less<>>& report_tool_names) {
  for (auto& call : calls) {
    if (report_tool_names.contains(call.name)) fill(context, call.arguments);
  }
}

}  // namespace mirel::agent
