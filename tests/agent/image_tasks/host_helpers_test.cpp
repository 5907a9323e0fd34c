#include "agent/image_tasks/host_helpers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/json/reader.h"
#include "platform/process.h"

namespace mirel::image_tasks {
namespace {

namespace fs = std::filesystem;

platform::Process start_sleeping(const std::string& program) {
  platform::ProcessOptions options;
  options.argv = {program, "job-parent"};  // waits to be killed
  options.stdout_mode = platform::Stdio::null;
  return std::move(platform::spawn_process(options)).value();
}

TEST(SameProgramProcess, OnlyARunningProcessOfThisVeryExecutableCounts) {
  EXPECT_TRUE(is_same_program_process(static_cast<std::uint32_t>(::getpid())).has_value());
  EXPECT_FALSE(is_same_program_process(0).has_value());
  EXPECT_FALSE(is_same_program_process(0xFFFFFFFFu).has_value());

  // A copy of this process (fork) runs the same executable until it is killed.
  const pid_t twin = ::fork();
  if (twin == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(twin, 0);
  auto handle = is_same_program_process(static_cast<std::uint32_t>(twin));
  EXPECT_TRUE(handle.has_value());
  ::kill(twin, SIGKILL);
  ::waitpid(twin, nullptr, 0);
  EXPECT_FALSE(is_same_program_process(static_cast<std::uint32_t>(twin)).has_value());

  // Another program: its executable resolves to another path.
  platform::Process other = start_sleeping(MIREL_TEST_PROCESS_HELPER);
  EXPECT_FALSE(is_same_program_process(static_cast<std::uint32_t>(other.pid())).has_value());

  const pid_t ended = other.pid();
  ASSERT_TRUE(other.terminate_group().ok());
  EXPECT_FALSE(is_same_program_process(static_cast<std::uint32_t>(ended)).has_value());
}

TEST(SlashCommandPrompt, SkillsAlwaysContributeAndThreeBuiltInsNever) {
  using agent_config::AiSlashCommandDomain;
  struct Case {
    AiSlashCommandDomain domain;
    std::string id;
    std::string name;
    bool contributes;
  };
  const Case cases[] = {
      {AiSlashCommandDomain::userSkill, "internal:compact", "compact", true},
      {AiSlashCommandDomain::workspaceSkill, "x", "web-search", true},
      {AiSlashCommandDomain::internal, "internal:compact", "anything", false},
      {AiSlashCommandDomain::internal, "anything", "web-search", false},
      {AiSlashCommandDomain::internal, "internal:mirel-knowledge", "k", false},
      {AiSlashCommandDomain::internal, "internal:explain", "explain", true},
      {AiSlashCommandDomain::internal, "internal:Compact", "Compact", true},
  };
  for (const Case& c : cases) {
    agent_config::AiSlashCommandSelection selection;
    selection.domain = c.domain;
    selection.id = c.id;
    selection.name = c.name;
    EXPECT_EQ(slash_command_contributes_prompt(selection), c.contributes) << c.id << " " << c.name;
  }
}

TEST(AnnouncedContentAsset, OnlyValidAssetsAreRead) {
  const std::string id = "content-" + std::string(64, 'a');
  auto asset = [&](const std::string& content_id, const std::string& title, int version = 1) {
    const std::string blocks;
    return json::parse(R"({"contentId":")" + content_id +
                       R"(","format":"mirel-ai-report-content-native","version":)" + std::to_string(version) +
                       R"(,"sha256":"s","title":")" + title + R"(","blocks":[)" + blocks + "]}")
        .value();
  };
  EXPECT_TRUE(read_announced_content_asset(asset(id, std::string(160, 't'))).has_value());
  EXPECT_FALSE(read_announced_content_asset(asset(id, std::string(161, 't'))).has_value());
  EXPECT_FALSE(read_announced_content_asset(asset("content-" + std::string(64, 'A'), "t")).has_value());
  EXPECT_FALSE(read_announced_content_asset(asset(id.substr(0, 71), "t")).has_value());
  EXPECT_FALSE(read_announced_content_asset(asset(id, "t", 2)).has_value());
  EXPECT_FALSE(read_announced_content_asset(json::parse(R"({"contentId":"x"})").value()).has_value());
}

}  // namespace
}  // namespace mirel::image_tasks
