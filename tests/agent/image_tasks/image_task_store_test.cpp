#include "agent/image_tasks/image_task_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/image_tasks/image_task_fixture.h"

namespace mirel::image_tasks::testing {
namespace {

using ::testing::HasSubstr;

TEST(ImageTaskStore, TaskIdsAreCheckedByLengthPrefixAndCharacters) {
  const std::pair<std::string, bool> cases[] = {
      {"gpt-image-", true},           {"gpt-image-" + std::string(86, 'a'), true},
      {"gpt-image", false},           {"gpt-image-" + std::string(87, 'a'), false},
      {"GPT-image-1", false},         {"gpt-image-a/b", false},
      {"gpt-image-a_b", false},       {"gpt-image-1-2", true},
      {"gpt-image-\xC3\xA9", false},  {"", false},
  };
  for (const auto& [id, valid] : cases) EXPECT_EQ(is_valid_image_task_id(id), valid) << id;
}

TEST(ImageTaskStore, ReferencePathsAreNormalisedOrRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"  ./img\\a.png  ", "img/a.png"},
      {"img//a.png", "img/a.png"},
      {"img/./b/a.png/", "img/b/a.png"},
      {"", "!GPT image reference path is invalid"},
      {"   ", "!GPT image reference path is invalid"},
      {std::string("a\0b.png", 7), "!GPT image reference path is invalid"},
      {"file://x.png", "!GPT image reference path is invalid"},
      {"C:/img/a.png", "!GPT image reference path must be workspace-relative"},
      {"\\\\server\\share\\a.png", "!GPT image reference path must be workspace-relative"},
      {"/img/a.png", "!GPT image reference path escapes the workspace"},
      {"C:img/a.png", "!GPT image reference path escapes the workspace"},
      {"img/../a.png", "!GPT image reference path escapes the workspace"},
      {"..", "!GPT image reference path escapes the workspace"},
      {".", "!GPT image reference path is empty"},
      {"./", "!GPT image reference path is empty"},
  };
  for (const auto& [text, expected] : cases) {
    auto normalized = normalize_image_reference_path(text);
    EXPECT_EQ(normalized.ok() ? *normalized : "!" + normalized.error().message, expected) << text;
  }
}

TEST(ImageTaskStore, AssetAddressesEncodeEveryByteButLettersAndDigits) {
  EXPECT_EQ(image_task_asset_uri("gpt-image-5-1", "output-01.png"),
            "/__mirel_ai_host/gpt-image/task/gpt%2Dimage%2D5%2D1/output%2D01%2Epng");
  EXPECT_EQ(image_reference_asset_uri("img/a b.png"), "/__mirel_ai_host/gpt-image/reference/img/a%20b%2Epng");
  EXPECT_EQ(image_reference_asset_uri("d/\xC3\xA9_~.webp"), "/__mirel_ai_host/gpt-image/reference/d/%C3%A9%5F%7E%2Ewebp");
}

TEST(ImageTaskStore, ImageExtensionsIgnoreAsciiCaseOnly) {
  const std::pair<std::string, bool> cases[] = {{"a.PNG", true},  {"a.jpeg", true}, {"a.JpG", true}, {"b.webp", true},
                                                {"a.gif", false}, {".png", false},  {"png", false},  {"a.png.txt", false},
                                                {"a.\xFFpng", false}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(has_image_extension(name), expected) << name;
}

using ImageTaskFolders = ImageTaskTest;

TEST_F(ImageTaskFolders, WorkspaceAndTaskFoldersResolveInsideOrFail) {
  EXPECT_EQ(error_of(resolve_active_workspace_dir(dir_.path() / "missing")),
            "Unable to resolve the active workspace: No such file or directory (os error 2)");
  dir_.write("file", "x");
  EXPECT_EQ(error_of(resolve_active_workspace_dir(dir_.path() / "file")), "The active workspace is not a directory");

  // Reading creates nothing; creating makes every level.
  EXPECT_EQ(error_of(resolve_image_task_dir(workspace_, "gpt-image-1-1")), "GPT image task directory does not exist");
  EXPECT_FALSE(fs::exists(workspace_ / ".ai"));
  auto created = create_image_task_dir(workspace_, "gpt-image-1-1");
  ASSERT_TRUE(created.ok()) << error_of(created);
  EXPECT_EQ(*created, task_root() / "gpt-image-1-1");
  EXPECT_THAT(error_of(create_image_task_dir(workspace_, "gpt-image-1-1")),
              HasSubstr("Unable to create GPT image task directory: File exists (os error 17)"));
  EXPECT_EQ(error_of(resolve_image_task_dir(workspace_, "gpt-image-2-1")),
            "Unable to resolve GPT image task directory: No such file or directory (os error 2)");
  EXPECT_EQ(error_of(resolve_image_task_dir(workspace_, "gpt-image-..")), "GPT image task id is invalid");
  write(task_root() / "gpt-image-file", "x");
  EXPECT_EQ(error_of(resolve_image_task_dir(workspace_, "gpt-image-file")),
            "GPT image task directory resolves outside the task root");
  // A task folder that is a link to a folder beside it still leaves the task root.
  fs::create_directory(task_root() / "elsewhere");
  fs::create_directory_symlink(task_root() / "elsewhere", task_root() / "gpt-image-link");
  EXPECT_TRUE(resolve_image_task_dir(workspace_, "gpt-image-link").ok());
  fs::create_directory_symlink(workspace_, task_root() / "gpt-image-up");
  EXPECT_EQ(error_of(resolve_image_task_dir(workspace_, "gpt-image-up")),
            "GPT image task directory resolves outside the task root");
}

TEST_F(ImageTaskFolders, AFileOrAnOutsideLinkWhereAStoreFolderBelongsIsRefused) {
  write(".ai", "not a folder");
  EXPECT_EQ(error_of(ensure_image_task_root(workspace_)), "GPT image workspace directory resolves outside the workspace");
  fs::remove(workspace_ / ".ai");
  fs::create_directories(dir_.path() / "out");
  fs::create_directory_symlink(dir_.path() / "out", workspace_ / ".ai");
  EXPECT_EQ(error_of(ensure_image_task_root(workspace_)), "GPT image workspace directory resolves outside the workspace");
  EXPECT_TRUE(fs::is_empty(dir_.path() / "out"));
  // A sibling whose name merely starts with the workspace's is outside too.
  fs::remove(workspace_ / ".ai");
  fs::create_directories(dir_.path() / "ws2" / "images");
  fs::create_directory_symlink(dir_.path() / "ws2", workspace_ / ".ai");
  EXPECT_EQ(error_of(ensure_image_task_root(workspace_)), "GPT image workspace directory resolves outside the workspace");
}

TEST_F(ImageTaskFolders, ManifestsAreCheckedAndReplacedWhole) {
  const fs::path folder = put_task(sample_task("gpt-image-1-1"));
  auto task = read_image_task_manifest(folder);
  ASSERT_TRUE(task.ok()) << error_of(task);
  EXPECT_EQ(*task, sample_task("gpt-image-1-1"));

  GptImageTask other = sample_task("other");
  write(folder / "task.json", image_task_manifest_text(other));
  EXPECT_EQ(error_of(read_image_task_manifest(folder)), "GPT image task manifest version or task id is invalid");
  other = sample_task("gpt-image-1-1");
  other.schema_version = 2;
  write(folder / "task.json", image_task_manifest_text(other));
  EXPECT_EQ(error_of(read_image_task_manifest(folder)), "GPT image task manifest version or task id is invalid");
  write(folder / "task.json", "{");
  EXPECT_EQ(error_of(read_image_task_manifest(folder)),
            "GPT image task manifest is invalid: EOF while parsing an object at line 1 column 1");
  fs::remove(folder / "task.json");
  fs::create_symlink(fixture_path("plugin.json"), folder / "task.json");
  EXPECT_EQ(error_of(read_image_task_manifest(folder)),
            "Unable to read GPT image task manifest: Too many levels of symbolic links (os error 40)");

  fs::remove(folder / "task.json");
  ASSERT_TRUE(write_image_task_manifest(folder, sample_task("gpt-image-1-1")).ok());
  EXPECT_EQ(read(folder / "task.json"), image_task_manifest_text(sample_task("gpt-image-1-1")));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // no temporary left
}

TEST_F(ImageTaskFolders, ReferencesMustBeImagesInsideTheWorkspace) {
  write("img/a.PNG", "x");
  write("img/b.gif", "x");
  fs::create_directories(workspace_ / "img" / "x.png");
  dir_.write("secret.png", "x");
  fs::create_symlink(dir_.path() / "secret.png", workspace_ / "img" / "out.png");
  fs::create_symlink(workspace_ / "img" / "a.PNG", workspace_ / "img" / "in.png");
  EXPECT_EQ(*resolve_image_reference(workspace_, "img/a.PNG"), workspace_ / "img" / "a.PNG");
  EXPECT_EQ(*resolve_image_reference(workspace_, "img/in.png"), workspace_ / "img" / "a.PNG");
  const std::string not_image = "` must be a PNG, JPEG, or WebP file inside the workspace";
  EXPECT_EQ(error_of(resolve_image_reference(workspace_, "img/b.gif")), "GPT image reference `img/b.gif" + not_image);
  EXPECT_EQ(error_of(resolve_image_reference(workspace_, "img/x.png")), "GPT image reference `img/x.png" + not_image);
  EXPECT_EQ(error_of(resolve_image_reference(workspace_, "img\\out.png")), "GPT image reference `img/out.png" + not_image);
  EXPECT_EQ(error_of(resolve_image_reference(workspace_, "img/A.png")),
            "Unable to resolve GPT image reference `img/A.png`: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace mirel::image_tasks::testing
