#include "agent/reports/report_tool_schema.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/json/writer.h"

namespace mirel::agent {
namespace {

std::string golden_path(std::string_view name) {
  return std::string(MIREL_TEST_FIXTURES) + "/reports/report_tool_" + std::string(name) + ".json";
}

// The definition as a provider request carries it: keys sorted, pretty for review.
std::string definition_text(const ReportToolDefinition& definition) {
  return json::write_pretty(json::Value{{"description", definition.description}, {"parameters", definition.parameters}}) + "\n";
}

TEST(ReportToolSchema, MatchesTheGoldenDefinitions) {
  const std::pair<std::string_view, AgentReportRenderer> renderers[] = {
      {kStaticReportRenderer, AgentReportRenderer::static_v1},
      {kModelReportRendererV1, AgentReportRenderer::model_v1},
      {kModelReportRendererV2, AgentReportRenderer::model_v2},
  };
  for (const auto& [name, renderer] : renderers) {
    std::string actual = definition_text(build_report_tool_schema(renderer));
    if (std::getenv("MIREL_UPDATE_GOLDEN") != nullptr) std::ofstream(golden_path(name)) << actual;
    std::ifstream in(golden_path(name));
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(actual, expected) << name;
  }
}

TEST(ReportToolSchema, VariantsDifferWhereTheyShould) {
  auto v1 = build_report_tool_schema(AgentReportRenderer::model_v1);
  auto v2 = build_report_tool_schema(AgentReportRenderer::model_v2);
  EXPECT_FALSE(v1.parameters["properties"].contains("toolActivities"));
  EXPECT_FALSE(v1.parameters["properties"]["sections"]["items"]["properties"].contains("images"));
  EXPECT_EQ(v2.parameters["required"], v1.parameters["required"]);
  json::Value section_images = v2.parameters["properties"]["sections"]["items"]["properties"]["images"];
  json::Value root_images = v2.parameters["properties"]["images"];
  section_images.erase("description");
  root_images.erase("description");
  EXPECT_EQ(section_images, root_images);
  EXPECT_EQ(json::write_compact(v2.parameters).substr(0, 40), R"({"additionalProperties":false,"propertie)");
  EXPECT_NE(v1.description.find("If images is omitted or empty"), std::string::npos);
  EXPECT_EQ(build_report_tool_schema(AgentReportRenderer::static_v1).parameters["properties"], json::Value::object());
}

}  // namespace
}  // namespace mirel::agent
