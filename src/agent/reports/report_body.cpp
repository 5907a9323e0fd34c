#include "agent/reports/report_body.h"

#include <algorithm>
#include <set>

#include "agent/reports/report_html_text.h"
#include "base/utf.h"

namespace mirel::agent {

std::string render_report_figure(const VerifiedReportImage& image) {
  bool captioned = image.caption && !trim_unicode_whitespace(*image.caption).empty();
  return "<figure class=\"report-image\"><img src=\"" + escape_html(image.data_url) + "\" alt=\"" +
         escape_html(image.name) + "\" loading=\"lazy\"><figcaption>" +
         join_lines_with_br(captioned ? *image.caption : image.name) + "</figcaption></figure>";
}

std::string render_model_report_body(const ModelGeneratedReport& report, const std::vector<VerifiedReportImage>& images,
                                     std::string_view leftover_label, std::string_view content_blocks) {
  std::set<std::string> placed;
  for (const auto& section : report.sections) {
    for (const auto& ref : section.images) placed.insert(ref.image_id);
  }
  std::string out = "<div class=\"lead\">" + join_lines_with_br(report.summary) + "</div>";
  for (const auto& section : report.sections) {
    out += "<article class=\"report-section\"><h3>" + escape_html(section.heading) + "</h3>";
    for (const auto& paragraph : section.paragraphs) out += "<p>" + join_lines_with_br(paragraph) + "</p>";
    if (!section.bullets.empty()) {
      out += "<ul>";
      for (const auto& bullet : section.bullets) out += "<li>" + join_lines_with_br(bullet) + "</li>";
      out += "</ul>";
    }
    if (section.table) {
      out += "<table><thead><tr>" + render_report_table_head(section.table->columns) + "</tr></thead><tbody>" +
             render_report_table_body(section.table->columns.size(), section.table->rows) + "</tbody></table>";
    }
    for (const auto& ref : section.images) {
      auto image = std::find_if(images.begin(), images.end(), [&](const auto& i) { return i.image_id == ref.image_id; });
      if (image != images.end()) out += render_report_figure(*image);
    }
    out += "</article>";
  }
  out += content_blocks;
  std::string leftovers;
  for (const auto& image : images) {
    if (!placed.contains(image.image_id)) leftovers += render_report_figure(image);
  }
  if (!leftovers.empty()) {
    out += "<section class=\"report-images\"><h3>" + escape_html(leftover_label) + "</h3>" + leftovers + "</section>";
  }
  return out + "<div class=\"report-conclusion\"><p>" + join_lines_with_br(report.conclusion) + "</p></div>";
}

}  // namespace mirel::agent
