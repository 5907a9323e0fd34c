#include "agent/records/html_preview_observation.h"

#include <gtest/gtest.h>

#include "support/record_cases.h"

namespace mirel::agent {
namespace {

constexpr const char* kOwnKeys = R"("observationId":"o","toolCallId":"c","imageId":"i","mimeType":"image/png")";
constexpr const char* kEvidenceKeys =
    R"("sessionId":"s","sourcePath":"p","sourceSha256":"h","sourceRevision":"r","previewInstanceId":"v",)"
    R"("navigationGeneration":0,"viewport":{"width":800,"height":600},"capturedAt":"","pngSha256":"",)"
    R"("resourceStatus":{"resourceFailed":false,"settled":true})";

std::string observation(std::string_view own, std::string_view evidence, std::string_view extra = "") {
  std::string text(1, '{');
  text += own;
  for (std::string_view more : {evidence, extra}) {
    if (more.empty()) continue;
    text += ',';
    text += more;
  }
  text += '}';
  return text;
}

std::string outcome(const std::string& text) {
  auto read = read_html_preview_observation(testing::value_of(text));
  return read.ok() ? "ok" : read.error().message;
}

TEST(HtmlPreviewObservation, ReadsMergedEvidence) {
  auto read = read_html_preview_observation(testing::value_of(observation(kOwnKeys, kEvidenceKeys, R"("other":1)")));
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_FALSE(read->evidence.unsaved);
  EXPECT_EQ(read->evidence.viewport.width, 800u);
  EXPECT_EQ(read->evidence.navigation_generation, 0u);

  std::string positional_viewport = observation(kOwnKeys, kEvidenceKeys);
  positional_viewport.replace(positional_viewport.find(R"({"width":800,"height":600})"), 26, "[800,600]");
  auto same = read_html_preview_observation(testing::value_of(positional_viewport));
  ASSERT_TRUE(same.ok()) << same.error().message;
  EXPECT_EQ(*same, *read);

  // Written: own keys, then the evidence's keys at the same level, `unsaved` always.
  EXPECT_EQ(json::encode_compact(*read),
            std::string("{") + kOwnKeys +
                R"(,"sessionId":"s","sourcePath":"p","sourceSha256":"h","sourceRevision":"r","unsaved":false,)"
                R"("previewInstanceId":"v","navigationGeneration":0,"viewport":{"width":800,"height":600},)"
                R"("capturedAt":"","pngSha256":"","resourceStatus":{"resourceFailed":false,"settled":true}})");
  auto again = read_html_preview_observation(write_html_preview_observation(*read));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *read);
}

TEST(HtmlPreviewObservation, RefusesByTheTable) {
  std::string nested_evidence = std::string("{") + kOwnKeys + R"(,"evidence":{)" + kEvidenceKeys + "}}";
  std::string with = observation(kOwnKeys, kEvidenceKeys);
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = with;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    std::string input;
    const char* outcome;
  } cases[] = {
      {nested_evidence, "missing field `sessionId`"},
      {observation(R"("toolCallId":"c","imageId":"i","mimeType":"m")", kEvidenceKeys), "missing field `observationId`"},
      {observation(R"("observationId":"o","toolCallId":"c","imageId":"i","mimeType":"m")", ""), "missing field `sessionId`"},
      {observation(R"("toolCallId":"c","imageId":"i","mimeType":"m")", R"("sessionId":5)"),
       "missing field `observationId`"},
      {replaced(R"("navigationGeneration":0)", R"("navigationGeneration":-1)"),
       "invalid value: integer `-1`, expected u64"},
      {replaced(R"("width":800)", R"("width":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {replaced(R"({"width":800,"height":600})", "[800]"),
       "invalid length 1, expected struct AiHtmlPreviewViewport with 2 elements"},
      {replaced(R"({"resourceFailed":false,"settled":true})", "[false]"),
       "invalid length 1, expected struct AiHtmlPreviewResourceStatus with 2 elements"},
      {replaced(R"({"resourceFailed":false,"settled":true})", R"({"settled":true})"), "missing field `resourceFailed`"},
      {replaced(R"("capturedAt":"")", R"("capturedAt":"","unsaved":null)"), "invalid type: null, expected a boolean"},
      {replaced(R"("pngSha256":"")", R"("pngSha256":null)"), "invalid type: null, expected a string"},
      {"[1]", "invalid type: sequence, expected struct AiHtmlPreviewObservation"},
      {R"("x")", "invalid type: string \"x\", expected struct AiHtmlPreviewObservation"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.outcome) << c.input;
}

}  // namespace
}  // namespace mirel::agent
