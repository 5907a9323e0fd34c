#include "agent/image_tasks/image_task_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirel::image_tasks {
namespace {

using ::testing::HasSubstr;

// A manifest with every required key, `extra` spliced in before the closing brace and `request`
// as given.
std::string manifest(const std::string& extra = "", const std::string& request =
                                                        R"({"prompt":"p","size":"auto","quality":"auto","outputFormat":"png","background":"auto","count":1})") {
  return R"({"schemaVersion":1,"taskId":"gpt-image-1-1","status":"queued","favorite":false,"createdAtMs":5,)"
         R"("updatedAtMs":6,"model":"gpt-5","request":)" +
         request + extra + "}";
}

std::string outcome(const std::string& text) {
  auto task = parse_image_task_manifest(text);
  return task.ok() ? image_task_manifest_text(*task) : "!" + task.error().message;
}

TEST(ImageTaskRecords, ManifestsReadAndWriteAsTheirKeysSay) {
  const std::string written = outcome(manifest(R"(,"providerId":null,"error":null,"future":{"x":[1]})"));
  EXPECT_EQ(written,
            "{\n  \"schemaVersion\": 1,\n  \"taskId\": \"gpt-image-1-1\",\n  \"status\": \"queued\",\n"
            "  \"favorite\": false,\n  \"createdAtMs\": 5,\n  \"updatedAtMs\": 6,\n  \"providerId\": null,\n"
            "  \"modelId\": null,\n  \"model\": \"gpt-5\",\n  \"request\": {\n    \"prompt\": \"p\",\n"
            "    \"size\": \"auto\",\n    \"quality\": \"auto\",\n    \"outputFormat\": \"png\",\n"
            "    \"outputCompression\": null,\n    \"background\": \"auto\",\n    \"count\": 1,\n"
            "    \"referencePaths\": []\n  },\n  \"outputs\": []\n}\n");
  EXPECT_EQ(outcome(written), written);

  const std::string output =
      R"({"id":"output-01","providerCallId":"c","fileName":"output-01.png","workspaceRelativePath":"w","assetUri":"u","mimeType":"image/png","sizeBytes":3,"sha256":"s","more":1})";
  const std::string with_output = outcome(manifest(R"(,"outputs":[)" + output + R"(],"startedAtMs":7,"error":"e")"));
  EXPECT_THAT(with_output, HasSubstr("\"startedAtMs\": 7,\n  \"providerId\": null"));
  EXPECT_THAT(with_output, HasSubstr("\"sha256\": \"s\"\n    }\n  ],\n  \"error\": \"e\"\n}\n"));
  EXPECT_THAT(with_output, ::testing::Not(HasSubstr("more")));
}

TEST(ImageTaskRecords, RefusedManifestsNameWhatIsWrong) {
  struct Case {
    std::string text;
    std::string error_part;
  };
  const Case cases[] = {
      {R"({"schemaVersion":1,"taskId":"gpt-image-1-1","status":"queued","createdAtMs":5,"updatedAtMs":6,"model":"m","request":{"prompt":"p","size":"auto","quality":"auto","outputFormat":"png","background":"auto","count":1}})",
       "missing field `favorite`"},
      {manifest("", R"({"prompt":"p","size":"auto","quality":"auto","outputFormat":"png","background":"auto","count":1,"n":2})"),
       "unknown field `n`, expected one of `prompt`, `size`, `quality`, `outputFormat`, `outputCompression`, "
       "`background`, `count`, `referencePaths`"},
      {manifest(R"(,"outputs":null)"), "invalid type: null"},
      {manifest("", R"({"prompt":"p","size":"auto","quality":"auto","outputFormat":"png","background":"auto","count":1,"referencePaths":null})"),
       "invalid type: null"},
      {manifest("", R"({"prompt":"p","size":"auto","quality":"auto","outputFormat":"png","background":"auto","count":256})"),
       "invalid value: integer `256`"},
      {manifest(R"(,"favorite":true)"), "duplicate field `favorite`"},
      {manifest() + " {}", "trailing characters"},
      {"\xEF\xBB\xBF" + manifest(), "expected value"},
      {R"({"schemaVersion":1,"taskId":"t","status":"Queued","favorite":false,"createdAtMs":5,"updatedAtMs":6,"model":"m","request":{}})",
       "unknown variant `Queued`, expected one of `queued`, `running`, `completed`, `partial`, `failed`, `cancelled`, "
       "`interrupted`"},
      {R"({"schemaVersion":1,"taskId":"t","status":"queued","favorite":false,"createdAtMs":-1,"updatedAtMs":6,"model":"m","request":{}})",
       "invalid value: integer `-1`"},
      {R"([1,"t","queued",false,5,6])", "invalid length 8, expected struct GptImageTask with 14 elements"},
      {"[]", "invalid length 0"},
      {"5", "invalid type: integer `5`, expected struct GptImageTask"},
  };
  for (const Case& c : cases) EXPECT_THAT(outcome(c.text), HasSubstr(c.error_part)) << c.text;

  const std::string compression_null =
      manifest("", R"({"prompt":"p","size":"auto","quality":"auto","outputFormat":"png","background":"auto","count":0,"outputCompression":null})");
  auto accepted = parse_image_task_manifest(compression_null);
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ(accepted->request.count, 0);
  EXPECT_EQ(accepted->request.output_compression, std::nullopt);
  // The positional form: the fields that have defaults may be left off at the end.
  auto positional = parse_image_task_manifest(
      R"([1,"gpt-image-1-1","running",true,5,6,null,null,"p","m","gpt-5",["a","auto","auto","webp",80,"auto",2]])");
  ASSERT_TRUE(positional.ok()) << positional.error().message;
  EXPECT_EQ(positional->request.output_compression, 80);
  EXPECT_TRUE(positional->outputs.empty());
}

TEST(ImageTaskRecords, AdapterRequestsRefuseForeignAndMissingKeys) {
  EXPECT_THAT(json::decode<FavoriteRequest>(json::Value::object()).error().message, HasSubstr("missing field `taskId`"));
  EXPECT_THAT(json::decode<DeleteTaskRequest>({{"taskId", "x"}}).error().message, HasSubstr("missing field `confirmed`"));
  EXPECT_THAT(json::decode<ExportOutputRequest>({{"taskId", "x"}, {"outputId", "o"}, {"n", 1}}).error().message,
              HasSubstr("unknown field `n`, expected `taskId` or `outputId`"));
}

}  // namespace
}  // namespace mirel::image_tasks
