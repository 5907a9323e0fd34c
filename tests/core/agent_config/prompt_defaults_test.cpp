#include "core/agent_config/prompt_defaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include "core/json/value.h"

#include <fstream>
#include <thread>

#include "core/agent_config/config_io.h"
#include "platform/process.h"
#include "support/process_support.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::agent_config {
namespace {

namespace fs = std::filesystem;
using json = mirel::json::Value;

constexpr std::int64_t kNow = 1718000000000;

PromptDefaultsContext context_with(std::string version, std::string agent, std::string ask, std::string plan) {
  PromptDefaultsContext context;
  context.packaged_version = std::move(version);
  context.defaults = {{"agent.md", std::move(agent)}, {"ask.md", std::move(ask)}, {"plan.md", std::move(plan)}};
  context.now_ms = [] { return kNow; };
  context.lock_attempts = 3;
  context.lock_interval = std::chrono::milliseconds(10);
  return context;
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) out.push_back(path.filename().string());
  return out;
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class PromptDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("MIREL_AI_HOME", home_.path().string()); }
  fs::path agents() const { return home_.path() / "agents"; }
  json state() const { return json::parse(home_.read("agents/.defaults-state.json")); }

  testing::ScopedEnv env_;
  testing::TempDir home_;
  PromptDefaultsContext v1_ = context_with("1.2.0", "agent one\n", "ask one\n", "plan one\n");
};

TEST_F(PromptDefaultsTest, FirstRunWritesFilesAndStateThenStaysQuiet) {
  auto first = apply_prompt_defaults(agents(), v1_);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(names(first->updated), (std::vector<std::string>{"agent.md", "ask.md", "plan.md"}));
  EXPECT_TRUE(first->backups.empty());
  EXPECT_EQ(home_.read("agents/ask.md"), "ask one\n");
  const std::string state_text = home_.read("agents/.defaults-state.json");
  EXPECT_EQ(state_text, "{\n  \"schemaVersion\": 2,\n  \"packageVersion\": \"1.2.0\",\n  \"appliedDefaults\": {\n"
                        "    \"agent.md\": \"" + sha256_hex("agent one\n") + "\",\n"
                        "    \"ask.md\": \"" + sha256_hex("ask one\n") + "\",\n"
                        "    \"plan.md\": \"" + sha256_hex("plan one\n") + "\"\n  }\n}\n");

  const auto stamp = fs::last_write_time(agents() / ".defaults-state.json");
  auto second = apply_prompt_defaults(agents(), v1_);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->updated.empty() && second->backups.empty() && second->preserved.empty());
  EXPECT_EQ(fs::last_write_time(agents() / ".defaults-state.json"), stamp);
}

TEST_F(PromptDefaultsTest, UserEditsSurviveUntilTheDefaultChanges) {
  ASSERT_TRUE(apply_prompt_defaults(agents(), v1_).ok());
  home_.write("agents/ask.md", "my own ask\n");
  auto same = apply_prompt_defaults(agents(), v1_);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(names(same->preserved), std::vector<std::string>{"ask.md"});
  EXPECT_EQ(home_.read("agents/ask.md"), "my own ask\n");

  auto v2 = context_with("1.3.0", "agent one\n", "ask two\n", "plan one\n");
  auto upgraded = apply_prompt_defaults(agents(), v2);
  ASSERT_TRUE(upgraded.ok()) << upgraded.error().message;
  EXPECT_EQ(names(upgraded->updated), std::vector<std::string>{"ask.md"});
  const std::string backup = "ask.md." + std::to_string(kNow) + "." + sha256_hex("my own ask\n").substr(0, 8) + ".bak";
  EXPECT_EQ(names(upgraded->backups), std::vector<std::string>{backup});
  EXPECT_EQ(home_.read("agents/backups/" + backup), "my own ask\n");
  EXPECT_EQ(home_.read("agents/ask.md"), "ask two\n");
  EXPECT_EQ(state()["packageVersion"], "1.3.0");
}

TEST_F(PromptDefaultsTest, CurrentFileWithoutRecordIsAdopted) {
  home_.write("agents/plan.md", "plan one\n");
  auto result = apply_prompt_defaults(agents(), v1_);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(names(result->updated), (std::vector<std::string>{"agent.md", "ask.md"}));
  EXPECT_EQ(state()["appliedDefaults"]["plan.md"], sha256_hex("plan one\n"));
}

TEST_F(PromptDefaultsTest, StatesOfOtherBuildsStopTheSync) {
  struct StateCase {
    std::string state;
    std::string error;  // embedded-only error text
  };
  const std::string hash = sha256_hex("other\n");
  const StateCase cases[] = {
      {R"({"schemaVersion": 2, "packageVersion": "1.10.0"})",
       "Agent prompt defaults were applied by newer Mirel AI version 1.10.0; current version 1.2.0 will not replace them"},
      {R"({"schemaVersion": 3, "packageVersion": "0.1.0"})",
       "Agent prompt defaults state schema 3 is newer than supported schema 2"},
      {R"({"schemaVersion": 2, "packageVersion": "1.2.0", "appliedDefaults": {"plan.md": ")" + hash + R"("}})",
       "Agent prompt defaults conflict for Mirel AI version 1.2.0 file=plan.md: the recorded packaged hash differs "
       "from this binary; refusing an ambiguous same-version replacement"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    fs::remove_all(agents());
    home_.write("agents/.defaults-state.json", c.state);
    home_.write("agents/ask.md", "ask one\n");
    auto result = apply_prompt_defaults(agents(), v1_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(result.error().code, kEmbeddedOnlyCode);
    EXPECT_EQ(listing(agents()), (std::vector<std::string>{".defaults-state.json", "ask.md"}));
  }

  // Same version, an unrecorded file on disk that differs: the same conflict.
  fs::remove_all(agents());
  home_.write("agents/.defaults-state.json", R"({"schemaVersion": 2, "packageVersion": "1.2.0"})");
  home_.write("agents/agent.md", "edited\n");
  auto conflict = apply_prompt_defaults(agents(), v1_);
  ASSERT_FALSE(conflict.ok());
  EXPECT_NE(conflict.error().message.find("file=agent.md"), std::string::npos);
}

TEST_F(PromptDefaultsTest, InvalidStatesAreBackedUpAndReplaced) {
  struct InvalidCase {
    std::string state;
    std::string kind;
  };
  const InvalidCase cases[] = {
      {"not json", "corrupt"},
      {"[2]", "corrupt"},
      {R"({"schemaVersion": -1})", "corrupt"},
      {R"({"schemaVersion": 4294967296})", "corrupt"},
      {R"({"schemaVersion": 1, "packageVersion": "0.1.0"})", "unsupported"},
      {R"({"schemaVersion": 0})", "unsupported"},
      {R"({"schemaVersion": 2})", "corrupt"},
      {R"({"schemaVersion": 2, "packageVersion": "1.0.0", "packageVersion": "1.0.0"})", "corrupt"},
      {R"({"schemaVersion": 2, "packageVersion": "1.0.0", "appliedDefaults": {"ask.md": "abc"}})", "corrupt"},
      {R"({"schemaVersion": 2, "packageVersion": "1.0"})", "corrupt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    fs::remove_all(agents());
    home_.write("agents/.defaults-state.json", c.state);
    auto result = apply_prompt_defaults(agents(), v1_);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const std::string backup = ".defaults-state.json." + std::to_string(kNow) + "." + sha256_hex(c.state).substr(0, 8) +
                               "." + c.kind;
    EXPECT_EQ(listing(agents() / "backups"), std::vector<std::string>{backup});
    EXPECT_EQ(home_.read("agents/backups/" + backup), c.state);
    EXPECT_EQ(state()["packageVersion"], "1.2.0");
    EXPECT_EQ(result->updated.size(), 3u);
  }
}

TEST_F(PromptDefaultsTest, FailureUndoesEarlierChanges) {
  // agent.md is new, ask.md must be replaced but every backup name is taken.
  home_.write("agents/ask.md", "old ask\n");
  const std::string hash8 = sha256_hex("old ask\n").substr(0, 8);
  home_.write("agents/backups/ask.md." + std::to_string(kNow) + "." + hash8 + ".bak", "x");
  for (int n = 1; n < 1000; ++n) {
    home_.write("agents/backups/ask.md." + std::to_string(kNow) + "." + hash8 + "." + std::to_string(n) + ".bak", "x");
  }
  auto result = apply_prompt_defaults(agents(), v1_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "ask.md: Unable to allocate a unique agent prompt backup file name; prompt target changes were rolled back");
  EXPECT_FALSE(fs::exists(agents() / "agent.md"));
  EXPECT_EQ(home_.read("agents/ask.md"), "old ask\n");
  EXPECT_FALSE(fs::exists(agents() / ".defaults-state.json"));
  // The created agent.md was taken away into a rollback safety copy.
  const std::string safety = "agent.md." + std::to_string(kNow) + "." + sha256_hex("agent one\n").substr(0, 8) + ".rollback";
  EXPECT_EQ(home_.read("agents/backups/" + safety), "agent one\n");
}

TEST_F(PromptDefaultsTest, SemanticVersionPrecedence) {
  struct VersionCase {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  const VersionCase cases[] = {
      {"0.7.99", "0.8.0", -1},         {"1.10.0", "1.9.9", 1},          {"1.0.0-0", "1.0.0", -1},
      {"0.0.0-0", "0.0.0-1", -1},      {"1.0.0-alpha", "1.0.0-1", 1},   {"1.0.0-a.1", "1.0.0-a", 1},
      {"1.0.0+build", "1.0.0", 0},     {"1.0", "1.0.0", std::nullopt}, {"01.0.0", "1.0.0", std::nullopt},
      {"1.0.0-", "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_semantic_versions(c.a, c.b), c.order) << c.a << " " << c.b;
}

TEST_F(PromptDefaultsTest, BuiltinPromptsHaveTheirOutlines) {
  struct Outline {
    ConversationMode mode;
    std::size_t size;
    const char* heading;
    std::vector<const char*> sections;
  };
  const Outline outlines[] = {
      {ConversationMode::Agent, 9128, "# Mirel AI Agent Mode\n",
       {"## Project context", "## Execution boundary", "## Native actions and runtime results",
        "## Permissions and approval continuation", "## Collaboration", "## Subagents", "## Completion",
        "## Structured task progress"}},
      {ConversationMode::Ask, 4243, "# Mirel AI Ask Mode\n",
       {"## Project context", "## Mode boundary", "## Native actions and approvals", "## Reasoning and response"}},
      {ConversationMode::Plan, 4716, "# Mirel AI Plan Mode\n",
       {"## Project context", "## Mode boundary", "## Native actions and approvals", "## Planning method",
        "## Final plan"}},
  };
  for (const auto& outline : outlines) {
    std::string_view text = builtin_mode_prompt(outline.mode);
    EXPECT_EQ(text.size(), outline.size);
    EXPECT_EQ(text.rfind(outline.heading, 0), 0u);
    std::size_t at = 0;
    for (const char* section : outline.sections) {
      std::size_t found = text.find(std::string("\n") + section + "\n", at);
      ASSERT_NE(found, std::string_view::npos) << section;
      at = found + 1;
    }
  }
}

TEST_F(PromptDefaultsTest, LoadModePromptFallsBackToTheBuiltinText) {
  EXPECT_EQ(load_mode_prompt(ConversationMode::Ask), builtin_mode_prompt(ConversationMode::Ask));
  home_.write("agents/ask.md", "edited ask\n");
  EXPECT_EQ(load_mode_prompt(ConversationMode::Ask), "edited ask\n");

  home_.write("agents/.defaults-state.json", R"({"schemaVersion": 3, "packageVersion": "0.1.0"})");
  EXPECT_EQ(load_mode_prompt(ConversationMode::Ask), builtin_mode_prompt(ConversationMode::Ask));

  env_.unset("MIREL_AI_HOME");
  env_.unset("USERPROFILE");
  env_.unset("HOME");
  EXPECT_EQ(load_mode_prompt(ConversationMode::Plan), builtin_mode_prompt(ConversationMode::Plan));
  EXPECT_TRUE(sync_prompt_defaults_for_startup().has_value());
}

TEST_F(PromptDefaultsTest, WaitsForTheLockFileAndTimesOut) {
  fs::create_directories(agents());
  int fd = ::open((agents() / ".defaults-sync.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  auto blocked = sync_prompt_defaults(v1_);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message,
            "Timed out waiting for Agent prompt synchronization lock: Resource temporarily unavailable");
  EXPECT_FALSE(fs::exists(agents() / "agent.md"));

  auto patient = v1_;
  patient.lock_attempts = 100;
  std::thread release([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(fd);
  });
  auto waited = sync_prompt_defaults(patient);
  release.join();
  ASSERT_TRUE(waited.ok()) << waited.error().message;
  EXPECT_EQ(home_.read("agents/agent.md"), "agent one\n");
}

// The other process is the test helper program, syncing the same packaged files as `v1_`.
platform::Process start_sync_process(const fs::path& home, platform::UniqueFd& started) {
  platform::ProcessOptions options;
  options.argv = {MIREL_TEST_PROCESS_HELPER, "prompt-defaults-sync", std::to_string(kNow), "1.2.0",
                  "agent.md=agent one\n", "ask.md=ask one\n", "plan.md=plan one\n"};
  options.set_environment = {{"MIREL_AI_HOME", home.string()}};
  options.stdout_mode = platform::Stdio::pipe;
  auto process = platform::spawn_process(options);
  if (!process.ok()) throw std::runtime_error(process.error().message);
  started = process->take_stdout();
  return std::move(process).value();
}

TEST_F(PromptDefaultsTest, SyncsFromTwoProcessesAtOnce) {
  // A first sync, then a user edit that both processes must keep.
  ASSERT_TRUE(sync_prompt_defaults(v1_).ok());
  home_.write("agents/ask.md", "my own ask\n");
  fs::remove(agents() / "plan.md");

  // Hold the lock so both children start and wait, then let them race.
  int fd = ::open((agents() / ".defaults-sync.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  platform::UniqueFd first_started, second_started;
  platform::Process first = start_sync_process(home_.path(), first_started);
  platform::Process second = start_sync_process(home_.path(), second_started);
  EXPECT_EQ(testing::read_line(first_started.get(), std::chrono::seconds(10)), "started");
  EXPECT_EQ(testing::read_line(second_started.get(), std::chrono::seconds(10)), "started");
  ::close(fd);
  for (platform::Process* process : {&first, &second}) {
    auto status = process->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(status->success()) << status->describe();
  }
  EXPECT_EQ(listing(agents()),
            (std::vector<std::string>{".defaults-state.json", ".defaults-sync.lock", "agent.md", "ask.md", "plan.md"}));
  EXPECT_EQ(home_.read("agents/ask.md"), "my own ask\n");
  EXPECT_EQ(home_.read("agents/plan.md"), "plan one\n");
  EXPECT_EQ(state()["appliedDefaults"].size(), 3u);
}

}  // namespace
}  // namespace mirel::agent_config
