#include "core/agent_config/models_config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/agent_config/bundled_provider.h"
#include "platform/process.h"
#include "support/process_support.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::agent_config {
namespace {

using json = mirel::json::Value;

constexpr const char* kGateway = "https://gw.example.test/v1";

class ModelsConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("MIREL_AI_HOME", (home_.path() / "profile").string());
    env_.set("MIREL_AI_WEB_HOST", "gw.example.test");  // the gateway is https://{web host}/v1
    env_.set("MIREL_AI_LEGACY_GATEWAY_URL", "https://old-gw.example.test/v1");
  }
  std::filesystem::path document() const { return home_.path() / "profile/config/providers.json"; }
  std::string document_text() const { return home_.read("profile/config/providers.json"); }

  testing::ScopedEnv env_;
  testing::TempDir home_;
};

TEST_F(ModelsConfigTest, FirstReadWritesThePresetPrivately) {
  auto file = read_models_config(std::nullopt);
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(file->contents, bundled_provider_preset_text());
  EXPECT_EQ(document_text(), bundled_provider_preset_text());
  EXPECT_EQ(file->path, document().string());
  EXPECT_EQ(file->rules_path, (home_.path() / "profile/rules").string());
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "profile/rules"));
  EXPECT_EQ(mirel::json::encode_compact(file->settings),
            R"({"mode":"account","baseUrl":"https://gw.example.test/v1","apiKey":"","model":"deepseek-flash",)"
            R"("reasoningEffort":"max","fileAccessMode":"workspaceLimited"})");
  struct stat info {};
  ASSERT_EQ(::stat(document().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(document().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Reading again leaves the merged file untouched.
  auto again = read_models_config(std::nullopt);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->contents, bundled_provider_preset_text());
}

TEST_F(ModelsConfigTest, LegacyFileIsImportedOnceAndKept) {
  const std::string legacy = R"({"mode": "user_key", "apiKey": "sk-1", "zeta": 1, "alpha": {"b": 1, "a": 2}})";
  auto legacy_path = home_.write("roaming/app/models.json", legacy);
  auto file = read_models_config(home_.path() / "roaming/app");
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(file->contents,
            "{\n  \"alpha\": {\n    \"a\": 2,\n    \"b\": 1\n  },\n  \"apiKey\": \"sk-1\",\n  \"mode\": \"user_key\",\n"
            "  \"zeta\": 1\n}\n");
  EXPECT_EQ(file->settings.api_key, "sk-1");
  EXPECT_EQ(file->settings.reasoning_effort, "medium");
  EXPECT_EQ(home_.read("roaming/app/models.json"), legacy);

  // Once the document exists the legacy file is not consulted again.
  home_.write("roaming/app/models.json", R"({"mode": "local"})");
  auto again = read_models_config(home_.path() / "roaming/app");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->settings.mode, "user_key");
}

TEST_F(ModelsConfigTest, DamagedFilesFailAndStayAsTheyAre) {
  home_.write("roaming/models.json", "{not json");
  auto legacy = read_models_config(home_.path() / "roaming");
  ASSERT_FALSE(legacy.ok());
  EXPECT_EQ(legacy.error().message.rfind("providers.json is not valid JSON: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(document()));

  const char* damaged[] = {"", "{\"mode\": ", "\xEF\xBB\xBF{}"};
  for (const char* text : damaged) {
    home_.write("profile/config/providers.json", text);
    auto file = read_models_config(std::nullopt);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message.rfind("providers.json is not valid JSON: ", 0), 0u) << file.error().message;
    EXPECT_EQ(document_text(), text);
  }
  home_.write("profile/config/providers.json", "[1]");
  auto array = read_models_config(std::nullopt);
  ASSERT_FALSE(array.ok());
  EXPECT_EQ(array.error().message, "providers.json must contain a JSON object");
}

TEST_F(ModelsConfigTest, SettingsFromTheDocument) {
  struct SettingsCase {
    const char* document;
    const char* expected;  // the settings as JSON, or the error text
  };
  const SettingsCase cases[] = {
      {"{}", R"({"mode":"account","baseUrl":"https://gw.example.test/v1","apiKey":"","model":"deepseek-flash",)"
             R"("reasoningEffort":"medium","fileAccessMode":"workspaceLimited"})"},
      {R"({"mode": null, "baseUrl": " x ", "apiKey": " k ", "model": "m", "reasoningEffort": "xhigh",
           "fileAccessMode": "readOnly"})",
       R"({"mode":"account","baseUrl":" x ","apiKey":" k ","model":"m","reasoningEffort":"xhigh",)"
       R"("fileAccessMode":"workspaceLimited"})"},
      {R"({"apiKey": " mirel-ai-managed-credential "})",
       R"({"mode":"account","baseUrl":"https://gw.example.test/v1","apiKey":"","model":"deepseek-flash",)"
       R"("reasoningEffort":"medium","fileAccessMode":"workspaceLimited"})"},
      {R"({"reasoningEffort": "High"})", "providers.json field `reasoningEffort` is invalid"},
      {R"({"mode": "Account", "reasoningEffort": "High"})", "providers.json field `mode` is invalid"},
      {R"({"model": 5})", "providers.json field `model` must be a string"},
      {R"({"apiKey": true})", "providers.json field `apiKey` must be a string"},
      {R"({"fileAccessMode": 1})", "providers.json field `fileAccessMode` must be a string"},
      {R"("text")", "providers.json must contain a JSON object"},
  };
  for (const auto& c : cases) {
    auto settings = read_providers_json(json::parse(c.document));
    if (settings.ok()) EXPECT_EQ(mirel::json::encode_compact(*settings), c.expected) << c.document;
    else EXPECT_EQ(settings.error().message, c.expected) << c.document;
  }
}

TEST_F(ModelsConfigTest, WritesFormattedMergedDocuments) {
  auto written = write_models_config(R"({"zeta": {"y": 1, "x": [3, 1]}, "mode": "local", "apiKey": "sk"})");
  ASSERT_TRUE(written.ok()) << written.error().message;
  const std::string expected =
      "{\n  \"apiKey\": \"sk\",\n  \"mode\": \"local\",\n  \"zeta\": {\n    \"x\": [\n      3,\n      1\n    ],\n"
      "    \"y\": 1\n  }\n}\n";
  EXPECT_EQ(written->contents, expected);
  EXPECT_EQ(document_text(), expected);
  EXPECT_EQ(written->settings.mode, "local");

  struct BadWrite {
    const char* contents;
    const char* error;
  };
  const BadWrite bad[] = {
      {"  \n", "providers.json cannot be empty"},
      {R"({"mode": "remote"})", "providers.json field `mode` is invalid"},
      {"[]", "providers.json must contain a JSON object"},
  };
  for (const auto& c : bad) {
    auto result = write_models_config(c.contents);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(document_text(), expected);
  }
  auto invalid = write_models_config("{\"a\": }");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().message.rfind("providers.json is not valid JSON: ", 0), 0u);
}

TEST_F(ModelsConfigTest, WriteMigratesAnOldPreset) {
  json old = json::parse(bundled_provider_preset_text());
  old["$bundledPresetVersion"] = 6;
  old["providers"][0]["models"][0]["maxOutputTokens"] = 393216;
  auto written = write_models_config(old.dump());
  ASSERT_TRUE(written.ok()) << written.error().message;
  json stored = json::parse(document_text());
  EXPECT_EQ(stored["$bundledPresetVersion"], 9);
  EXPECT_EQ(stored["providers"][0]["models"][0]["maxOutputTokens"], 384000);
}

TEST_F(ModelsConfigTest, ParseErrorsDoNotQuoteTheDocument) {
  auto written = write_models_config(R"({"apiKey": "sk-secret-123)");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message.rfind("providers.json is not valid JSON: parse error at line 1, column ", 0), 0u)
      << written.error().message;
  EXPECT_EQ(written.error().message.find("sk-secret"), std::string::npos) << written.error().message;
}

TEST_F(ModelsConfigTest, UnresolvableProfileFolder) {
  env_.set("MIREL_AI_HOME", "");
  env_.unset("USERPROFILE");
  env_.unset("HOME");
  const char* error = "Unable to resolve Mirel AI user directory: MIREL_AI_HOME, USERPROFILE or HOME is not set";
  auto read = read_models_config(std::nullopt);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, error);
  auto write = write_models_config("{}");
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error().message, error);
}

// A document nested deeper than the reader allows would overflow the stack of the serializer and
// of the preset merge: it is refused with the reader's error, the stored file left as it was.
TEST_F(ModelsConfigTest, DeepNestingIsRefusedAndTheFileKept) {
  const std::string deep = R"({"mode": "local", "x": )" + std::string(200000, '[') + std::string(200000, ']') + "}";
  const std::string refusal = "providers.json is not valid JSON: recursion limit exceeded at line 1 column ";
  ASSERT_TRUE(write_models_config(R"({"mode": "local"})").ok());
  const std::string before = document_text();

  auto written = write_models_config(deep);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message.rfind(refusal, 0), 0u) << written.error().message;
  EXPECT_EQ(document_text(), before);

  home_.write("profile/config/providers.json", deep);
  auto read = read_models_config(std::nullopt);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message.rfind(refusal, 0), 0u) << read.error().message;
  EXPECT_EQ(document_text(), deep);

  // At the limit the document is kept, and its pretty form stays linear in its size.
  const std::string at_limit = R"({"x": )" + std::string(126, '[') + std::string(126, ']') + "}";
  auto kept = format_providers_config_text(at_limit);
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_LT(kept->size(), 300u * at_limit.size());
}

// A read that merges the bundled preset runs in another process beside a save: whatever the
// order, the save is what stays on disk.
TEST_F(ModelsConfigTest, AMergingReadInAnotherProcessNeverUndoesASave) {
  platform::ProcessOptions options;
  options.argv = {MIREL_TEST_PROCESS_HELPER, "read-models-config"};
  options.stdin_mode = platform::Stdio::pipe;
  options.stdout_mode = platform::Stdio::pipe;
  auto reader = platform::spawn_process(options);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  platform::UniqueFd to_reader = reader->take_stdin();
  platform::UniqueFd from_reader = reader->take_stdout();

  json old = json::parse(bundled_provider_preset_text());
  old["$bundledPresetVersion"] = 6;  // a read merges it and writes it back
  old["providers"][0]["models"][0]["maxOutputTokens"] = 393216;
  for (int attempt = 0; attempt < 40; ++attempt) {
    home_.write("profile/config/providers.json", old.dump(2));
    json saved = old;
    saved["note"] = "save " + std::to_string(attempt);
    ASSERT_EQ(::write(to_reader.get(), "go\n", 3), 3);
    auto written = write_models_config(saved.dump());
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ(testing::read_line(from_reader.get(), std::chrono::seconds(30)), "done");
    EXPECT_EQ(json::parse(document_text()).value("note", ""), saved["note"]) << "attempt " << attempt;
  }
  to_reader.reset();
  EXPECT_TRUE(reader->wait().ok());
}

TEST_F(ModelsConfigTest, AtomicReplacementErrors) {
  auto no_parent = write_providers_config_atomically("providers.json", "{}");
  ASSERT_FALSE(no_parent.ok());
  EXPECT_EQ(no_parent.error().message, "Unable to resolve providers.json directory");

  home_.write("blocker", "file");
  auto blocked = write_providers_config_atomically(home_.path() / "blocker/config/providers.json", "{}");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message, "Unable to create providers.json directory: Not a directory (os error 20)");

  std::filesystem::create_directories(home_.path() / "target/providers.json");
  auto onto_folder = write_providers_config_atomically(home_.path() / "target/providers.json", "{}");
  ASSERT_FALSE(onto_folder.ok());
  EXPECT_EQ(onto_folder.error().message.rfind("Unable to atomically replace providers.json: ", 0), 0u);
  std::size_t leftovers = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home_.path() / "target")) ++leftovers;
  EXPECT_EQ(leftovers, 1u);  // the temporary file was removed
}

}  // namespace
}  // namespace mirel::agent_config
