#include "agent/image_tasks/image_task_outputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/image_tasks/image_task_fixture.h"
#include "base/sha256.h"

namespace mirel::image_tasks::testing {
namespace {

using ::testing::HasSubstr;

using ImageTaskOutputs = ImageTaskTest;

TEST_F(ImageTaskOutputs, StoredOutputsAreNamedByNumberAndNeverOverwritten) {
  const fs::path folder = put_task(sample_task("gpt-image-9-2"));
  const std::string png = fixture_bytes("image.png");
  auto output = store_image_task_output(workspace_, folder, "gpt-image-9-2", 3,
                                        GeneratedImage{"ig_3", "image/png", "png", png, "revised"});
  ASSERT_TRUE(output.ok()) << error_of(output);
  EXPECT_EQ(*output, (GptImageTaskOutput{"output-03", "ig_3", "output-03.png",
                                         ".ai/images/gpt-image/gpt-image-9-2/output-03.png",
                                         "/__mirel_ai_host/gpt-image/task/gpt%2Dimage%2D9%2D2/output%2D03%2Epng",
                                         "image/png", png.size(), sha256_hex(png), "revised"}));
  EXPECT_EQ(image_output_id(12), "output-12");
  EXPECT_EQ(image_output_id(100), "output-100");

  auto again = store_image_task_output(workspace_, folder, "gpt-image-9-2", 3,
                                       GeneratedImage{"ig_x", "image/png", "png", "other", std::nullopt});
  EXPECT_EQ(error_of(again), "Unable to finalize GPT image output: File exists (os error 17)");
  EXPECT_EQ(read(folder / "output-03.png"), png);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);  // no temporary left
}

TEST_F(ImageTaskOutputs, OutputNamesFromAManifestCannotLeaveTheTaskFolder) {
  GptImageTask task = sample_task("gpt-image-1-1");
  for (const char* name : {"../task.json", "sub/x.png", "..", "output-01"}) {
    task.outputs.push_back({std::string("o") + std::to_string(task.outputs.size()), "c", name, "", "", "image/png", 1, "", {}});
  }
  task.outputs.push_back({"gone", "c", "gone.png", "", "", "image/png", 1, "", {}});
  task.outputs.push_back({"../../../../x", "c", "output-02.png", "", "", "image/png", 1, "", {}});
  const fs::path folder = put_task(task);
  write(folder / "output-01", fixture_bytes("image.png"));
  write(folder / "output-02.png", fixture_bytes("image.png"));
  write(task_root() / "x.png", fixture_bytes("image.png"));
  write(folder / "sub" / "x.png", fixture_bytes("image.png"));

  const std::string invalid = "GPT image task output file name is invalid";
  EXPECT_EQ(error_of(export_image_task_output(workspace_, "gpt-image-1-1", "o0")), invalid);
  EXPECT_EQ(error_of(export_image_task_output(workspace_, "gpt-image-1-1", "o1")), invalid);
  EXPECT_EQ(error_of(export_image_task_output(workspace_, "gpt-image-1-1", "o2")), invalid);
  EXPECT_EQ(error_of(export_image_task_output(workspace_, "gpt-image-1-1", "../../../../x")), invalid);
  EXPECT_EQ(error_of(read_image_task_output_asset(workspace_, "gpt-image-1-1", "../task.json")), invalid);
  EXPECT_EQ(error_of(read_image_task_output_asset(workspace_, "gpt-image-1-1", "sub/x.png")), invalid);
  EXPECT_EQ(error_of(read_image_task_output_asset(workspace_, "gpt-image-1-1", "task.json")),
            "GPT image Webview asset is not part of the task");
  EXPECT_EQ(error_of(export_image_task_output(workspace_, "gpt-image-1-1", "O0")), "GPT image task output was not found");
  EXPECT_EQ(error_of(export_image_task_output(workspace_, "gpt-image-1-1", "gone")),
            "Unable to resolve GPT image task output: No such file or directory (os error 2)");

  auto no_extension = export_image_task_output(workspace_, "gpt-image-1-1", "o3");
  ASSERT_TRUE(no_extension.ok()) << error_of(no_extension);
  EXPECT_EQ(no_extension->path, ".ai/images/gpt-image/exports/gpt-image-1-1-o3.png");
  EXPECT_FALSE(fs::exists(dir_.path() / "x.png"));
}

TEST_F(ImageTaskOutputs, WebviewAssetsAreToldFromTheirBytesWithinTheSizeLimit) {
  const std::string limit(kWebviewAssetLimitBytes - 8, 'x');
  const std::string png = fixture_bytes("image.png");
  struct Case {
    std::string name;
    std::string bytes;
    std::string expected;  // the MIME type, or "!" and the error
  };
  const Case cases[] = {
      {"a.png", std::string(png.substr(0, 8)) + limit, "image/png"},
      {"b.png", std::string(png.substr(0, 8)) + limit + "x", "!GPT image Webview asset is unavailable"},
      {"c.png", fixture_bytes("image.jpg"), "image/jpeg"},
      {"d.png", fixture_bytes("image.webp"), "image/webp"},
      {"e.png", fixture_bytes("image.gif"), "!GPT image Webview asset signature is invalid"},
      {"f.png", "\x89PNG", "!GPT image Webview asset signature is invalid"},
  };
  GptImageTask task = sample_task("gpt-image-1-1");
  for (const Case& c : cases) {
    task.outputs.push_back({c.name, "c", c.name, "", "", "image/png", 1, "", {}});
    write(task_root() / "gpt-image-1-1" / c.name, c.bytes);
  }
  task.outputs.push_back({"link", "c", "link.png", "", "", "image/png", 1, "", {}});
  put_task(task);
  fs::create_symlink(task_root() / "gpt-image-1-1" / "c.png", task_root() / "gpt-image-1-1" / "link.png");
  for (const Case& c : cases) {
    auto asset = read_image_task_output_asset(workspace_, "gpt-image-1-1", c.name);
    EXPECT_EQ(asset.ok() ? asset->mime_type : "!" + asset.error().message, c.expected) << c.name;
    if (asset.ok()) {
      EXPECT_EQ(asset->bytes, c.bytes);
    }
  }
  // A link resolves to its target first, which must itself be a listed output's file.
  EXPECT_EQ(error_of(read_image_task_output_asset(workspace_, "gpt-image-1-1", "link.png")), "<ok>");
  const fs::path other = write("elsewhere.png", png);
  EXPECT_EQ(error_of(read_image_webview_asset(other)), "<ok>");
  fs::create_symlink(other, workspace_ / "linked.png");
  EXPECT_EQ(error_of(read_image_webview_asset(workspace_ / "linked.png")), "GPT image Webview asset is unavailable");
  EXPECT_EQ(error_of(read_image_webview_asset(workspace_)), "GPT image Webview asset is unavailable");
  EXPECT_EQ(error_of(read_image_webview_asset(workspace_ / "none.png")),
            "Unable to inspect GPT image Webview asset: No such file or directory (os error 2)");
}

TEST_F(ImageTaskOutputs, ReferenceAssetsAreDecodedAndResolvedInsideTheWorkspace) {
  write("img/a b.png", fixture_bytes("image.png"));
  auto asset = read_image_reference_asset(workspace_, "img/a%20b%2Epng");
  ASSERT_TRUE(asset.ok()) << error_of(asset);
  EXPECT_EQ(asset->mime_type, "image/png");
  EXPECT_EQ(error_of(read_image_reference_asset(workspace_, "img/%FF.png")), "GPT image reference path is not valid UTF-8");
  EXPECT_EQ(error_of(read_image_reference_asset(workspace_, "img/%2E%2E/%2E%2E/x.png")),
            "GPT image reference path escapes the workspace");
}

}  // namespace
}  // namespace mirel::image_tasks::testing
