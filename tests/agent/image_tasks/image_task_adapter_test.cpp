#include "agent/image_tasks/image_task_adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iostream>
#include <set>

#include "agent/image_tasks/image_task_fixture.h"
#include "agent/image_tasks/image_task_registry.h"
#include "base/base64.h"
#include "base/sha256.h"
#include "platform/process.h"
#include "support/sse_peer.h"

namespace mirel::image_tasks::testing {
namespace {

using ::testing::HasSubstr;

json::Value image_answer(const std::string& file, const std::string& id) {
  return {{"style", "openai_responses"},
          {"events", json::Value::array({{{"image", {{"file", fixture_path(file)}, {"id", id}}}},
                                         {{"finish", "completed"}}})}};
}

json::Value task_request(int count, const json::Value& references = json::Value::array()) {
  return {{"prompt", "  a red bicycle  "}, {"size", " 1024X1536 "}, {"quality", "High"},
          {"outputFormat", "PNG"},        {"background", "auto"},     {"count", count},
          {"referencePaths", references}};
}

using ImageTaskAdapter = ImageTaskTest;

TEST_F(ImageTaskAdapter, TwoImagesEndCompletedWithTheirBytesDigestsAndAddresses) {
  mirel::testing::SsePeer peer(json::Value{{"responses", json::Value::array({image_answer("image.png", "ig_1")})}});
  use_provider(peer.origin() + "/v1");
  write("refs/a.png", fixture_bytes("image.png"));

  auto created = call("createTask", task_request(2, json::Value::array({"refs\\a.png"})));
  ASSERT_TRUE(created.ok()) << error_of(created);
  const std::string task_id = created->at("taskId").get<std::string>();
  EXPECT_TRUE(task_id.starts_with("gpt-image-" + std::to_string(clock_.wall_ms()) + "-")) << task_id;
  EXPECT_EQ(created->at("status"), "queued");
  EXPECT_EQ(created->at("request").at("prompt"), "a red bicycle");
  EXPECT_EQ(created->at("request").at("size"), "1024x1536");
  EXPECT_EQ(created->at("request").at("outputFormat"), "png");
  EXPECT_EQ(created->at("request").at("referencePaths"), json::Value::array({"refs/a.png"}));
  EXPECT_EQ(created->at("providerId"), "peer");

  GptImageTask task = wait_for_end(task_id);
  EXPECT_EQ(task.status, GptImageTaskStatus::completed);
  EXPECT_EQ(task.error, std::nullopt);
  EXPECT_EQ(task.started_at_ms, clock_.wall_ms());
  ASSERT_EQ(task.outputs.size(), 2u);
  const std::string png = fixture_bytes("image.png");
  for (int i = 0; i < 2; ++i) {
    const GptImageTaskOutput& output = task.outputs[static_cast<std::size_t>(i)];
    const std::string name = "output-0" + std::to_string(i + 1) + ".png";
    EXPECT_EQ(output.file_name, name);
    EXPECT_EQ(output.mime_type, "image/png");
    EXPECT_EQ(output.size_bytes, png.size());
    EXPECT_EQ(output.sha256, sha256_hex(png));
    EXPECT_EQ(output.provider_call_id, "ig_1");
    EXPECT_EQ(output.workspace_relative_path, ".ai/images/gpt-image/" + task_id + "/" + name);
    EXPECT_EQ(output.asset_uri, "/__mirel_ai_host/gpt-image/task/" + percent_encode_asset_segment(task_id) +
                                    "/output%2D0" + std::to_string(i + 1) + "%2Epng");
    EXPECT_EQ(read(output.workspace_relative_path), png);
  }
  EXPECT_TRUE(task.outputs[0].asset_uri.starts_with("/__mirel_ai_host/gpt-image/task/gpt%2Dimage%2D"));

  // Each request asked the Responses endpoint for one image, editing from the reference.
  const json::Value requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.at("path"), "/v1/responses");
    EXPECT_THAT(request.at("headers").dump(), HasSubstr("\"Bearer sk-test-secret\""));
    const json::Value body = parse_json(request.at("body").get<std::string>());
    EXPECT_EQ(body.at("tools").at(0).at("type"), "image_generation");
    EXPECT_EQ(body.at("tools").at(0).at("action"), "edit");
    EXPECT_EQ(body.at("tools").at(0).at("size"), "1024x1536");
    EXPECT_EQ(body.at("input").at(0).at("content").at(1).at("image_url"), "data:image/png;base64," + base64_encode(png));
  }
}

TEST_F(ImageTaskAdapter, FailedRequestsLeaveTheOthersAndEndPartialOrFailed) {
  const json::Value refused = {{"status", 400}, {"body", R"({"error":{"message":"bad size for sk-test-secret"}})"}};
  const json::Value gif = image_answer("image.gif", "ig_gif");
  const json::Value bad_base64 = {
      {"style", "openai_responses"},
      {"events", json::Value::array({{{"image", {{"base64", "@@@@"}, {"id", "ig_bad"}}}}, {{"finish", "completed"}}})}};
  mirel::testing::SsePeer peer(json::Value{{"responses", json::Value::array({image_answer("image.jpg", "ig_1"),
                                                                   image_answer("image.webp", "ig_2"), refused,
                                                                   image_answer("image.png", "ig_3"), gif, bad_base64,
                                                                   refused})}});
  use_provider(peer.origin() + "/v1");

  auto partial = call("createTask", task_request(4));
  ASSERT_TRUE(partial.ok()) << error_of(partial);
  GptImageTask task = wait_for_end(partial->at("taskId").get<std::string>());
  EXPECT_EQ(task.status, GptImageTaskStatus::partial);
  ASSERT_EQ(task.outputs.size(), 3u);
  // The first two requests run first; the refusal goes to whichever of the last two asked first.
  EXPECT_EQ(task.outputs[0].id, "output-01");
  EXPECT_EQ(task.outputs[1].id, "output-02");
  EXPECT_THAT(task.outputs[2].id, ::testing::AnyOf("output-03", "output-04"));
  std::set<std::string> types;
  for (const auto& output : task.outputs) types.insert(output.mime_type + " " + output.file_name.substr(10));
  EXPECT_EQ(types, (std::set<std::string>{"image/jpeg jpg", "image/webp webp", "image/png png"}));
  EXPECT_EQ(task.error, "GPT image Provider returned HTTP 400: {\"error\":{\"message\":\"bad size for [redacted]\"}}");

  // The next three answers are a GIF, invalid Base64 and a refusal: three texts, one task failed.
  auto failed = call("createTask", task_request(3));
  ASSERT_TRUE(failed.ok()) << error_of(failed);
  task = wait_for_end(failed->at("taskId").get<std::string>());
  EXPECT_EQ(task.status, GptImageTaskStatus::failed);
  EXPECT_TRUE(task.outputs.empty());
  ASSERT_TRUE(task.error.has_value());
  EXPECT_THAT(*task.error, HasSubstr("GPT image Provider returned an unsupported PNG, JPEG, or WebP payload"));
  EXPECT_THAT(*task.error, HasSubstr("GPT image Provider returned invalid base64: "));
  EXPECT_THAT(*task.error, HasSubstr(" | "));
}

TEST_F(ImageTaskAdapter, CancelKeepsTheFavouriteAndDeletingWaitsForTheRunner) {
  // The answer stalls, so the task stays running until it is cancelled.
  mirel::testing::SsePeer peer(json::Value{{"responses", json::Value::array({{{"style", "openai_responses"},
                                                                    {"events", json::Value::array({{{"stall_ms", 60000}}})}}})}});
  use_provider(peer.origin() + "/v1");
  auto created = call("createTask", task_request(1));
  ASSERT_TRUE(created.ok()) << error_of(created);
  const std::string task_id = created->at("taskId").get<std::string>();

  EXPECT_EQ(error_of(call("deleteTask", {{"taskId", task_id}, {"confirmed", true}})),
            "Cancel the running GPT image task before deleting it");
  auto favourite = call("setFavorite", {{"taskId", task_id}, {"favorite", true}});
  ASSERT_TRUE(favourite.ok()) << error_of(favourite);
  EXPECT_EQ(favourite->at("favorite"), true);
  auto cancelled = call("cancelTask", {{"taskId", task_id}});
  ASSERT_TRUE(cancelled.ok()) << error_of(cancelled);

  GptImageTask task = wait_for_end(task_id);
  EXPECT_EQ(task.status, GptImageTaskStatus::cancelled);
  EXPECT_TRUE(task.favorite);
  EXPECT_EQ(error_of(call("deleteTask", {{"taskId", task_id}, {"confirmed", false}})),
            "Deleting a GPT image task requires explicit confirmation");
  auto deleted = call("deleteTask", {{"taskId", task_id}, {"confirmed", true}});
  ASSERT_TRUE(deleted.ok()) << error_of(deleted);
  EXPECT_EQ(*deleted, (json::Value{{"deleted", true}}));
  EXPECT_FALSE(fs::exists(task_root() / task_id));
}

TEST_F(ImageTaskAdapter, ExportsNeverReplaceEarlierCopies) {
  GptImageTask task = sample_task("gpt-image-7-1");
  const std::string png = fixture_bytes("image.png");
  task.outputs.push_back({"output-01", "ig", "output-01.png", "", "", "image/png", png.size(), sha256_hex(png), {}});
  write(task_root() / task.task_id / "output-01.png", png);
  put_task(task);

  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    auto exported = call("exportOutput", {{"taskId", "gpt-image-7-1"}, {"outputId", "output-01"}});
    ASSERT_TRUE(exported.ok()) << error_of(exported);
    EXPECT_EQ(exported->at("sizeBytes"), png.size());
    paths.push_back(exported->at("path").get<std::string>());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{".ai/images/gpt-image/exports/gpt-image-7-1-output-01.png",
                                             ".ai/images/gpt-image/exports/gpt-image-7-1-output-01-2.png",
                                             ".ai/images/gpt-image/exports/gpt-image-7-1-output-01-3.png"}));
  for (const auto& path : paths) EXPECT_EQ(read(path), png);
}

TEST_F(ImageTaskAdapter, BadCallsAreRefusedBeforeAnythingIsTouched) {
  use_provider("http://127.0.0.1:9/v1");
  write("img/a.png", fixture_bytes("image.png"));
  const json::Value other_plugin = parse_json(R"({"id":"someone.gpt_image","permissions":{"workspace":{"read":true,"write":true},"providerRequests":{"imageGeneration":true}}})");
  const json::Value read_only = parse_json(R"({"id":"mirel_ai.gpt_image","permissions":{"workspace":{"read":true},"providerRequests":{"imageGeneration":true}}})");
  const json::Value no_workspace = parse_json(R"({"id":"mirel_ai.gpt_image","permissions":{"providerRequests":{"imageGeneration":true}}})");
  const json::Value no_generation = parse_json(R"({"id":"mirel_ai.gpt_image","permissions":{"workspace":{"read":true,"write":true}}})");
  const json::Value bare = parse_json(R"({"id":"x"})");
  auto as = [&](const json::Value& manifest, std::string_view operation, const json::Value& request) {
    return error_of(dispatch_image_generation_request(*image_task_plugin_view(manifest), operation, request,
                                                      [this]() -> Result<fs::path> { return workspace_; }));
  };
  EXPECT_EQ(as(bare, "renameTask", {}), "GPT image host adapter operation `renameTask` is not supported");
  EXPECT_EQ(as(bare, "gettask", {}), "GPT image host adapter operation `gettask` is not supported");
  for (const char* operation : {"getProfile", "listTasks", "deleteTask"}) {
    EXPECT_EQ(as(other_plugin, operation, {}), "GPT image Provider requests are limited to the official plugin");
  }
  EXPECT_EQ(as(no_generation, "listTasks", {}), "GPT image host adapter requires permissions.providerRequests.imageGeneration");
  EXPECT_EQ(as(no_workspace, "getProfile", {}), "GPT image host adapter requires workspace permission");
  EXPECT_EQ(as(read_only, "getProfile", {}), "GPT image host adapter requires workspace.read and workspace.write permissions");

  auto no_root = [](std::string_view operation, const json::Value& request) {
    return error_of(dispatch_image_generation_request(official_plugin(), operation, request,
                                                      []() -> Result<fs::path> { return fail("No workspace is open"); }));
  };
  EXPECT_EQ(no_root("listTasks", {{"x", 1}}), "No workspace is open");
  EXPECT_EQ(no_root("getProfile", json::Value()), "<ok>");

  struct Case {
    std::string operation;
    json::Value request;
    std::string error;
  };
  const Case cases[] = {
      {"listTasks", {{"x", 1}}, "GPT image host adapter operation does not accept request fields"},
      {"listWorkspaceImages", json::Value::array(), "GPT image host adapter operation does not accept request fields"},
      {"getProfile", "x", "GPT image host adapter operation does not accept request fields"},
      {"listTasks", json::Value(), "<ok>"},
      {"getTask", json::Value(), "GPT image host adapter request is invalid: missing field `taskId`"},
      {"getTask", {{"taskId", "gpt-image-1"}, {"extra", 1}},
       "GPT image host adapter request is invalid: unknown field `extra`, expected `taskId`"},
      {"getTask", {{"taskId", "../task"}}, "GPT image task id is invalid"},
      {"cancelTask", {{"taskId", "gpt-image-a/b"}}, "GPT image task id is invalid"},
      {"getTask", {{"taskId", "gpt-image-1"}}, "GPT image task directory does not exist"},
      {"deleteTask", {{"taskId", "../x"}, {"confirmed", false}}, "Deleting a GPT image task requires explicit confirmation"},
      {"createTask", task_request(5), "GPT image count must be between 1 and 4"},
      {"createTask", json::Value{{"prompt", "x"}}, "GPT image host adapter request is invalid: missing field `size`"},
      {"createTask", task_request(1, json::Value::array({"img/../a.png"})), "GPT image reference path escapes the workspace"},
      {"createTask", task_request(1, json::Value::array({"/etc/passwd"})), "GPT image reference path escapes the workspace"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(call(c.operation, c.request)), c.error) << c.operation << " " << c.request.dump();
  EXPECT_FALSE(fs::exists(workspace_ / ".ai"));
}

TEST_F(ImageTaskAdapter, LinkedStoreFoldersLeadingOutsideAreRefused) {
  use_provider("http://127.0.0.1:9/v1");
  fs::create_directories(dir_.path() / "outside");
  fs::create_directories(workspace_ / ".ai" / "images");
  fs::create_directory_symlink(dir_.path() / "outside", task_root());
  EXPECT_EQ(error_of(call("createTask", task_request(1))), "GPT image workspace directory resolves outside the workspace");
  EXPECT_EQ(error_of(call("getTask", {{"taskId", "gpt-image-1-1"}})), "GPT image task root resolves outside the workspace");
  EXPECT_EQ(error_of(call("listTasks")), "GPT image task root resolves outside the workspace");
  EXPECT_TRUE(fs::is_empty(dir_.path() / "outside"));
}

TEST_F(ImageTaskAdapter, ATaskWhoseProcessWasKilledReadsAsInterruptedOnce) {
  mirel::testing::SsePeer peer(json::Value{{"responses", json::Value::array({{{"style", "openai_responses"},
                                                                    {"events", json::Value::array({{{"stall_ms", 60000}}})}}})}});
  use_provider(peer.origin() + "/v1");
  platform::ProcessOptions options;
  options.argv = {MIREL_TEST_PROCESS_HELPER, "gpt-image-create-and-hang", fixture_path("plugin.json"), workspace_.string(),
                  task_request(2).dump()};
  options.stdout_mode = platform::Stdio::pipe;
  auto child = platform::spawn_process(options);
  ASSERT_TRUE(child.ok());
  platform::UniqueFd out = child->take_stdout();
  std::string line;
  char c = 0;
  while (::read(out.get(), &c, 1) == 1 && c != '\n') line += c;
  ASSERT_TRUE(is_valid_image_task_id(line)) << line;
  ASSERT_TRUE(child->terminate_group().ok());

  const fs::path manifest = task_root() / line / "task.json";
  EXPECT_THAT(read(manifest), HasSubstr("\"status\": \"running\""));
  clock_.advance(std::chrono::seconds(5));
  auto task = call("getTask", {{"taskId", line}});
  ASSERT_TRUE(task.ok()) << error_of(task);
  EXPECT_EQ(task->at("status"), "interrupted");
  EXPECT_EQ(task->at("error"), "The host stopped before this task completed");
  EXPECT_EQ(task->at("completedAtMs"), clock_.wall_ms());
  EXPECT_EQ(task->at("updatedAtMs"), clock_.wall_ms());
  EXPECT_THAT(read(manifest), HasSubstr("\"status\": \"interrupted\""));

  struct stat first {};
  ASSERT_EQ(::stat(manifest.c_str(), &first), 0);
  const std::string written = read(manifest);
  clock_.advance(std::chrono::seconds(5));
  auto again = call("getTask", {{"taskId", line}});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *task);
  struct stat second {};
  ASSERT_EQ(::stat(manifest.c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino);  // not replaced again
  EXPECT_EQ(read(manifest), written);
}

}  // namespace
}  // namespace mirel::image_tasks::testing
