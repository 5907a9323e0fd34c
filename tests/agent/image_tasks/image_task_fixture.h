#pragma once
// What the image task tests share: a workspace in a temporary folder, the real
// image files of tests/fixtures/gpt_image, the official plugin's view, a
// profile whose default provider is the loopback SSE provider, and manifests
// written straight to disk.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "agent/image_tasks/image_task_adapter.h"
#include "agent/image_tasks/image_task_environment.h"
#include "agent/image_tasks/image_task_records.h"
#include "agent/image_tasks/image_task_runner.h"
#include "agent/image_tasks/image_task_store.h"
#include "base/clock.h"
#include "core/json/reader.h"
#include "core/json/record.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::image_tasks::testing {

namespace fs = std::filesystem;

// The error text of a result, or "<ok>".
template <class T>
std::string error_of(const Result<T>& result) {
  return result.ok() ? "<ok>" : result.error().message;
}

inline std::string fixture_bytes(const std::string& name) {
  std::ifstream in(fs::path(MIREL_TEST_FIXTURES) / "gpt_image" / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline std::string fixture_path(const std::string& name) {
  return (fs::path(MIREL_TEST_FIXTURES) / "gpt_image" / name).string();
}

inline json::Value parse_json(const std::string& text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : json::Value();
}

inline ImageTaskPluginView official_plugin() {
  auto view = image_task_plugin_view(parse_json(fixture_bytes("plugin.json")));
  EXPECT_TRUE(view.ok());
  return view.ok() ? *view : ImageTaskPluginView{};
}

inline GptImageTask sample_task(const std::string& id, GptImageTaskStatus status = GptImageTaskStatus::completed) {
  GptImageTask task;
  task.task_id = id;
  task.status = status;
  task.created_at_ms = 100;
  task.updated_at_ms = 100;
  task.model = "gpt-5";
  task.request = {"a cat", "auto", "auto", "png", std::nullopt, "auto", 1, {}};
  return task;
}

// A workspace folder (the canonical temp path), with the environment of the image tasks set to a
// manual clock and a loop that does not sleep between retries; both restored afterwards.
class ImageTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "ws");
    workspace_ = *resolve_active_workspace_dir(dir_.path() / "ws");
    ImageTaskEnvironment environment;
    environment.clock = &clock_;
    environment.loop.wait = [](std::chrono::milliseconds, const std::function<bool()>& stop) { return !stop(); };
    install_image_task_environment(environment);
  }
  void TearDown() override {
    EXPECT_TRUE(wait_for_image_task_runners(std::chrono::seconds(30)));
    install_image_task_environment({});
  }

  fs::path write(const fs::path& relative, std::string_view bytes) const {
    const fs::path target = workspace_ / relative;
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return target;
  }
  std::string read(const fs::path& relative) const {
    std::ifstream in(workspace_ / relative, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path task_root() const { return workspace_ / ".ai" / "images" / "gpt-image"; }
  // Writes `task` as the manifest of its folder under the task root.
  fs::path put_task(const GptImageTask& task) const {
    return write(task_root() / task.task_id / "task.json", image_task_manifest_text(task)).parent_path();
  }

  // Points the profile's default provider at `base_url` (an openai-responses provider and model).
  void use_provider(const std::string& base_url, const std::string& model = "gpt-5") {
    env_.set("MIREL_AI_HOME", (dir_.path() / "profile").string());
    const json::Value config = {
        {"mode", "local"},
        {"baseUrl", base_url},
        {"model", model},
        {"apiKey", "sk-test-secret"},
        {"selectedProviderId", "peer"},
        {"selectedModelId", model},
        {"providers",
         json::Value::array({{{"id", "peer"},
                              {"type", "openai-responses"},
                              {"baseUrl", base_url},
                              {"models", json::Value::array({{{"id", model}}})}}})}};
    dir_.write("profile/config/providers.json", json::write_pretty(config) + "\n");
  }

  Result<json::Value> call(std::string_view operation, const json::Value& request = json::Value::object()) {
    return dispatch_image_generation_request(official_plugin(), operation, request,
                                             [this]() -> Result<fs::path> { return workspace_; });
  }

  // The task once every runner has ended.
  GptImageTask wait_for_end(const std::string& task_id) {
    EXPECT_TRUE(wait_for_image_task_runners(std::chrono::seconds(60)));
    auto task = call("getTask", {{"taskId", task_id}});
    EXPECT_TRUE(task.ok()) << (task.ok() ? "" : task.error().message);
    if (!task.ok()) return {};
    auto record = json::decode<GptImageTask>(*task);
    EXPECT_TRUE(record.ok());
    return record.ok() ? *record : GptImageTask{};
  }

  mirel::testing::TempDir dir_;
  mirel::testing::ScopedEnv env_;
  ManualClock clock_;
  fs::path workspace_;
};

}  // namespace mirel::image_tasks::testing
