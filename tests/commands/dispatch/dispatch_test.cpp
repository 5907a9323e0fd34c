#include "commands/dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "commands/builtin/builtin_commands.h"
#include "commands/dispatch/command_table.h"
#include "commands/dispatch/dispatch_commands.h"
#include "commands/dispatch/glue.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "support/command_answer.h"
#include "support/logged_lines.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::commands {

namespace {

// A registry whose tasks wait in a queue until the test runs them.
struct QueuedRegistry {
  CommandRegistry registry;
  std::shared_ptr<std::deque<std::function<void()>>> queue = std::make_shared<std::deque<std::function<void()>>>();

  QueuedRegistry() {
    auto enqueue = [q = queue](std::function<void()> task) { q->push_back(std::move(task)); };
    registry.set_executors(enqueue, enqueue);
  }
  void run_back_first() {
    while (!queue->empty()) {
      auto task = std::move(queue->back());
      queue->pop_back();
      task();
    }
  }
};

std::optional<CommandAnswer> call(const CommandRegistry& registry, std::string name,
                                  CommandPayload payload, bool* handled = nullptr) {
  std::optional<CommandAnswer> answer;
  bool was_handled = registry.dispatch(
      Invocation{std::move(name), std::move(payload), CommandContext{}, [&](CommandAnswer a) { answer = a; }});
  if (handled) *handled = was_handled;
  return answer;
}

TEST(CommandTable, HoldsEveryNameOnceWithItsKind) {
  auto table = command_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(table[i - 1].name, table[i].name) << "sorted and unique";
    }
    EXPECT_EQ(command_table_kind(table[i].name), table[i].kind);
  }

  EXPECT_EQ(command_table_kind("git_diff"), CommandKind::asynchronous);
  EXPECT_EQ(command_table_kind("list_dir"), CommandKind::asynchronous);
  EXPECT_EQ(command_table_kind("ai_delete_agent_workbench_workspace_sessions"), CommandKind::asynchronous);
  EXPECT_EQ(command_table_kind("open_file"), CommandKind::synchronous);
  EXPECT_EQ(command_table_kind("Open_file"), std::nullopt);
}

TEST(CommandRegistry, RefusesNamesOutsideTheTableWrongKindsAndDoubles) {
  CommandRegistry registry;
  auto glue = make_glue([] {});
  EXPECT_EQ(registry.add_sync("no_such_command", glue).error().message,
            "command no_such_command is not in the command table");
  EXPECT_EQ(registry.add_async("open_file", glue).error().message,
            "command open_file is synchronous in the command table, registered as asynchronous");
  EXPECT_EQ(registry.add_sync("git_diff", glue).error().message,
            "command git_diff is asynchronous in the command table, registered as synchronous");
  ASSERT_TRUE(registry.add_sync("open_file", glue).ok());
  EXPECT_EQ(registry.add_sync("open_file", glue).error().message, "command open_file is registered twice");
}

TEST(CommandRegistry, BuiltinFamiliesRegisterCleanly) {
  CommandRegistry registry;
  Status status = register_builtin_commands(registry);
  ASSERT_TRUE(status.ok()) << status.error().message;
  for (const auto& name : registry.registered_names()) {
    EXPECT_EQ(command_table_kind(name), registry.find(name)->kind) << name;
  }
  EXPECT_EQ(registry.registered_names(), command_registry().registered_names());
}

TEST(Dispatch, AnswersOnlyExactRegisteredNames) {
  QueuedRegistry queued;
  CommandRegistry& registry = queued.registry;
  ASSERT_TRUE(registry.add_sync("open_file", make_glue([](std::string path) { return path; }, text("path"))).ok());
  ASSERT_TRUE(registry.add_async("git_diff", make_glue([] { return 8; })).ok());
  ASSERT_TRUE(registry.add_async("list_dir", make_glue([] { return 8; })).ok());
  ASSERT_TRUE(registry.add_async("ai_delete_agent_workbench_workspace_sessions", make_glue([] { return 44; })).ok());

  // Not handled and never answered: case, trailing space, lengths outside the table, table names
  // without a body.
  for (std::string name : std::vector<std::string>{"Open_file", "open_file ", "", "open_fi", std::string(45, 'a'),
                           "plugin:event|listen", "save_file"}) {
    bool handled = true;
    EXPECT_FALSE(call(registry, name, mirel::json::Value::object(), &handled).has_value()) << name;
    EXPECT_FALSE(handled) << name;
  }
  EXPECT_EQ(command_not_found_message("Open_file"), "Command Open_file not found");

  auto answer = call(registry, "open_file", mirel::json::Value{{"path", "/a"}, {"extra", 1}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, CommandAnswer::success("\"/a\""));
  for (std::string name : {"git_diff", "list_dir", "ai_delete_agent_workbench_workspace_sessions"}) {
    bool handled = false;
    EXPECT_FALSE(call(registry, name, mirel::json::Value::object(), &handled).has_value());
    EXPECT_TRUE(handled) << name;
  }
  EXPECT_EQ(queued.queue->size(), 3u);
}

TEST(Dispatch, AsynchronousArgumentErrorsArriveFromTheTaskInAnyOrder) {
  QueuedRegistry queued;
  CommandRegistry& registry = queued.registry;
  ASSERT_TRUE(registry.add_async("git_diff", make_glue([](std::string r) { return r; }, text("request"))).ok());
  ASSERT_TRUE(registry.add_async("git_status", make_glue([] { return true; })).ok());

  std::vector<CommandAnswer> answers;
  auto respond = [&](CommandAnswer a) { answers.push_back(a); };
  EXPECT_TRUE(registry.dispatch(Invocation{"git_diff", mirel::json::Value::object(), {}, respond}));
  EXPECT_TRUE(registry.dispatch(Invocation{"git_status", mirel::json::Value::object(), {}, respond}));
  EXPECT_TRUE(answers.empty());
  queued.run_back_first();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], CommandAnswer::success("true"));
  EXPECT_EQ(answers[1].error_message(),
            "invalid args `request` for command `git_diff`: command git_diff missing required key request");
}

TEST(Dispatch, BlockingBodiesAnswerFromThePoolExactlyOnce) {
  QueuedRegistry queued;
  CommandRegistry& registry = queued.registry;
  int runs = 0;
  ASSERT_TRUE(registry.add_sync("save_file", make_glue([&runs] { ++runs; return fail("disk full"); }),
                                Placement::blocking_pool).ok());
  std::vector<CommandAnswer> answers;
  ASSERT_TRUE(registry.dispatch(Invocation{"save_file", mirel::json::Value::object(), {}, [&](CommandAnswer a) {
    answers.push_back(a);
  }}));
  EXPECT_EQ(runs, 0) << "not run on the caller's thread";
  EXPECT_TRUE(answers.empty());
  queued.run_back_first();
  EXPECT_EQ(runs, 1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].json, "\"disk full\"");
}

// A body that throws (here the JSON library's accessor on a wrong type) answers an error and
// leaves an ERROR line; the process goes on, on every placement.
TEST(Dispatch, AnEscapingExceptionBecomesAnErrorAnswerAndAnErrorLine) {
  testing::TempDir home;
  testing::ScopedEnv env;
  env.set("MIREL_AI_HOME", home.path().string());
  QueuedRegistry queued;
  CommandRegistry& registry = queued.registry;
  auto throwing = [](mirel::json::Value options) { return options.at("title").get<std::string>(); };
  ASSERT_TRUE(registry.add_sync("open_file", make_glue(throwing, json_object("options"))).ok());
  ASSERT_TRUE(registry.add_sync("save_file", make_glue(throwing, json_object("options")), Placement::blocking_pool).ok());
  ASSERT_TRUE(registry.add_async("git_diff", make_glue([]() -> int { throw std::runtime_error("boom"); })).ok());

  std::vector<CommandAnswer> answers;
  auto respond = [&](CommandAnswer a) { answers.push_back(a); };
  const mirel::json::Value args{{"options", {{"title", 5}}}};
  for (const char* name : {"open_file", "save_file", "git_diff"}) {
    EXPECT_TRUE(registry.dispatch(Invocation{name, args, {}, respond}));
  }
  queued.run_back_first();
  ASSERT_EQ(answers.size(), 3u);
  std::multiset<std::string> errors;
  for (const CommandAnswer& answer : answers) {
    EXPECT_FALSE(answer.ok);
    errors.insert(answer.error_message());
  }
  EXPECT_EQ(errors, (std::multiset<std::string>{command_failed_message("open_file"), command_failed_message("save_file"),
                                                command_failed_message("git_diff")}));
  EXPECT_EQ(command_failed_message("x"), "Command x failed unexpectedly; the details are in the diagnostic log");
  ASSERT_TRUE(flush_diagnostic_log(std::chrono::seconds(10)));
  EXPECT_EQ(testing::runtime_log_lines_with("Command open_file failed with an exception: ").size(), 1u);
  EXPECT_EQ(testing::runtime_log_lines_with("Command git_diff failed with an exception: boom").size(), 1u);
  for (const std::string& line : testing::runtime_log_lines_with("failed with an exception")) {
    EXPECT_NE(line.find("ERROR"), std::string::npos) << line;
  }
}

TEST(Dispatch, InvokeCommandWaitsForThePoolAndAnswersUnknownNames) {
  EXPECT_EQ(invoke_command("no_such_thing", mirel::json::Value::object(), {}).error_message(),
            "Command no_such_thing not found");
}

TEST(DispatchCommands, DiscardingTheStagedUpdateRemovesLinksAsLinks) {
  namespace fs = std::filesystem;
  testing::TempDir temp;
  const fs::path root = temp.path();
  fs::create_directories(root / "home/updates/pending");
  fs::create_directories(root / "outside");
  std::ofstream(root / "outside/keep.txt") << "keep";
  fs::create_directory_symlink(root / "outside", root / "home/updates/pending/link");
  testing::ScopedEnv env;
  env.set("MIREL_AI_HOME", (root / "home").string());

  // Runs on the real blocking pool.
  EXPECT_EQ(invoke_command("discard_deferred_update", mirel::json::Value::object(), {}), CommandAnswer::success("null"));
  EXPECT_FALSE(fs::exists(root / "home/updates/pending"));
  EXPECT_TRUE(fs::exists(root / "outside/keep.txt"));
  // Nothing staged counts as removed.
  EXPECT_EQ(invoke_command("discard_deferred_update", mirel::json::Value::object(), {}), CommandAnswer::success("null"));
}

TEST(DispatchCommands, DiscardingRefusesALinkPlantedAtTheUpdatesFolder) {
  namespace fs = std::filesystem;
  testing::TempDir temp;
  const fs::path root = temp.path();
  fs::create_directories(root / "home");
  fs::create_directories(root / "elsewhere/pending/inner");
  std::ofstream(root / "elsewhere/pending/inner/keep.txt") << "keep";
  fs::create_directory_symlink(root / "elsewhere", root / "home/updates");
  testing::ScopedEnv env;
  env.set("MIREL_AI_HOME", (root / "home").string());

  CommandAnswer answer = invoke_command("discard_deferred_update", mirel::json::Value::object(), {});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error_message(), "Unable to remove the staged update directory: " + (root / "home/updates").string() +
                                        " is a symbolic link where a folder is expected");
  EXPECT_TRUE(fs::exists(root / "elsewhere/pending/inner/keep.txt"));
  EXPECT_TRUE(fs::is_symlink(root / "home/updates"));
}

TEST(DispatchCommands, StopRequestsReachOnlyARunningSearchOfTheirKind) {
  auto& qt = qt_installation_search_flags();
  auto& reze = reze_installation_search_flags();
  auto stop_qt = [] { return invoke_command("qt_cmake_stop_installation_search", mirel::json::Value::array(), {}); };
  EXPECT_EQ(stop_qt(), CommandAnswer::success("false"));
  EXPECT_FALSE(qt.stop.load());

  ASSERT_TRUE(qt.try_claim());
  EXPECT_FALSE(qt.try_claim()) << "a second search is refused";
  EXPECT_EQ(stop_qt(), CommandAnswer::success("true"));
  EXPECT_EQ(stop_qt(), CommandAnswer::success("true"));
  EXPECT_TRUE(qt.stop.load());
  EXPECT_FALSE(reze.stop.load());
  qt.release();
  // A stop left over from the ended search does not reach the next one.
  ASSERT_TRUE(qt.try_claim());
  EXPECT_FALSE(qt.stop.load());
  qt.release();
}

TEST(DispatchCommands, CancelDeferredUpdateStoresTheIdOnlyWhenRead) {
  auto cancel = [](mirel::json::Value args) { return invoke_command("cancel_deferred_update", args, {}); };
  ASSERT_EQ(cancel(mirel::json::Value{{"requestId", 5}}), CommandAnswer::success("null"));
  for (auto bad : {mirel::json::Value{{"requestId", -1}}, mirel::json::Value{{"requestId", 1.5}},
                   mirel::json::Value{{"requestId", 1.0}}, mirel::json::Value{{"requestId", "6"}}, mirel::json::Value::object()}) {
    EXPECT_FALSE(cancel(bad).ok) << bad;
  }
  EXPECT_EQ(cancelled_update_request_id().load(), 5u);
  ASSERT_EQ(cancel(mirel::json::Value{{"requestId", 0}}), CommandAnswer::success("null"));
  EXPECT_EQ(cancelled_update_request_id().load(), 0u);
}

TEST(DispatchCommands, StartupFilePathsKeepsExistingFilesInOrder) {
  namespace fs = std::filesystem;
  testing::TempDir temp;
  const fs::path root = temp.path();
  std::ofstream(root / "a.c") << "x";
  fs::create_directory(root / "folder");
  auto cwd = fs::current_path();
  fs::current_path(root);
  auto files = startup_file_paths({"mirel_ai", "a.c", "folder", "--flag", "missing.c", "a.c"});
  fs::current_path(cwd);
  std::string a = fs::canonical(root / "a.c").string();
  EXPECT_EQ(files, (std::vector<std::string>{a, a}));
  EXPECT_TRUE(startup_file_paths({"mirel_ai"}).empty());
}

TEST(CommandPayload, RefusesOversizedAndMalformedText) {
  EXPECT_TRUE(parse_command_payload("{\"a\":1}").ok());
  EXPECT_EQ(parse_command_payload(std::string(kMaxCommandPayloadBytes + 1, ' ')).error().message,
            "command payload too large: " + std::to_string(kMaxCommandPayloadBytes + 1) +
                " bytes (limit " + std::to_string(kMaxCommandPayloadBytes) + ")");
  EXPECT_FALSE(parse_command_payload("{").ok());
}

}  // namespace
}  // namespace mirel::commands
