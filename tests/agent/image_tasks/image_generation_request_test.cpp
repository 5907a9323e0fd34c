#include "agent/image_tasks/image_generation_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/image_tasks/image_task_fixture.h"
#include "base/base64.h"
#include "base/utf.h"
#include "support/sse_peer.h"

namespace mirel::image_tasks::testing {
namespace {

using ::testing::HasSubstr;

provider::ResolvedProviderConfig responses_provider(std::string model, std::string base_url = "http://127.0.0.1:9/v1") {
  provider::ResolvedProviderConfig config;
  config.base_url = std::move(base_url);
  config.model = std::move(model);
  config.api_key = "sk-test-secret";
  config.api_kind = provider::ApiKind::OpenAiResponses;
  return config;
}

TEST(ImageGenerationRequest, OnlyTextGptModelsOnResponsesProvidersMakeImages) {
  provider::ResolvedProviderConfig chat = responses_provider("gpt-5");
  chat.api_kind = provider::ApiKind::OpenAiChat;
  const std::pair<provider::ResolvedProviderConfig, std::string> cases[] = {
      {responses_provider("GPT-5"), "<ok>"},
      {responses_provider(" gpt-image-1 "),
       "The current default model `gpt-image-1` is an image model, not a Responses mainline model. Select a "
       "text-capable gpt-* Responses model."},
      {responses_provider("o3"),
       "The current default model `o3` is not a GPT model. Select a gpt-* model before generating images."},
      {chat, "GPT image generation requires an OpenAI Responses-compatible Provider"},
  };
  for (const auto& [config, expected] : cases) {
    Status checked = validate_image_generation_provider(config);
    EXPECT_EQ(checked.ok() ? "<ok>" : checked.error().message, expected) << config.model;
  }
}

TEST(ImageGenerationRequest, GeneratedImagesAreDecodedAndToldFromTheirBytes) {
  const std::string limit(kGeneratedImageLimitBytes - 8, 'x');
  const std::string png = fixture_bytes("image.png");
  struct Case {
    std::string base64;
    std::string expected;
  };
  const Case cases[] = {
      {base64_encode(png), "image/png png"},
      {base64_encode(fixture_bytes("image.jpg")), "image/jpeg jpg"},
      {base64_encode(fixture_bytes("image.webp")), "image/webp webp"},
      {base64_encode(png.substr(0, 8) + limit), "image/png png"},
      {base64_encode(png.substr(0, 8) + limit + "x"), "GPT image output exceeds the 32 MiB limit"},
      {base64_encode(fixture_bytes("image.gif")), "GPT image Provider returned an unsupported PNG, JPEG, or WebP payload"},
      {"iVBO*w0KGgo=", "GPT image Provider returned invalid base64: Invalid symbol 42, offset 4."},
      {"iVBORw0KGgo", "GPT image Provider returned invalid base64: Invalid input length."},
  };
  for (const Case& c : cases) {
    auto image = decode_generated_image({"ig_1", c.base64, "revised"});
    EXPECT_EQ(image.ok() ? image->mime_type + " " + image->extension : image.error().message, c.expected);
    if (image.ok()) {
      EXPECT_EQ(image->revised_prompt, "revised");
    }
  }
}

TEST(ImageGenerationRequest, InspectionSummaryCountsWithoutContent) {
  EXPECT_EQ(image_response_inspection_summary(""),
            "payloads=0 parseErrors=0 completed=false finalImages=0 partialImages=0 eventTypes=- outputItemTypes=- "
            "outputStatuses=- topLevelKeys=-");
  EXPECT_EQ(image_response_inspection_summary(
                R"({"status":"completed","output":[{"type":"image_generation_call","status":"completed","result":"QUJD","id":"ig"}]})"),
            "payloads=1 parseErrors=0 completed=true finalImages=1 partialImages=0 eventTypes=- "
            "outputItemTypes=image_generation_call outputStatuses=completed topLevelKeys=output,status");
  EXPECT_EQ(image_response_inspection_summary("data: {\"type\":\"response.created\"}\n\ndata: {oops\n\ndata: [DONE]\n\n"),
            "payloads=2 parseErrors=1 completed=false finalImages=0 partialImages=0 eventTypes=response.created "
            "outputItemTypes=- outputStatuses=- topLevelKeys=type");
}

TEST(ImageGenerationRequest, ExchangesWithTheProviderEndInOneImageOrOneLine) {
  const std::string png = fixture_bytes("image.png");
  const json::Value two_images = {
      {"style", "openai_responses"},
      {"events", json::Value::array({{{"image", {{"file", fixture_path("image.jpg")}, {"id", "ig_first"}, {"partial", true}}}},
                                     {{"image", {{"file", fixture_path("image.png")}, {"id", "ig_second"}}}},
                                     {{"finish", "completed"}}})}};
  const json::Value refused = {{"status", 401}, {"body", "{\"error\":\"key sk-test-secret is wrong " + std::string(700, 'z') + "\"}"}};
  const json::Value no_image = {{"style", "openai_responses"},
                                {"events", json::Value::array({{{"text", "no"}}, {{"finish", "completed"}}})}};
  mirel::testing::SsePeer peer(json::Value{{"responses", json::Value::array({two_images, refused, no_image})}});
  const provider::ResolvedProviderConfig config = responses_provider("gpt-5", peer.origin() + "/v1");
  const provider::ImageGenerationInput input{"a cat", "auto", "low", "jpeg", "auto", 50, {}};
  provider::LoopEnvironment loop;
  loop.wait = [](std::chrono::milliseconds, const std::function<bool()>& stop) { return !stop(); };

  ImageGenerationRequest request{"gpt-image-1-1", 3, &config, &input, [] { return false; }};
  auto first = run_image_generation_request(request, loop);
  ASSERT_TRUE(first.ok()) << error_of(first);
  EXPECT_EQ(first->provider_call_id, "ig_first");
  EXPECT_EQ(first->mime_type, "image/jpeg");
  EXPECT_EQ(first->bytes, fixture_bytes("image.jpg"));
  const json::Value sent = parse_json(peer.requests().at(0).at("body").get<std::string>());
  EXPECT_EQ(sent.at("tools").at(0), (json::Value{{"type", "image_generation"}, {"action", "generate"}, {"size", "auto"},
                                           {"quality", "low"}, {"output_format", "jpeg"}, {"background", "auto"},
                                           {"output_compression", 50}}));
  EXPECT_EQ(sent.at("input"), "a cat");

  auto refusal = run_image_generation_request(request, loop);
  ASSERT_FALSE(refusal.ok());
  EXPECT_TRUE(refusal.error().message.starts_with("GPT image Provider returned HTTP 401: {\"error\":\"key [redacted] is wrong zz"))
      << refusal.error().message;
  EXPECT_EQ(count_scalars(refusal.error().message), std::string("GPT image Provider returned HTTP 401: ").size() + 600);

  EXPECT_EQ(error_of(run_image_generation_request(request, loop)), "GPT image Provider response did not contain a generated image");

  ImageGenerationRequest cancelled{"gpt-image-1-1", 1, &config, &input, [] { return true; }};
  EXPECT_EQ(error_of(run_image_generation_request(cancelled, loop)), "AI generation cancelled");
  EXPECT_EQ(peer.requests().size(), 3u);  // the cancelled request never reached the provider
}

}  // namespace
}  // namespace mirel::image_tasks::testing
