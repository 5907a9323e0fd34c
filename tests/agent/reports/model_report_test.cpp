#include "agent/reports/model_report.h"

#include <gtest/gtest.h>

#include "core/json/reader.h"

namespace mirel::agent {
namespace {

json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : json::Value();
}

std::string read_error(std::string_view text) {
  auto report = parse_model_generated_report_value(parse(text));
  return report.ok() ? std::string() : report.error().message;
}

TEST(ModelReport, ReadingIsStrict) {
  auto minimal = parse_model_generated_report_value(parse(R"({"title":"t","summary":"s","sections":[],"conclusion":"c"})"));
  ASSERT_TRUE(minimal.ok());
  EXPECT_FALSE(minimal->tool_activities);
  EXPECT_FALSE(minimal->images);
  EXPECT_FALSE(minimal->image_policy);
  EXPECT_TRUE(minimal->content_refs.empty());
  auto empty_list = parse_model_generated_report_value(
      parse(R"({"title":"t","summary":"s","sections":[],"conclusion":"c","toolActivities":[],"images":null})"));
  ASSERT_TRUE(empty_list.ok());
  EXPECT_TRUE(empty_list->tool_activities && empty_list->tool_activities->empty());
  EXPECT_FALSE(empty_list->images);

  const std::string base = R"("summary":"s","sections":[],"conclusion":"c")";
  struct Case {
    std::string json;
    std::string error;
  };
  const std::string prefix = "Invalid model-generated Agent report content: ";
  const Case cases[] = {
      {R"({"title":1,"extra":1,)" + base + "}", prefix + "unknown field `extra`, expected one of `title`, `summary`, "
                                                        "`sections`, `conclusion`, `toolActivities`, `images`, `imagePolicy`, `contentRefs`"},
      {R"({"title":"t",)" + base + R"(,"contentRefs":null})", prefix + "invalid type: null, expected a sequence"},
      {R"({"title":"t",)" + base + R"(,"imagePolicy":"Auto"})",
       prefix + "unknown variant `Auto`, expected one of `auto`, `selected`, `none`"},
      {R"({"title":"t",)" + base + R"(,"imagePolicy":1})", prefix + "invalid type: integer `1`, expected string or map"},
      {R"({"title":"t",)" + base + R"(,"imagePolicy":{"none":null}})", ""},
      {R"({"title":"t",)" + base + R"(,"imagePolicy":null})", "REPORT_IMAGE_POLICY_INVALID: imagePolicy cannot be null"},
      {R"({"title":"t",)" + base + R"(,"imagePolicy":"selected"})",
       "REPORT_IMAGE_POLICY_INVALID: selected requires at least one image reference"},
      {R"({"title":"t",)" + base + R"(,"imagePolicy":"none","images":[{"toolCallId":"a","imageId":"b"}]})",
       "REPORT_IMAGE_POLICY_INVALID: none cannot include image references"},
      {R"({"title":"t",)" + base + R"(,"toolActivities":[{"toolName":"a","activity":"x","purpose":"p","result":"r"}]})",
       prefix + "missing field `failureReason`"},
      {R"({"title":"t",)" + base + R"(,"toolActivities":[{"toolResultIndex":-1,"toolName":"a","activity":"x","purpose":"p","result":"r","failureReason":""}]})",
       prefix + "invalid value: integer `-1`, expected u64"},
      {R"({"title":"t","summary":"s","conclusion":"c","sections":[["h",["p"],[]]]})", ""},
      {R"({"title":"t","summary":"s","conclusion":"c","sections":[["h",["p"]]]})",
       prefix + "invalid length 2, expected struct ModelGeneratedReportSection with 5 elements"},
      {R"({"title":"t","summary":"s","conclusion":"c","sections":[{"heading":"h","paragraphs":[],"bullets":[],"table":{"columns":["a"],"rows":[["x",1]]}}]})",
       prefix + "invalid type: integer `1`, expected a string"},
      {R"({"title":"t",)" + base + R"(,"contentRefs":[{"toolCallId":"a","contentId":"bad","blockIds":["x"]}]})",
       "REPORT_CONTENT_REFERENCE_INVALID: invalid or duplicate content reference"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.json), c.error) << c.json;

  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += std::string(i ? "," : "") + R"({"toolCallId":"a","imageId":"i)" + std::to_string(i) + "\"}";
  EXPECT_EQ(read_error(R"({"title":"t",)" + base + R"(,"imagePolicy":"none","images":[)" + seventeen + "]}"),
            "REPORT_IMAGE_POLICY_INVALID: at most 16 images may be selected");
}

TEST(ModelReport, NormalizationFoldsAliasesAndCutsTexts) {
  json::Value raw = parse(R"({"tool_activities":[{"tool":" read ","call_id":"c1","index":" +2 ","activity":"  a  ",
      "purpose":" ","result":"r","failure_reason":"  ","other":1}, 5],
    "toolActivities":" ", "extra":1, "title":"  T  ",
    "sections":[{"heading":"h","body":"one","points":["x"," ",3],"table":{"columns":[" "],"rows":[]},"x":1}],
    "images":[{"tool_call_id":"c","image_id":"i","caption":" cap ","z":1}, "bad"]})");
  json::Value normalized = normalize_report_arguments(raw);
  EXPECT_EQ(normalized, parse(R"({"title":"T",
    "toolActivities":[{"toolName":"read","toolCallId":"c1","toolResultIndex":2,"activity":"a","result":"r","failureReason":""},{}],
    "sections":[{"heading":"h","paragraphs":["one"],"bullets":["x"]}],
    "images":[{"toolCallId":"c","imageId":"i","caption":"cap"}]})"));

  json::Value minus = normalize_report_arguments(parse(R"({"toolActivities":[{"toolResultIndex":"-1"}]})"));
  EXPECT_EQ(minus["toolActivities"][0]["toolResultIndex"], "-1");

  json::Value thirteen = parse(R"({"sections":[]})");
  for (int i = 0; i < 13; ++i) thirteen["sections"].push_back(parse(R"({"heading":"h"})"));
  EXPECT_EQ(normalize_report_arguments(thirteen)["sections"].size(), 12u);
  thirteen["sections"][3]["images"] = json::Value::array();
  EXPECT_EQ(normalize_report_arguments(thirteen)["sections"].size(), 13u);

  json::Value table = normalize_report_arguments(parse(
      R"({"sections":[{"heading":"h","table":{"columns":["a"],"rows":[[1,2],["1","2","3","4","5","6","7","8","9","10"]]}}]})"));
  EXPECT_EQ(table["sections"][0]["table"]["rows"], parse(R"([["1","2","3","4","5","6","7","8"]])"));
  EXPECT_EQ(normalize_report_arguments(parse(R"({"title":")" + std::string(130, 'x') + "\"}"))["title"],
            std::string(120, 'x'));
}

AiConversationReportToolResult fact(std::string name, std::optional<std::string> call, bool ok,
                                    std::vector<std::string> images = {}) {
  AiConversationReportToolResult result;
  result.name = std::move(name);
  result.tool_call_id = std::move(call);
  result.ok = ok;
  for (auto& id : images) result.image_assets.push_back({std::nullopt, id, id + ".png", "image/png"});
  return result;
}

TEST(ModelReport, ImageChoiceAndChecks) {
  std::vector<AiConversationReportToolResult> facts = {fact("shot", "c1", false, {"a"}), fact("shot", std::nullopt, true, {"b"}),
                                                       fact("shot", "c3", true, {"c", "d"}), fact("other", "c4", true, {"c"})};
  ModelGeneratedReport report;
  auto chosen = select_report_images(report, facts);
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0], (ModelGeneratedReportImage{"c3", "c", std::nullopt}));
  EXPECT_EQ(chosen[1].image_id, "d");
  report.image_policy = ReportImagePolicy::selected;
  EXPECT_TRUE(select_report_images(report, facts).empty());
  report.images = std::vector<ModelGeneratedReportImage>{{"c4", "c", "top"}};
  report.sections.push_back(ModelGeneratedReportSection{"h", {}, {}, std::nullopt, {{"c3", "d", std::nullopt}}});
  chosen = select_report_images(report, facts);
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].image_id, "d");
  EXPECT_EQ(chosen[1].tool_call_id, "c4");

  struct Case {
    std::vector<ModelGeneratedReportImage> images;
    std::string error;
  };
  const Case cases[] = {
      {{{" c3 ", " c ", std::nullopt}}, ""},
      {{{"c3", " ", std::nullopt}}, "Model-generated report image requires exact toolCallId and imageId values"},
      {{{"c3", "c", std::nullopt}, {"c4", "c", std::nullopt}}, "Model-generated report image `c` is referenced more than once"},
      {{{"c9", "c", std::nullopt}}, "Model-generated report image `c` does not match a recorded tool call"},
      {{{"c4", "d", std::nullopt}}, "Model-generated report image `d` was not returned by tool call `c4`"},
  };
  for (const Case& c : cases) {
    Status status = validate_report_image_refs(facts, c.images, nullptr);
    EXPECT_EQ(status.ok() ? "" : status.error().message, c.error);
  }
  Status refused = validate_report_image_refs(facts, {{"c3", "c", std::nullopt}}, [](const auto&, const auto&) -> Status {
    return fail("REPORT_IMAGE_SOURCE_FAILED: image must come from a successful tool result");
  });
  EXPECT_EQ(refused.error().message, "REPORT_IMAGE_SOURCE_FAILED: image must come from a successful tool result");
}

TEST(ModelReport, ToolActivitiesClaimRecordedResults) {
  std::vector<AiConversationReportToolResult> facts = {fact("read", "c1", true), fact("read", "c2", true),
                                                       fact("build", "c3", false)};
  auto activity = [](std::string name, std::string reason, std::optional<std::uint64_t> index = std::nullopt,
                     std::optional<std::string> call = std::nullopt) {
    return ModelGeneratedToolActivity{index, call, name, "a", "p", "r", reason};
  };
  struct Case {
    std::vector<ModelGeneratedToolActivity> activities;
    std::string error;
  };
  const Case cases[] = {
      {{activity("read", ""), activity("read", "  ")}, ""},
      {{activity("read", ""), activity("read", ""), activity("read", "")},
       "Model-generated tool activity `read` does not match a unique recorded tool result"},
      {{activity("read", "", 1), activity("read", "", 1)},
       "Model-generated tool activity `read` does not match a unique recorded tool result"},
      {{activity("read", "", std::nullopt, "c2"), activity("read", "", std::nullopt, "c2")},
       "Model-generated tool activity `read` does not match a unique recorded tool result"},
      {{activity("read", "", 9)}, "Model-generated tool activity `read` does not match a unique recorded tool result"},
      {{activity("read", "boom")}, "Successful tool activity `read` must use an empty failureReason"},
      {{activity("build", " ")}, "Failed tool activity `build` must provide a failureReason"},
      {{activity("build", "linker failed", 2, "c3")}, ""},
  };
  for (const Case& c : cases) {
    Status status = validate_report_tool_activities(facts, c.activities);
    EXPECT_EQ(status.ok() ? "" : status.error().message, c.error);
  }
}

TEST(ModelReport, FailureReasonsAndTails) {
  auto failed = fact("build", "c", false);
  failed.detail = " **Error**: `make` __failed__ ";
  EXPECT_EQ(tool_activity_failure_reason(failed), "Error: make failed");
  failed.detail = "``";
  EXPECT_EQ(tool_activity_failure_reason(failed), "The recorded tool result failed without a detailed runtime reason.");
  EXPECT_EQ(tool_activity_failure_reason(fact("x", "c", true)), "");
  EXPECT_EQ(tail_with_omission_marker("abcdef", 6), "abcdef");
  EXPECT_EQ(tail_with_omission_marker("abcdef", 4), "... earlier output omitted ...\ndef");
  EXPECT_EQ(tail_with_omission_marker("ééééé", 3), "... earlier output omitted ...\néé");
}

}  // namespace
}  // namespace mirel::agent
