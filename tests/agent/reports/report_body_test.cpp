#include "agent/reports/report_body.h"

#include <gtest/gtest.h>

namespace mirel::agent {
namespace {

TEST(ReportBody, EmptyReportKeepsLeadAndConclusion) {
  ModelGeneratedReport report;
  report.summary = "one\r\ntwo <x>";
  EXPECT_EQ(render_model_report_body(report, {}, "Evidence images", ""),
            "<div class=\"lead\">one<br>two &lt;x&gt;</div><div class=\"report-conclusion\"><p></p></div>");
}

TEST(ReportBody, SectionsFiguresAndLeftovers) {
  ModelGeneratedReport report;
  report.summary = "S";
  report.conclusion = "C";
  ModelGeneratedReportSection first{"H1", {"p"}, {"b"}, ModelGeneratedReportTable{{"A", "B"}, {{"x"}, {"x", "y", "z"}}},
                                    {{"c", "i1", std::nullopt}, {"c", "gone", std::nullopt}}};
  ModelGeneratedReportSection second{"H2", {}, {}, std::nullopt, {{"c", "i1", std::nullopt}}};
  report.sections = {first, second};
  std::vector<VerifiedReportImage> images = {{"i1", "one.png", "data:image/png;base64,AA", std::string("  ")},
                                             {"i2", "two.png", "data:image/png;base64,BB", std::string("a < b")}};
  std::string figure1 =
      "<figure class=\"report-image\"><img src=\"data:image/png;base64,AA\" alt=\"one.png\" loading=\"lazy\">"
      "<figcaption>one.png</figcaption></figure>";
  std::string figure2 =
      "<figure class=\"report-image\"><img src=\"data:image/png;base64,BB\" alt=\"two.png\" loading=\"lazy\">"
      "<figcaption>a &lt; b</figcaption></figure>";
  EXPECT_EQ(render_model_report_body(report, images, "证据图片", "<article>cited</article>"),
            "<div class=\"lead\">S</div><article class=\"report-section\"><h3>H1</h3><p>p</p><ul><li>b</li></ul>"
            "<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>x</td><td></td></tr>"
            "<tr><td>x</td><td>y</td></tr></tbody></table>" +
                figure1 + "</article><article class=\"report-section\"><h3>H2</h3>" + figure1 +
                "</article><article>cited</article><section class=\"report-images\"><h3>证据图片</h3>" + figure2 +
                "</section><div class=\"report-conclusion\"><p>C</p></div>");
  images.pop_back();
  EXPECT_EQ(render_model_report_body(report, images, "x", "").find("report-images"), std::string::npos);
}

}  // namespace
}  // namespace mirel::agent
