#include "agent/records/report_facts.h"

#include <gtest/gtest.h>

#include "support/record_cases.h"

namespace mirel::agent {
namespace {

using testing::ReadCase;

TEST(ReportFactsRecords, ToolResultReadsByTheTable) {
  const ReadCase cases[] = {
      {R"({"name":"n","ok":true})", "ok"},
      {R"({"name":"n"})", "missing field `ok`"},
      {R"({"name":"n","ok":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"n","ok":true,"imageAssets":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"n","ok":true,"detail":null})", "invalid type: null, expected a string"},
      {R"({"name":"n","ok":true,"pluginName":null})", "ok"},
      {R"([])", "invalid length 0, expected struct AiConversationReportToolResult with 7 elements"},
      {R"(["n"])", "invalid length 3, expected struct AiConversationReportToolResult with 7 elements"},
      {R"(["n",null,"c"])", "invalid length 3, expected struct AiConversationReportToolResult with 7 elements"},
      {R"(["n",null,"c",true])", "ok"},
      {R"(["n",null,"c",true,"",[],[],1])", "invalid length 8, expected fewer elements in array"},
      {R"({"name":"n","ok":true,"imageAssets":[{"imageId":"i","name":"x"}]})", "missing field `mimeType`"},
      {R"({"name":"n","ok":true,"imageAssets":[[]]})",
       "invalid length 1, expected struct AiConversationReportImageAsset with 4 elements"},
      {R"({"name":"n","ok":true,"imageAssets":[[null,"i","x"]]})",
       "invalid length 3, expected struct AiConversationReportImageAsset with 4 elements"},
      {R"({"name":"n","ok":true,"contentAssets":[{"contentId":"c","format":"f","version":1,"sha256":"s","title":"t"}]})",
       "missing field `blocks`"},
      {R"({"name":"n","ok":true,"contentAssets":[["c","f",4294967296,"s","t",[]]]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"n","ok":true,"contentAssets":[{"contentId":"c","format":"f","version":1,"sha256":"s","title":"t","blocks":[],"extra":1}]})",
       "unknown field `extra`, expected one of `contentId`, `format`, `version`, `sha256`, `title`, `blocks`"},
      {R"("n")", "invalid type: string \"n\", expected struct AiConversationReportToolResult"},
  };
  testing::expect_outcomes<AiConversationReportToolResult>(cases);

  auto positional = testing::read_ok<AiConversationReportToolResult>(R"(["n",null,"c",true])");
  EXPECT_EQ(positional.tool_call_id, "c");
  EXPECT_FALSE(positional.plugin_name.has_value());
  EXPECT_TRUE(positional.ok);
}

TEST(ReportFactsRecords, ModifiedFilesAndSubagents) {
  const ReadCase files[] = {
      {R"({"path":"p","status":"renamed","additions":1,"deletions":0})", "ok"},
      {R"({"path":"p","status":"added","deletions":0})", "missing field `additions`"},
      {R"({"path":"p","additions":1})", "missing field `status`"},
      {R"({"path":"p","status":"added","additions":-1,"deletions":0})", "invalid value: integer `-1`, expected usize"},
      {R"({"path":"p","status":"added","additions":2.5,"deletions":0})",
       "invalid type: floating point `2.5`, expected usize"},
      {R"({"path":"p","status":"Added","additions":1,"deletions":0})",
       "unknown variant `Added`, expected one of `added`, `modified`, `deleted`, `renamed`"},
      {R"({"path":"p","status":{"renamed":null},"additions":1,"deletions":0})", "ok"},
      {R"({"path":"p","status":{"renamed":1},"additions":1,"deletions":0})", "invalid type: integer `1`, expected unit"},
      {R"({"path":"p","status":{},"additions":1,"deletions":0})", "invalid value: map, expected map with a single key"},
      {R"(["p","added",1])", "invalid length 3, expected struct AiConversationReportModifiedFile with 4 elements"},
  };
  testing::expect_outcomes<AiConversationReportModifiedFile>(files);
  const ReadCase subagents[] = {
      {R"({"name":"s","ok":true})", "ok"},
      {R"({"name":"s","role":null,"ok":false})", "ok"},
      {R"({"name":"s"})", "missing field `ok`"},
      {R"({"name":"s","ok":null})", "invalid type: null, expected a boolean"},
      {R"(["s",null,true])", "ok"},
      {R"([])", "invalid length 0, expected struct AiConversationReportSubagent with 3 elements"},
      {R"(["s"])", "invalid length 2, expected struct AiConversationReportSubagent with 3 elements"},
      {R"(["s","r"])", "invalid length 2, expected struct AiConversationReportSubagent with 3 elements"},
  };
  testing::expect_outcomes<AiConversationReportSubagent>(subagents);
  auto file = testing::read_ok<AiConversationReportModifiedFile>(
      R"({"path":"p","status":"deleted","additions":0,"deletions":4})");
  EXPECT_EQ(json::encode(file).dump(), R"({"additions":0,"deletions":4,"path":"p","status":"deleted"})");
  auto subagent = testing::read_ok<AiConversationReportSubagent>(R"({"name":"s","ok":true})");
  EXPECT_EQ(json::encode(subagent).dump(), R"({"name":"s","ok":true,"role":null})");
}

TEST(ReportFactsRecords, FactsAreWrittenWithEveryKeyAndReadBack) {
  auto facts = testing::read_ok<AiConversationReportFacts>(R"({"sourceMessageId":"m"})");
  EXPECT_EQ(json::encode(facts).dump(),
            R"({"modifiedFiles":[],"sourceMessageId":"m","subagents":[],"toolResults":[]})");
  EXPECT_EQ(testing::read_outcome<AiConversationReportFacts>(R"([])"),
            "invalid length 0, expected struct AiConversationReportFacts with 4 elements");
  EXPECT_EQ(testing::read_outcome<AiConversationReportFacts>(R"(["m"])"), "ok");

  auto full = testing::read_ok<AiConversationReportFacts>(
      R"({"sourceMessageId":"m","toolResults":[{"name":"n","ok":false,"imageAssets":[)"
      R"({"imageId":"i","name":"x","mimeType":"image/png","evidence":{"w":[1,2.5,"z"]}},)"
      R"({"imageId":"j","name":"y","mimeType":"image/png","evidence":7}],)"
      R"("contentAssets":[{"contentId":"c","format":"f","version":1,"sha256":"s","title":"t",)"
      R"("blocks":[{"id":"b","kind":"table","heading":"h"}]}]}],)"
      R"("subagents":[{"name":"s","role":"r","ok":true}],)"
      R"("modifiedFiles":[{"path":"p","status":"modified","additions":1,"deletions":2}]})");
  testing::expect_round_trip(full);
  EXPECT_EQ(json::encode(full.tool_results[0].content_assets[0]).dump(),
            R"({"blocks":[{"heading":"h","id":"b","kind":"table"}],"contentId":"c","format":"f","sha256":"s",)"
            R"("title":"t","version":1})");
  auto tool = testing::read_ok<AiConversationReportToolResult>(R"({"name":"n","ok":true})");
  EXPECT_EQ(json::encode(tool).dump(),
            R"({"contentAssets":[],"detail":"","imageAssets":[],"name":"n","ok":true,"pluginName":null,"toolCallId":null})");
  EXPECT_EQ(json::encode(full.tool_results[0].image_assets[1]).dump(),
            R"({"evidence":7,"imageId":"j","mimeType":"image/png","name":"y"})");

  // One bad image asset fails the whole facts record.
  EXPECT_EQ(testing::read_outcome<AiConversationReportFacts>(
                R"({"sourceMessageId":"m","toolResults":[{"name":"n","ok":true,"imageAssets":[{"imageId":"i","name":"x"}]}]})"),
            "missing field `mimeType`");
}

TEST(ReportFactsRecords, ImageAssetsAreReadLenientlyFromToolResults) {
  ImageEvidenceValidator accept_objects_with_width = [](const mirel::json::Value& evidence) -> std::optional<mirel::json::Value> {
    if (evidence.is_object() && evidence.contains("width")) return mirel::json::Value{{"width", evidence["width"]}};
    return std::nullopt;
  };
  auto tool_result = testing::value_of(
      R"({"result":{"imageAssets":[)"
      R"({"imageId":"a","name":1,"mimeType":"image/png"},)"
      R"({"imageId":"b","name":"n","mimeType":"image/png"},)"
      R"({"imageId":"c","name":"n","mimeType":"image/png","evidence":{"height":1}},)"
      R"({"imageId":"d","name":"n","mimeType":"image/png","evidence":{"width":3,"extra":true}},)"
      R"({"imageId":"","name":"","mimeType":""},)"
      R"("e",["f","n","m"]]},"imageAssets":[{"imageId":"outer","name":"n","mimeType":"m"}]})");
  auto assets = read_report_image_assets(tool_result, accept_objects_with_width);
  ASSERT_EQ(assets.size(), 4u);
  EXPECT_EQ(assets[0].image_id, "b");
  EXPECT_FALSE(assets[0].evidence.has_value());
  EXPECT_EQ(assets[1].image_id, "c");
  EXPECT_FALSE(assets[1].evidence.has_value());  // refused evidence keeps the asset
  EXPECT_EQ(assets[2].evidence, testing::value_of(R"({"width":3})"));
  EXPECT_EQ(assets[3].image_id, "");
  EXPECT_EQ(assets[3].name, "");

  // Without `result` the record's own list counts; a list that is not an array gives none.
  EXPECT_EQ(read_report_image_assets(testing::value_of(R"({"imageAssets":[{"imageId":"o","name":"n","mimeType":"m"}]})"),
                                     accept_objects_with_width)
                .size(),
            1u);
  EXPECT_TRUE(read_report_image_assets(testing::value_of(R"({"imageAssets":{"imageId":"o"}})"), accept_objects_with_width)
                  .empty());
}

}  // namespace
}  // namespace mirel::agent
