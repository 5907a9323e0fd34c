#include "agent/tools/plugin_result_evidence.h"

#include <gtest/gtest.h>

#include <functional>

#include "agent/tools/image_evidence_fixtures.h"
#include "agent/tools/session_image_assets.h"
#include "agent/tools/tool_result_images.h"
#include "base/base64.h"
#include "core/agent_home.h"
#include <fstream>
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::agent::tools {
namespace {

using testing::evidence_for;
using testing::make_png;

const std::string kPng = make_png(40, 30);

std::string parse_error(const json::Value& value) {
  auto parsed = parse_image_evidence(value);
  return parsed.ok() ? "ok" : parsed.error().message;
}

TEST(ImageEvidenceRecords, ReadAndWriteTheirJsonForms) {
  json::Value base = evidence_for(kPng, 40, 30);
  struct Case {
    const char* name;
    std::function<void(json::Value&)> change;
    std::string expected;  // "ok" or a fragment of the error
  };
  const Case cases[] = {
      {"unknown member ignored", [](json::Value& v) { v["extra"] = 1; }, "ok"},
      {"unknown member in an axis ignored", [](json::Value& v) { v["axes"][0]["extra"] = true; }, "ok"},
      {"unknown member in requirements refused",
       [](json::Value& v) {
         v["requirements"] = {{"durationSeconds", 10.0}, {"majorTickStepSeconds", 2.0}, {"coverage", "full"}, {"x", 1}};
       },
       "unknown field `x`"},
      {"null optionals are none",
       [](json::Value& v) {
         v["hostSource"] = nullptr;
         v["requirements"] = nullptr;
       },
       "ok"},
      {"null range in an axis", [](json::Value& v) { v["axes"][0]["range"] = nullptr; }, "invalid type: null"},
      {"float width", [](json::Value& v) { v["imageWidth"] = 40.0; }, "invalid type"},
      {"negative width", [](json::Value& v) { v["imageWidth"] = -1; }, "invalid value"},
      {"integer min reads as a number", [](json::Value& v) { v["axes"][0]["range"]["min"] = 0; }, "ok"},
      {"member errors before missing fields",
       [](json::Value& v) {
         v.erase("schema");
         v["axes"] = 5;
       },
       "invalid type"},
      {"missing schema first", [](json::Value& v) {
         v.erase("schema");
         v.erase("imageSha256");
       },
       "missing field `schema`"},
      {"bare integer", [](json::Value& v) { v = 5; }, "invalid type"},
  };
  for (const auto& c : cases) {
    json::Value value = base;
    c.change(value);
    std::string error = parse_error(value);
    if (std::string(c.expected) == "ok") {
      EXPECT_EQ(error, "ok") << c.name;
    } else {
      EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
      EXPECT_TRUE(error.starts_with("PLUGIN_IMAGE_EVIDENCE_INVALID: ")) << c.name;
    }
  }
}

TEST(ImageEvidenceRecords, WriteOptionalFieldsAsTheirFormSays) {
  json::Value value = evidence_for(kPng, 40, 30);
  value.erase("actualRange");
  value["coverage"] = "partial";
  value["axes"][0].erase("majorTickStep");
  ImageEvidence evidence = parse_image_evidence(value).value();
  json::Value written = serialize_image_evidence(evidence);
  EXPECT_TRUE(written["actualRange"].is_null());
  EXPECT_FALSE(written.contains("hostSource"));
  EXPECT_FALSE(written.contains("requirements"));
  EXPECT_TRUE(written["axes"][0]["majorTickStep"].is_null());
  EXPECT_FALSE(written.contains("extra"));
  EXPECT_EQ(parse_image_evidence(written).value().axes.size(), 1u);

  auto range = json::decode<AxisRange>(json::Value::array({0, 10, "seconds"}));
  ASSERT_TRUE(range.ok());
  EXPECT_EQ(range->max, 10.0);
  EXPECT_NE(json::decode<AxisRange>(json::Value::array({0, 10})).error().message.find("invalid length 2"),
            std::string::npos);
  EXPECT_NE(json::decode<AxisRange>(json::Value::array({0, 10, "seconds", 1})).error().message.find("invalid length 4"),
            std::string::npos);
}

TEST(ImageEvidenceChecks, RefuseInconsistentEvidenceWithTheirReason) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> change;
    std::string expected;
  };
  const std::string big(140000, 'x');
  const Case cases[] = {
      {"valid", [](json::Value&) {}, "ok"},
      {"budget", [&](json::Value& v) { v["hostSource"] = big; }, "PLUGIN_IMAGE_EVIDENCE_INVALID: metadata budget exceeded"},
      {"schema", [](json::Value& v) { v["schema"] = "v2"; }, "invalid identity, range or output facts"},
      {"label with a tab", [](json::Value& v) { v["windowId"] = "a\tb"; }, "invalid identity, range or output facts"},
      {"blank label", [](json::Value& v) { v["dataEpoch"] = "  "; }, "invalid identity, range or output facts"},
      {"short digest", [](json::Value& v) { v["imageSha256"] = "abc"; }, "invalid identity, range or output facts"},
      {"frozen buffer", [](json::Value& v) { v["liveBufferFrozen"] = true; }, "invalid identity, range or output facts"},
      {"no channels", [](json::Value& v) { v["includedChannels"] = json::Value::array(); },
       "invalid identity, range or output facts"},
      {"too many pixels", [](json::Value& v) { v["imageWidth"] = 70000; v["imageHeight"] = 1000; },
       "invalid identity, range or output facts"},
      {"tick outside range", [](json::Value& v) { v["axes"][0]["majorTicks"] = {0.0, 10.5}; v["axes"][0].erase("majorTickStep"); },
       "invalid rendered ticks"},
      {"ticks not increasing", [](json::Value& v) { v["axes"][0]["majorTicks"] = {2.0, 2.0}; v["axes"][0].erase("majorTickStep"); },
       "invalid rendered ticks"},
      {"subplot 256", [](json::Value& v) { v["axes"][0]["subplot"] = 256; }, "invalid rendered ticks"},
      {"step disagrees", [](json::Value& v) { v["axes"][0]["majorTickStep"] = 2.5; }, "tick vector disagrees with step"},
      {"tick at the margin", [](json::Value& v) { v["axes"][0]["majorTicks"] = {-0.00000005, 10.00000005}; v["axes"][0]["majorTickStep"] = 10.0000001; },
       "ok"},
      {"shared range", [](json::Value& v) { v["actualRange"]["max"] = 9.0; v["requestedRange"]["max"] = 9.0; },
       "shared range disagrees with subplot"},
      {"full without requested", [](json::Value& v) { v.erase("requestedRange"); },
       "full coverage requires requested and actual range"},
      {"full mismatch", [](json::Value& v) { v["requestedRange"]["max"] = 20.0; }, "full coverage range mismatch"},
      {"requirements met", [](json::Value& v) { v["requirements"] = {{"durationSeconds", 10.0}, {"majorTickStepSeconds", 2.0}, {"coverage", "full"}}; },
       "ok"},
      {"requirements missed", [](json::Value& v) { v["requirements"] = {{"durationSeconds", 5.0}, {"majorTickStepSeconds", 2.0}, {"coverage", "full"}}; },
       "REPORT_IMAGE_REQUIREMENT_MISMATCH: use a full image with the requested duration and actual major grid for window scope-1"},
  };
  for (const auto& c : cases) {
    json::Value value = evidence_for(kPng, 40, 30);
    c.change(value);
    std::string error = parse_error(value);
    if (c.expected == "ok") {
      EXPECT_EQ(error, "ok") << c.name;
    } else {
      EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
    }
  }
}

TEST(ImageEvidenceChecks, MatchThePngBytes) {
  ImageEvidence evidence = parse_image_evidence(evidence_for(kPng, 40, 30)).value();
  EXPECT_TRUE(verify_png_against_evidence(evidence, kPng).ok());
  const std::string mismatch = "PLUGIN_IMAGE_EVIDENCE_INVALID: PNG hash or dimensions do not match evidence";
  ImageEvidence upper = evidence;
  for (char& c : upper.image_sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(verify_png_against_evidence(upper, kPng).ok());
  ImageEvidence wrong_width = evidence;
  wrong_width.image_width = 41;
  EXPECT_EQ(verify_png_against_evidence(wrong_width, kPng).error().message, mismatch);
  EXPECT_EQ(verify_png_against_evidence(evidence, make_png(40, 30, 9)).error().message, mismatch);
  EXPECT_EQ(verify_png_against_evidence(evidence, kPng.substr(0, 20)).error().message, mismatch);
}

TEST(ImageEvidenceChecks, DescribeThePluginOutputFacts) {
  json::Value value = evidence_for(kPng, 40, 30);
  value["axes"][0]["range"]["min"] = 0.0000001;
  value["axes"][0]["majorTicks"] = {0.0000001, 10.0};
  value["axes"][0].erase("majorTickStep");
  value.erase("actualRange");
  value["coverage"] = "partial";
  ImageEvidence evidence = parse_image_evidence(value).value();
  EXPECT_EQ(describe_plugin_output_facts(evidence),
            "Plugin output facts / 插件输出事实: per-subplot ranges; subplot 0: unverified seconds/division; "
            "coverage=partial; timebase=sampled; continuity=not_verified. PNG SHA-256: " +
                sha256_hex(kPng) + ". Physical sample rate is not independently verified / 未独立验证物理采样率。");
  evidence.actual_range = AxisRange{0.0000001, 2.5, "seconds"};
  evidence.axes[0].major_tick_step = 2;
  EXPECT_NE(describe_plugin_output_facts(evidence).find(": 0.0000001..2.5 seconds (span 2.4999999); subplot 0: 2 seconds/division;"),
            std::string::npos);
}

TEST(ImageEvidenceChecks, StoredEvidenceIsCheckedAgainstTheStoredImage) {
  testing::TempDir home;
  testing::ScopedEnv env;
  env.set("MIREL_AI_HOME", home.path().string());
  ToolImageOrigin origin{"S", "m1", "call-1"};
  auto dataUrl = [](const std::string& bytes, const char* mime) {
    return std::string("data:") + mime + ";base64," + base64_encode(bytes);
  };
  json::Value result{{"__mirel_aiImageAttachment", {{"mimeType", "image/png"}, {"dataUrl", dataUrl(kPng, "image/png")}}},
                     {"structuredContent", {{"imageEvidence", evidence_for(kPng, 40, 30)}}}};
  ASSERT_TRUE(attach_tool_result_images(result, origin).ok());
  std::string id = result["imageAssets"][0]["imageId"];
  EXPECT_EQ(result["imageAssets"][0]["evidence"]["hostSource"], (json::Value{{"workspaceToolCallId", "call-1"}}));
  auto verified = load_verified_image_evidence("S", id);
  ASSERT_TRUE(verified.ok()) << verified.error().message;
  ASSERT_TRUE(std::holds_alternative<json::Value>(*verified));
  EXPECT_EQ(std::get<json::Value>(*verified)["imageWidth"], 40);

  json::Value plain{{"__mirel_aiImageAttachment", {{"mimeType", "image/png"}, {"dataUrl", dataUrl(make_png(4, 4), "image/png")}}}};
  ASSERT_TRUE(attach_tool_result_images(plain, origin).ok());
  auto none = load_verified_image_evidence("S", plain["imageAssets"][0]["imageId"].get<std::string>());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(std::holds_alternative<NoEvidence>(*none));

  // The image replaced on disk after the evidence was stored.
  auto folder = session_assets_dir(home.path(), "S").value();
  std::ofstream(folder / (id + ".png"), std::ios::binary | std::ios::trunc) << make_png(40, 30, 5);
  EXPECT_EQ(load_verified_image_evidence("S", id).error().message, "AI session image asset content hash mismatch");
}

TEST(ImageEvidenceChecks, FailTheAttachmentWhenThePngDisagrees) {
  testing::TempDir home;
  testing::ScopedEnv env;
  env.set("MIREL_AI_HOME", home.path().string());
  const std::string url = "data:image/png;base64," + base64_encode(kPng);
  const std::string mismatch = "PLUGIN_IMAGE_EVIDENCE_INVALID: PNG hash or dimensions do not match evidence";
  json::Value wrong_sha = evidence_for(kPng, 40, 30);
  wrong_sha["imageSha256"] = std::string(64, 'a');
  json::Value wrong_width = evidence_for(kPng, 40, 30);
  wrong_width["imageWidth"] = 41;
  for (const auto& evidence : {wrong_sha, wrong_width}) {
    json::Value result{{"__mirel_aiImageAttachment", {{"mimeType", "image/png"}, {"dataUrl", url}}},
                       {"structuredContent", json::Value::array({json::Value{{"imageEvidence", evidence}}})}};
    EXPECT_EQ(attach_tool_result_images(result, {"S", "m", "c"}).error().message, mismatch);
    EXPECT_FALSE(result.contains("imageAssets"));
  }
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);
  json::Value jpeg_result{
      {"__mirel_aiImageAttachment", {{"mimeType", "image/jpeg"}, {"dataUrl", "data:image/jpeg;base64," + base64_encode(jpeg)}}},
      {"structuredContent", {{"imageEvidence", evidence_for(jpeg, 40, 30)}}}};
  EXPECT_EQ(attach_tool_result_images(jpeg_result, {"S", "m", "c"}).error().message, mismatch);
}

}  // namespace
}  // namespace mirel::agent::tools
