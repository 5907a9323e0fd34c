// The session commands through the real mirel_invoke program, each call a new process on one
// temporary profile, with real child processes that save concurrently or are killed mid-commit.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/sessions/session_storage_layout.h"
#include "commands/sessions/session_commands.h"
#include "base/sha256.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/json/writer.h"
#include "platform/process.h"
#include "support/process_support.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using json::Value;

const std::string kWorkspace = "/work/app";

class SessionCommands : public ::testing::Test {
 protected:
  testing::TempDir profile;

  testing::ProgramOutcome invoke(const std::string& command, const Value& args) {
    return testing::run_program(std::string(MIREL_BINARY_DIR) + "/tools/mirel_invoke", {command, args.dump()}, "",
                                {"MIREL_AI_HOME=" + profile.path().string()});
  }
  // The answer of a call that must succeed.
  Value answer(const std::string& command, const Value& args) {
    auto run = invoke(command, args);
    EXPECT_EQ(run.exit_code, 0) << command << ": " << run.err;
    auto parsed = json::parse(run.out);
    return parsed.ok() ? *parsed : Value();
  }
  Value read_document() {
    Value read = answer("ai_read_workspace_sessions", {{"workspaceKey", kWorkspace}});
    auto contents = json::parse(read["contents"].get<std::string>());
    return contents.ok() ? *contents : Value();
  }
  fs::path workspace_directory() { return agent::v2_workspace_directory(profile.path(), kWorkspace); }
  std::vector<std::string> log_lines_with(std::string_view needle) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(profile.path() / "logs", error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file()) continue;
      std::string text = testing::read_whole_file(it->path());
      for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        found.emplace_back(needle);
    }
    return found;
  }
  platform::Process start_helper(const std::vector<std::string>& args) {
    platform::ProcessOptions options;
    options.argv = {MIREL_TEST_PROCESS_HELPER};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.set_environment = {{"MIREL_AI_HOME", profile.path().string()}};
    options.stdout_mode = platform::Stdio::pipe;
    auto child = platform::spawn_process(options);
    if (!child.ok()) throw std::runtime_error(child.error().message);
    return std::move(*child);
  }
};

Value session(const std::string& id, std::uint64_t updated_at, const std::string& text) {
  Value message = {{"id", id + "-m1"}, {"role", "user"}, {"content", text}};
  return {{"id", id}, {"title", id}, {"updatedAt", updated_at}, {"messages", Value::array({message})}};
}

std::set<std::string> session_ids(const Value& document) {
  std::set<std::string> ids;
  for (const Value& entry : document["sessions"]) ids.insert(entry["id"].get<std::string>());
  return ids;
}

TEST_F(SessionCommands, EmptyProfileReadAnswersNewWorkspaceAndCreatesNothing) {
  const Value read = answer("ai_read_workspace_sessions", {{"workspaceKey", kWorkspace}});
  const std::string journal = (workspace_directory() / "workspace.jsonl.zst").string();
  EXPECT_EQ(read.dump(), Value({{"contents", nullptr}, {"migrated", false}, {"migrationState", "new_workspace"},
                                {"path", journal}, {"storageSource", "none"}})
                             .dump());
  auto run = invoke("ai_read_workspace_sessions", {{"workspaceKey", kWorkspace}});
  EXPECT_EQ(run.out.substr(0, 9), "{\"path\":\"") << "keys in declared order";
  for (const auto& entry : fs::directory_iterator(profile.path()))
    EXPECT_EQ(entry.path().filename(), "logs") << entry.path();
  EXPECT_FALSE(fs::exists(profile.path() / "sessions-v2"));
}

TEST_F(SessionCommands, LegacyFileIsMigratedOnTheFirstReadOnly) {
  const std::string hash = agent::workspace_hash(kWorkspace);
  Value legacy = {{"version", 1},          {"workspaceKey", kWorkspace}, {"activeSessionId", "s2"},
                  {"updatedAt", 500},      {"deletedSessions", Value::array()},
                  {"sessions", Value::array({session("s1", 100, "one"), session("s2", 200, "two")})},
                  {"runs", Value::array({Value{{"id", "r1"}, {"sessionId", "s1"}, {"updatedAt", 150}}})}};
  profile.write(fs::path("sessions") / (hash + ".json"), legacy.dump(2));

  const Value first = answer("ai_read_workspace_sessions", {{"workspaceKey", kWorkspace}});
  EXPECT_EQ(first["migrated"], true);
  EXPECT_EQ(first["storageSource"], "v2");
  EXPECT_EQ(first["migrationState"], "v2_primary");
  auto contents = json::parse(first["contents"].get<std::string>());
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ(*contents, legacy);
  EXPECT_EQ(first["contents"].get<std::string>(), json::write_compact(legacy) + "\n");

  const fs::path directory = workspace_directory();
  for (const char* name : {"migration.json", "primary.enabled", "workspace.jsonl.zst", "workspace.snapshot.json.zst"})
    EXPECT_TRUE(fs::exists(directory / name)) << name;
  EXPECT_FALSE(fs::exists(directory / "primary-commit.json.zst"));
  for (const char* id : {"s1", "s2"})
    EXPECT_TRUE(fs::exists(agent::v2_session_directory(directory, id) / "session.jsonl.zst")) << id;

  const Value second = answer("ai_read_workspace_sessions", {{"workspaceKey", kWorkspace}});
  EXPECT_EQ(second["migrated"], false);
  EXPECT_EQ(second["contents"], first["contents"]);
  const Value detail =
      answer("ai_read_workspace_session", {{"workspaceKey", kWorkspace + "/"}, {"sessionId", " s1 "}});
  EXPECT_EQ(detail["session"], session("s1", 100, "one"));
  EXPECT_EQ(detail["runs"].size(), 1u);
  EXPECT_EQ(detail["storageSource"], "v2");
}

TEST_F(SessionCommands, WritesRoundTripThroughNewProcessesAndDeletedSessionsStayDeleted) {
  Value created = answer("ai_create_workspace_session", {{"workspaceKey", kWorkspace}, {"session", session("s1", 10, "a")}});
  EXPECT_EQ(created["migrated"], false);
  EXPECT_EQ(created["storageSource"], "v2");
  answer("ai_create_workspace_session", {{"workspaceKey", kWorkspace}, {"session", session("s2", 20, "b")}, {"runs", nullptr}});
  for (int i = 1; i <= 17; ++i) {
    Value saved = answer("ai_update_workspace_session",
                         {{"workspaceKey", kWorkspace}, {"session", session("s1", 100 + i, "edit " + std::to_string(i))},
                          {"runs", Value::array({Value{{"id", "r1"}, {"sessionId", "s1"}, {"updatedAt", 100 + i}}})},
                          {"updatedAt", 100 + i}, {"writeSnapshot", false}, {"saveReason", "stream_delta"}});
    EXPECT_TRUE(saved["contents"].is_null());
  }
  const Value before_delete = read_document();
  EXPECT_EQ(before_delete["sessions"][0]["messages"][0]["content"], "edit 17");
  EXPECT_EQ(before_delete["activeSessionId"], "s1");

  Value selected = answer("ai_select_workspace_session", {{"workspaceKey", kWorkspace}, {"sessionId", "s2"}, {"viewedAt", 50}});
  auto selected_document = json::parse(selected["contents"].get<std::string>());
  ASSERT_TRUE(selected_document.ok());
  EXPECT_EQ((*selected_document)["activeSessionId"], "s2");
  EXPECT_EQ((*selected_document)["updatedAt"], 50) << "selecting sets the time even backwards";
  EXPECT_TRUE(selected["contents"].get<std::string>().starts_with("{\n  \"activeSessionId\""));

  const fs::path s1_folder = agent::v2_session_directory(workspace_directory(), "s1");
  ASSERT_TRUE(fs::exists(s1_folder));
  const fs::path s1_assets = profile.write(fs::path("sessions") / "assets" / sha256_hex("s1") / "image-a.json", "{}");
  const fs::path s2_assets = profile.write(fs::path("sessions") / "assets" / sha256_hex("s2") / "image-b.json", "{}");
  Value deleted = answer("ai_delete_workspace_session", {{"workspaceKey", kWorkspace}, {"sessionId", " s1 "}, {"deletedAt", 300}});
  auto after = json::parse(deleted["contents"].get<std::string>());
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(session_ids(*after), std::set<std::string>{"s2"});
  EXPECT_EQ((*after)["deletedSessions"], Value::array({Value{{"deletedAt", 300}, {"id", "s1"}}}));
  EXPECT_EQ((*after)["runs"], Value::array());
  EXPECT_FALSE(fs::exists(s1_folder)) << "the deleted session's files go";
  EXPECT_FALSE(fs::exists(s1_assets.parent_path()));
  EXPECT_TRUE(fs::exists(s2_assets));

  EXPECT_EQ(read_document(), *after) << "a new process reads back the committed document";

  // An older copy of the document, written back whole, does not bring the session back.
  Value stale = answer("ai_write_workspace_sessions", {{"workspaceKey", kWorkspace}, {"contents", before_delete.dump()}});
  auto merged = json::parse(stale["contents"].get<std::string>());
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(session_ids(*merged), std::set<std::string>{"s2"});
  EXPECT_EQ(session_ids(read_document()), std::set<std::string>{"s2"});
  // Nor does a save or a create of the deleted session.
  answer("ai_update_workspace_session", {{"workspaceKey", kWorkspace}, {"session", session("s1", 900, "late")}, {"updatedAt", 900}});
  answer("ai_create_workspace_session", {{"workspaceKey", kWorkspace}, {"session", session("s1", 901, "later")}});
  EXPECT_EQ(session_ids(read_document()), std::set<std::string>{"s2"});
}

TEST_F(SessionCommands, BadInputIsRefusedWithTheStoreTexts) {
  struct Case {
    std::string command;
    Value args;
    std::string error_start;
  };
  const std::string key(kWorkspace);
  Value nested = Value::array();
  for (int i = 0; i < 300; ++i) nested = Value::array({nested});
  const std::vector<Case> cases = {
      {"ai_write_workspace_sessions", {{"workspaceKey", key}, {"contents", "{nope"}}, "AI session file is not valid JSON: "},
      {"ai_write_workspace_sessions", {{"workspaceKey", key}, {"contents", "[1]"}}, "AI session file must contain a JSON object"},
      {"ai_write_workspace_sessions", {{"workspaceKey", key}, {"contents", "{}"}}, "AI session file is missing workspaceKey"},
      {"ai_write_workspace_sessions",
       {{"workspaceKey", key}, {"contents", Value{{"workspaceKey", "/work/other"}}.dump()}},
       "AI session file workspaceKey does not match requested workspace"},
      {"ai_write_workspace_sessions",
       {{"workspaceKey", key}, {"contents", Value{{"workspaceKey", key}, {"deep", nested}}.dump()}},
       "AI session file is not valid JSON: "},
      {"ai_write_workspace_sessions", {{"workspaceKey", key}, {"contents", Value::object()}}, "invalid args `contents`"},
      {"ai_read_workspace_sessions", {{"workspaceKey", " "}}, "Workspace session key cannot be empty"},
      {"ai_read_workspace_session", {{"workspaceKey", key}, {"sessionId", " \t"}}, "AI session id cannot be empty"},
      {"ai_update_workspace_session", {{"workspaceKey", key}, {"session", session("s", 1, "x")}}, "invalid args `updatedAt`"},
      {"ai_update_workspace_session", {{"workspaceKey", key}, {"session", session("s", 1, "x")}, {"updatedAt", -1}},
       "invalid args `updatedAt`"},
      {"ai_update_workspace_session",
       {{"workspaceKey", key}, {"session", session("s", 1, "x")}, {"updatedAt", 1}, {"runs", Value::object()}},
       "invalid args `runs`"},
      {"ai_delete_workspace_session", {{"workspaceKey", key}, {"sessionId", "s"}, {"deletedAt", 1.5}},
       "invalid args `deletedAt`"},
  };
  for (const Case& c : cases) {
    auto run = invoke(c.command, c.args);
    EXPECT_EQ(run.exit_code, 1) << c.command << " " << c.args.dump();
    EXPECT_TRUE(run.err.starts_with(c.error_start)) << c.command << ": " << run.err;
  }
  EXPECT_FALSE(fs::exists(profile.path() / "sessions-v2")) << "refused before anything was written";

  // Refusals of the store once the workspace exists.
  answer("ai_create_workspace_session", {{"workspaceKey", key}, {"session", session("s1", 1, "x")}});
  const Value stored = read_document();
  const std::vector<Case> store_cases = {
      {"ai_create_workspace_session", {{"workspaceKey", key}, {"session", nullptr}}, "AI session entry is missing id"},
      {"ai_create_workspace_session", {{"workspaceKey", key}, {"session", {{"id", "  "}}}}, "AI session entry is missing id"},
      {"ai_select_workspace_session", {{"workspaceKey", key}, {"sessionId", " s1"}, {"viewedAt", 5}},
       "AI session id is not present in the workspace sessions file"},
      {"ai_read_workspace_session", {{"workspaceKey", key}, {"sessionId", "nope"}},
       "AI session was not found in the requested workspace"},
      {"ai_update_workspace_session",
       {{"workspaceKey", key}, {"session", {{"id", "s1"}, {"historyEditRevision", 1}}}, {"updatedAt", 9}},
       "Agent history view: revision_conflict: edit requires an explicit transaction"},
  };
  for (const Case& c : store_cases) {
    auto run = invoke(c.command, c.args);
    EXPECT_EQ(run.exit_code, 1) << c.command;
    EXPECT_EQ(run.err, c.error_start + "\n") << c.command;
  }
  EXPECT_EQ(read_document(), stored) << "refused writes change nothing";
  // A document whose lists have the wrong shape merges as having none: nothing stored is lost.
  answer("ai_write_workspace_sessions",
         {{"workspaceKey", key}, {"contents", Value{{"workspaceKey", key}, {"sessions", 5}, {"runs", "x"}}.dump()}});
  EXPECT_EQ(session_ids(read_document()), std::set<std::string>{"s1"});
}

TEST_F(SessionCommands, JournalLeftByAKilledProcessIsFinishedByTheNextReadOnce) {
  platform::Process writer = start_helper({"session-journal-then-die", std::string(kWorkspace), "s9"});
  auto status = writer.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->signal, SIGKILL);
  ASSERT_TRUE(fs::exists(workspace_directory() / "primary-commit.json.zst"));

  const Value read = answer("ai_read_workspace_sessions", {{"workspaceKey", kWorkspace}});
  auto document = json::parse(read["contents"].get<std::string>());
  ASSERT_TRUE(document.ok());
  EXPECT_EQ(session_ids(*document), std::set<std::string>{"s9"});
  EXPECT_FALSE(fs::exists(workspace_directory() / "primary-commit.json.zst"));
  const std::string line =
      "Recovered interrupted v2 primary session commit workspaceHash=" + agent::workspace_hash(kWorkspace);
  EXPECT_EQ(log_lines_with(line).size(), 1u);
  answer("ai_read_workspace_sessions", {{"workspaceKey", kWorkspace}});
  EXPECT_EQ(log_lines_with(line).size(), 1u);
}

TEST_F(SessionCommands, SaverKilledMidCommitLosesNoCompletedSave) {
  platform::Process saver = start_helper({"session-save-until-killed", std::string(kWorkspace), "s1"});
  platform::UniqueFd out = saver.take_stdout();
  std::uint64_t last_saved = 0;
  while (last_saved < 12) {
    auto line = testing::read_line(out.get(), std::chrono::seconds(60));
    ASSERT_TRUE(line.has_value()) << "the saver stopped";
    last_saved = std::stoull(line->substr(6));
  }
  ASSERT_TRUE(saver.kill_group(SIGKILL).ok());
  ASSERT_TRUE(saver.wait().ok());

  const Value document = read_document();
  ASSERT_EQ(document["sessions"].size(), 1u);
  EXPECT_GE(document["sessions"][0]["counter"].get<std::uint64_t>(), last_saved);
  EXPECT_FALSE(fs::exists(workspace_directory() / "primary-commit.json.zst"));
  // The store goes on working after the interrupted commit.
  answer("ai_update_workspace_session", {{"workspaceKey", kWorkspace}, {"session", session("s2", 5000, "after")}, {"updatedAt", 5000}});
  EXPECT_EQ(session_ids(read_document()), (std::set<std::string>{"s1", "s2"}));
}

TEST_F(SessionCommands, TwoProcessesSavingOneWorkspaceLoseNothing) {
  constexpr int kEach = 12;
  platform::Process first = start_helper({"session-save-loop", std::string(kWorkspace), "a", std::to_string(kEach)});
  platform::Process second = start_helper({"session-save-loop", std::string(kWorkspace), "b", std::to_string(kEach)});
  auto first_status = first.wait();
  auto second_status = second.wait();
  ASSERT_TRUE(first_status.ok() && second_status.ok());
  EXPECT_EQ(first_status->code, 0);
  EXPECT_EQ(second_status->code, 0);
  std::set<std::string> expected;
  for (int i = 0; i < kEach; ++i) {
    expected.insert("a-" + std::to_string(i));
    expected.insert("b-" + std::to_string(i));
  }
  EXPECT_EQ(session_ids(read_document()), expected);
}

TEST(SessionCommandGlue, AWorkerThatDoesNotCompleteAnswersItsFailureLabel) {
  std::optional<commands::CommandAnswer> answered;
  commands::Invocation call{"ai_read_workspace_sessions", Value::object(), {},
                            [&](commands::CommandAnswer answer) { answered = std::move(answer); }};
  commands::with_failure_label("AI workspace session read worker failed: ",
                               [](commands::Invocation) { throw std::runtime_error("worker panicked"); })(std::move(call));
  ASSERT_TRUE(answered.has_value());
  EXPECT_EQ(answered->error_message(), "AI workspace session read worker failed: worker panicked");
}

}  // namespace
}  // namespace mirel
