#include "agent/tools/image_attachments.h"

#include <gtest/gtest.h>

#include "agent/tools/image_fixtures.h"
#include "agent/tools/tool_workspace.h"
#include "base/base64.h"
#include "core/json/json.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;

std::string attach(bool image_input, bool english, const fs::path& path) {
  auto outcome = read_image_attachment(image_input, english, path);
  if (!outcome.ok()) return outcome.error().message;
  if (std::holds_alternative<NotAnImage>(*outcome)) return "not an image";
  const auto& attachment = std::get<AiImageAttachment>(*outcome);
  return attachment.mime_type + " " + attachment.data_url;
}

TEST(ImageAttachments, ImageFilesByExtensionInputAndLanguage) {
  testing::ToolWorkspace ws;
  fs::path png = ws.write("diagram.PNG", testing::kPngBytes);
  fs::path fake = ws.write("photo.jpg", testing::kPngBytes);
  const std::string english =
      "The selected model does not support image input, so this image cannot be read. Switch to an image-capable "
      "model or continue with text, curve values, or other non-image data";
  EXPECT_EQ(attach(true, true, png), "image/png data:image/png;base64," + base64_encode(testing::kPngBytes));
  EXPECT_EQ(attach(true, true, fake), "Image file signature does not match its extension");
  EXPECT_EQ(attach(false, true, fake), english);
  EXPECT_TRUE(attach(false, false, fake).starts_with("当前所选模型不支持图片输入"));
  // Refused before the file is opened.
  EXPECT_EQ(attach(false, true, ws.root() / "missing.webp"), english);
  for (const char* name : {"diagram.svg", "diagram.bmp", "README", "x.png.txt"}) {
    EXPECT_EQ(attach(true, true, ws.root() / name), "not an image") << name;
  }
}

TEST(ImageAttachments, DetectorsSearchNestedValues) {
  json::Value nested = json::parse(R"([{"a":[{"b":{"__mirel_aiImageAttachment":null}}]}])").value();
  EXPECT_TRUE(contains_image_attachment(nested));
  EXPECT_FALSE(contains_image_attachment(json::parse(R"({"a":[1,{"b":2}]})").value()));
  json::Value references = json::parse(
      R"({"a":{"kind":"image","mimeType":"image/jpeg","path":"x.jpg"},"b":[{"kind":"image","mimeType":"image/png","path":"y.png"}]})")
                               .value();
  EXPECT_EQ(find_png_file_image_reference(references)->at("path"), "y.png");
  EXPECT_EQ(find_png_file_image_reference(json::Value("x")), std::nullopt);
}

TEST(ImageAttachments, DataUrlsAndExtensions) {
  auto parsed = parse_image_data_url("data:image/png;base64,AAAA");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->first, "image/png");
  EXPECT_EQ(parsed->second, "AAAA");
  EXPECT_EQ(parse_image_data_url("data:image/png;base64").error().message, "Workspace tool image data URL is invalid");
  EXPECT_EQ(parse_image_data_url("data:image/png,AAAA").error().message,
            "Workspace tool image data URL must be base64 encoded");
  EXPECT_EQ(parse_image_data_url("data:image/bmp;base64,AAAA").error().message,
            "Unsupported AI session image MIME type: image/bmp");
  EXPECT_EQ(image_extension_for_mime("image/jpeg").value(), "jpg");
  EXPECT_FALSE(image_extension_for_mime("IMAGE/PNG").ok());
}

}  // namespace
}  // namespace mirel::agent::tools
