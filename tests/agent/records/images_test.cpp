#include "agent/records/images.h"

#include <gtest/gtest.h>

#include "support/record_cases.h"

namespace mirel::agent {
namespace {

using testing::ReadCase;

TEST(ImageRecords, AttachmentAndPresentedImageReadByTheTable) {
  const ReadCase attachments[] = {
      {R"({"mimeType":"image/png","dataUrl":"data:image/png;base64,AA"})", "ok"},
      {R"({"assetId":null,"mimeType":"text/plain","dataUrl":""})", "ok"},
      {R"({"assetId":1,"mimeType":"image/png","dataUrl":""})", "invalid type: integer `1`, expected a string"},
      {R"({"dataUrl":""})", "missing field `mimeType`"},
      {R"([])", "invalid length 1, expected struct AiImageAttachment with 3 elements"},
      {R"([null])", "invalid length 1, expected struct AiImageAttachment with 3 elements"},
      {R"([null,"image/png"])", "invalid length 2, expected struct AiImageAttachment with 3 elements"},
      {R"([null,"image/png","d"])", "ok"},
      {R"([null,"image/png","d",1])", "invalid length 4, expected fewer elements in array"},
  };
  testing::expect_outcomes<AiImageAttachment>(attachments);
  const ReadCase presented[] = {
      {R"({"id":"i","assetId":"a","name":"n","mimeType":"m","dataUrl":"d"})", "ok"},
      {R"({"id":"i","assetId":"a","mimeType":"m","dataUrl":"d"})", "missing field `name`"},
      {R"(["i","a","n","m"])", "invalid length 4, expected struct AiPresentedImage with 5 elements"},
  };
  testing::expect_outcomes<AiPresentedImage>(presented);
}

TEST(ImageRecords, WritersLeaveOutOnlyAnAbsentAssetId) {
  auto attachment = testing::read_ok<AiImageAttachment>(R"({"assetId":null,"mimeType":"image/png","dataUrl":"d"})");
  EXPECT_EQ(json::encode(attachment).dump(), R"({"dataUrl":"d","mimeType":"image/png"})");
  attachment.asset_id = "a1";
  EXPECT_EQ(json::encode(attachment).dump(), R"({"assetId":"a1","dataUrl":"d","mimeType":"image/png"})");
  testing::expect_round_trip(attachment);

  AiPresentedImage image{"i", "a", "n", "image/png", "d"};
  EXPECT_EQ(json::encode_compact(image), R"({"id":"i","assetId":"a","name":"n","mimeType":"image/png","dataUrl":"d"})");
  EXPECT_EQ(json::encode(image).dump(), R"({"assetId":"a","dataUrl":"d","id":"i","mimeType":"image/png","name":"n"})");
}

TEST(ImageRecords, PresentedImageFromToolResult) {
  auto found = presented_image_from_tool_result(testing::value_of(
      R"({"ok":true,"__mirel_aiPresentedImage":{"id":"i","assetId":"a","name":"n","mimeType":"m","dataUrl":"d"}})"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->asset_id, "a");
  EXPECT_FALSE(presented_image_from_tool_result(testing::value_of(
                   R"({"__mirel_aiPresentedImage":{"id":"i","assetId":"a","mimeType":"m","dataUrl":"d"}})"))
                   .has_value());
  EXPECT_FALSE(presented_image_from_tool_result(testing::value_of(R"({"ok":true})")).has_value());
  EXPECT_FALSE(presented_image_from_tool_result(testing::value_of(R"([1])")).has_value());
}

TEST(ImageRecords, IdentityForm) {
  constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  // SHA-256 of the text "abc".
  constexpr const char* kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  auto identity = image_identity_form(testing::value_of(
      R"([{"assetId":"a1","mimeType":"image/png","dataUrl":"x"},)"
      R"({"assetId":"a1","mimeType":"image/png","dataUrl":"y"},)"
      R"({"assetId":"","mimeType":"image/jpeg","dataUrl":"abc"},)"
      R"({"mimeType":5},)"
      R"({"assetId":3,"dataUrl":7},)"
      R"("not an object"])"));
  ASSERT_EQ(identity.size(), 6u);
  EXPECT_EQ(identity[0], testing::value_of(R"({"assetId":"a1","mimeType":"image/png"})"));
  EXPECT_EQ(identity[1], identity[0]);
  EXPECT_EQ(identity[2], (mirel::json::Value{{"mimeType", "image/jpeg"}, {"sha256", kAbcSha256}}));
  EXPECT_EQ(identity[3], (mirel::json::Value{{"mimeType", 5}, {"sha256", kEmptySha256}}));
  EXPECT_EQ(identity[4], (mirel::json::Value{{"mimeType", nullptr}, {"sha256", kEmptySha256}}));
  EXPECT_EQ(identity[5], (mirel::json::Value{{"mimeType", nullptr}, {"sha256", kEmptySha256}}));
  EXPECT_EQ(image_identity_form(mirel::json::Value::array()), mirel::json::Value::array());
}

}  // namespace
}  // namespace mirel::agent
