#include "agent/image_tasks/image_task_creation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/image_tasks/image_task_fixture.h"

namespace mirel::image_tasks::testing {
namespace {

GptImageTaskRequest request_of(std::string size, std::string format = "png", std::string background = "auto",
                               std::optional<std::uint8_t> compression = std::nullopt) {
  return {"prompt", std::move(size), "auto", std::move(format), compression, std::move(background), 1, {}};
}

using ImageTaskCreation = ImageTaskTest;

TEST_F(ImageTaskCreation, RequestsAreNormalisedOrRefusedInOrder) {
  struct Case {
    GptImageTaskRequest request;
    std::string expected;  // the normal size and format, or the error
  };
  GptImageTaskRequest long_prompt = request_of("auto");
  long_prompt.prompt = " " + std::string(16000, 'a') + "\n";
  GptImageTaskRequest too_long = request_of("auto");
  too_long.prompt = std::string(15999, 'a') + "\xC3\xA9\xC3\xA9";
  GptImageTaskRequest blank = request_of("auto");
  blank.prompt = " \t\xE3\x80\x80";
  GptImageTaskRequest count = request_of("auto");
  count.count = 0;
  const Case cases[] = {
      {request_of("  1024X1536 "), "1024x1536 png"},
      {request_of("auto", " JPG "), "auto jpeg"},
      {request_of("3840x2160"), "3840x2160 png"},
      {request_of("1024x640"), "1024x640 png"},
      {request_of("+1024x+1024"), "+1024x+1024 png"},
      {request_of("1024"), "GPT image size must be auto or WIDTHxHEIGHT"},
      {request_of("x1024"), "GPT image width is invalid"},
      {request_of("1024x"), "GPT image height is invalid"},
      {request_of("1024x1024x1"), "GPT image height is invalid"},
      {request_of("99999999999999999999x16"), "GPT image width is invalid"},
      {request_of("3856x1024"), "GPT image edges must be between 1 and 3840 pixels"},
      {request_of("1000x1000"), "GPT image edges must be multiples of 16 pixels"},
      {request_of("512x1024"), "GPT image total pixels must be between 655360 and 8294400"},
      {request_of("3840x1152"), "GPT image long-edge ratio must not exceed 3:1"},
      {long_prompt, "auto png"},
      {too_long, "GPT image prompt must contain 1 to 16000 characters"},
      {blank, "GPT image prompt must contain 1 to 16000 characters"},
      {request_of("auto", "gif"), "GPT image output format must be png, jpeg, or webp"},
      {request_of("auto", "jpg", "transparent"), "Transparent GPT image output requires PNG or WebP"},
      {request_of("auto", "webp", "transparent", 90), "auto webp"},
      {request_of("auto", "png", "auto", 90), "GPT image output compression is available only for JPEG or WebP"},
      {request_of("auto", "png", "none"), "GPT image background must be auto, opaque, or transparent"},
      {count, "GPT image count must be between 1 and 4"},
  };
  for (const Case& c : cases) {
    auto normalized = normalize_image_task_request(workspace_, c.request);
    EXPECT_EQ(normalized.ok() ? normalized->size + " " + normalized->output_format : normalized.error().message,
              c.expected)
        << c.request.size << " " << c.request.output_format;
  }
  GptImageTaskRequest quality = request_of("auto");
  quality.quality = "ultra";
  EXPECT_EQ(error_of(normalize_image_task_request(workspace_, quality)),
            "GPT image quality must be auto, low, medium, or high");
}

TEST_F(ImageTaskCreation, ReferencesAreCountedDeduplicatedExactlyAndLimitedInSize) {
  write("a.png", fixture_bytes("image.png"));
  write("A.PNG", fixture_bytes("image.png"));
  write("exact.png", std::string(20 * 1024 * 1024, 'x'));
  write("over.png", std::string(20 * 1024 * 1024 + 1, 'x'));
  for (const char* name : {"b.png", "c.png", "d.png"}) write(name, std::string(17 * 1024 * 1024, 'x'));

  GptImageTaskRequest request = request_of("auto");
  request.reference_paths = {"a.png", "./a.png", "A.PNG", "exact.png"};
  auto kept = normalize_image_task_request(workspace_, request);
  ASSERT_TRUE(kept.ok()) << error_of(kept);
  EXPECT_EQ(kept->reference_paths, (std::vector<std::string>{"a.png", "A.PNG", "exact.png"}));

  request.reference_paths = std::vector<std::string>(9, "a.png");
  EXPECT_EQ(error_of(normalize_image_task_request(workspace_, request)), "GPT image tasks support at most 8 reference images");
  request.reference_paths = {"over.png"};
  EXPECT_EQ(error_of(normalize_image_task_request(workspace_, request)), "GPT image reference `over.png` exceeds the 20 MiB limit");
  request.reference_paths = {"b.png", "c.png", "d.png"};
  EXPECT_EQ(error_of(normalize_image_task_request(workspace_, request)), "GPT image references exceed the 48 MiB combined limit");
}

TEST_F(ImageTaskCreation, AProviderThatCannotMakeImagesRefusesCreationAndExplainsItsProfile) {
  use_provider("http://127.0.0.1:9/v1", "claude-sonnet");
  EXPECT_EQ(error_of(create_image_task(workspace_, request_of("auto"))),
            "The current default model `claude-sonnet` is not a GPT model. Select a gpt-* model before generating images.");
  EXPECT_FALSE(fs::exists(workspace_ / ".ai"));
  const GptImageProfile profile = read_image_generation_profile();
  EXPECT_EQ(profile, (GptImageProfile{std::nullopt, std::nullopt, "", "unknown", false,
                                      "The current default model `claude-sonnet` is not a GPT model. Select a gpt-* "
                                      "model before generating images."}));
  use_provider("http://127.0.0.1:9/v1", "gpt-5");
  EXPECT_EQ(read_image_generation_profile(),
            (GptImageProfile{"peer", "gpt-5", "gpt-5", "openaiResponses", true, std::nullopt}));
}

TEST_F(ImageTaskCreation, WorkspaceImagesLeaveOutLinksToolFoldersAndLargeFiles) {
  const std::string png = fixture_bytes("image.png");
  for (int i = 0; i < 600; ++i) write("many/" + std::to_string(1000 + i) + ".png", png);
  write("a b.PNG", png);
  write("node_modules/x.png", png);
  write("sub/.GIT/x.png", png);
  write("Dist/x.png", png);
  write("big.webp", std::string(20 * 1024 * 1024 + 1, 'x'));
  write("notes.txt", "x");
  fs::create_symlink(workspace_ / "a b.PNG", workspace_ / "link.png");
  auto images = list_workspace_images(workspace_);
  ASSERT_TRUE(images.ok()) << error_of(images);
  ASSERT_EQ(images->size(), 500u);
  EXPECT_TRUE(std::is_sorted(images->begin(), images->end(), [](const auto& a, const auto& b) { return a.path < b.path; }));
  for (const auto& image : *images) {
    EXPECT_EQ(image.path.find("node_modules"), std::string::npos);
    EXPECT_EQ(image.path.find("link"), std::string::npos);
    EXPECT_EQ(image.path.find("big"), std::string::npos);
  }

  fs::remove_all(workspace_ / "many");
  images = list_workspace_images(workspace_);
  ASSERT_TRUE(images.ok());
  ASSERT_EQ(images->size(), 1u);
  EXPECT_EQ(images->front(),
            (GptImageWorkspaceImage{"a b.PNG", "a b.PNG", png.size(), "/__mirel_ai_host/gpt-image/reference/a%20b%2EPNG"}));
}

TEST_F(ImageTaskCreation, ReferencesLoadAsDataAddressesOnlyForRealImages) {
  write("a.png", fixture_bytes("image.png"));
  write("b.jpg", fixture_bytes("image.jpg"));
  write("c.webp", fixture_bytes("image.gif"));
  auto loaded = load_image_references(workspace_, {"a.png", "b.jpg"});
  ASSERT_TRUE(loaded.ok()) << error_of(loaded);
  EXPECT_EQ(loaded->size(), 2u);
  EXPECT_TRUE((*loaded)[0].starts_with("data:image/png;base64,iVBORw0KGgo"));
  EXPECT_TRUE((*loaded)[1].starts_with("data:image/jpeg;base64,/9j/"));
  EXPECT_EQ(error_of(load_image_references(workspace_, {"a.png", "c.webp"})),
            "GPT image reference `c.webp` is not a supported PNG, JPEG, or WebP image");
}

}  // namespace
}  // namespace mirel::image_tasks::testing
