#include "agent/tools/bounded_workspace_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "agent/tools/tool_workspace.h"
#include "core/json/json.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;
using testing::ToolWorkspace;

constexpr std::uint64_t kMiB2 = 2 * 1024 * 1024;

// A clock that moves one second on every reading.
class TickingClock final : public Clock {
 public:
  std::uint64_t wall_ms() const override { return 0; }
  std::uint64_t boot_ms() const override { return 0; }
  std::chrono::steady_clock::time_point monotonic_now() const override {
    ticks_ += 1;
    return base_ + std::chrono::seconds(ticks_);
  }

 private:
  std::chrono::steady_clock::time_point base_{};
  mutable std::int64_t ticks_ = 0;
};

struct Search {
  bool ok = false;
  std::string error;
  json::Value result;
  std::string summary;
};

Search search(const WorkspaceToolContext& context, std::string_view arguments, const SearchBudgets& budgets = {},
              const Clock& clock = system_clock()) {
  auto output = run_search_text_tool(context, json::parse(arguments).value(), budgets, clock);
  if (!output.ok()) return {false, output.error().message, {}, {}};
  return {true, "", output->result, output->summary};
}

std::set<std::string> result_paths(const json::Value& result) {
  std::set<std::string> paths;
  for (const auto& match : result["results"]) paths.insert(match["path"].get<std::string>());
  return paths;
}

// The tree of the search tests: ignore files with negations, the agent folder, oversized,
// binary and non-UTF-8 files.
void write_fixture(const ToolWorkspace& ws) {
  ws.write(".gitignore", "AGENTS.md\n.ai\nbuild/\n*.log\n!keep.log\n");
  ws.write("src/main.c", "int main(void) {\n  return 0;\n}\n");
  ws.write("src/.gitignore", "generated/\n!*.h\n");
  ws.write("src/generated/main_gen.c", "main generated\n");
  ws.write("src/util.h", "// main helpers\n");
  ws.write("build/main.o", "main object\n");
  ws.write("app.log", "main log\n");
  ws.write("keep.log", "main kept\n");
  ws.write("node_modules/pkg/main.js", "main module\n");
  ws.write("AGENTS.md", "Agents: main rules\n");
  ws.write(".ai/skills/flash/SKILL.md", "main skill\n");
  ws.write(".ai/skills/flash/x.log", "main skill log\n");
  ws.write(".ai/docs/guide.md", "main doc\n");
  ws.write(".ai/plans/plan.md", "main plan\n");
  ws.write(".ai/tmp/scratch.md", "main scratch\n");
  ws.write("big.txt", std::string(kMiB2, 'a') + "m");
  ws.write("exact.txt", std::string(kMiB2 - 5, 'b') + "main\n");
  ws.write("nul.txt", std::string("main\0x\n", 7));
  ws.write("gbk.txt", "main \xD6\xD0\xCE\xC4\n");
  ws.write("bom.txt", "\xEF\xBB\xBFmain with bom\n");
  ws.write(".env", "main=secret\n");
}

TEST(SearchText, DefaultScopeHonoursIgnoreFilesAndReachesConventionRoots) {
  ToolWorkspace ws;
  write_fixture(ws);
  Search run = search(ws.context, R"({"query":"main","contextLines":2})");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(result_paths(run.result),
            (std::set<std::string>{"src/main.c", "src/util.h", "keep.log", "AGENTS.md", ".ai/skills/flash/SKILL.md",
                                   "exact.txt", "gbk.txt", "bom.txt"}));
  const json::Value& scan = run.result["scan"];
  EXPECT_EQ(scan["skippedLargeFiles"], 1);
  EXPECT_EQ(scan["readErrors"], 1);  // nul.txt
  EXPECT_EQ(run.result["complete"], false);
  EXPECT_EQ(run.result["truncated"], false);
  EXPECT_EQ(run.result["stopReason"], "completed");
  EXPECT_EQ(run.result["scope"]["mode"], "workspace_code");
  EXPECT_TRUE(run.summary.ends_with(" matches under . (scan incomplete; no-match is not absence)")) << run.summary;
  for (const auto& match : run.result["results"]) {
    if (match["path"] == "src/main.c") {
      EXPECT_EQ(match["line"], 1);
      EXPECT_EQ(match["column"], 5);
      EXPECT_EQ(match["before"], json::Value::array());
      EXPECT_EQ(match["after"], json::parse(R"(["return 0;","}"])").value());
    }
  }
}

TEST(SearchText, ArgumentAndScopeErrorsComeBeforeAnyWalk) {
  ToolWorkspace ws;
  struct Case {
    const char* arguments;
    const char* error;
  } cases[] = {
      {R"([])", "Workspace tool arguments must be a JSON object"},
      {R"({"query":3})", "Workspace tool argument `query` must be a string"},
      {R"({"query":"   "})", "search_text requires a non-empty query"},
      {R"({})", "search_text requires a non-empty query"},
      {R"({"query":"a","path":1})", "Workspace tool argument `path` must be a string"},
      {R"({"query":"a","regex":"yes"})", "Workspace tool argument `regex` must be a boolean"},
      {R"({"query":"a","include":[1]})", "Workspace tool argument `include` must be a string or string array"},
      {R"({"query":"a","exclude":["*.o",""]})", "search_text exclude: glob pattern cannot be empty"},
      {R"({"query":"a","contextLines":-1})", "Workspace tool argument `contextLines` must be a positive integer"},
      {R"({"query":"a","maxResults":1.5})", "Workspace tool argument `maxResults` must be a positive integer"},
      {R"({"query":"(a","regex":true})", "search_text regex is invalid: missing ): (a"},
      {R"({"query":"a","include":".ai/*/notes.md"})",
       "search_text scope conflict: select the archive with an explicit path or an include starting with .ai/docs/ or "
       ".ai/plans/"},
      {R"({"query":"a","include":"docs/.ai/plans/x"})",
       "search_text scope conflict: select the archive with an explicit path or an include starting with .ai/docs/ or "
       ".ai/plans/"},
  };
  for (const auto& c : cases) {
    Search run = search(ws.context, c.arguments);
    EXPECT_EQ(run.error, c.error) << c.arguments;
  }
  std::atomic<bool> cancelled{true};
  ws.context.cancelled = std::shared_ptr<const std::atomic<bool>>(&cancelled, [](const std::atomic<bool>*) {});
  EXPECT_EQ(search(ws.context, R"({"query":"a"})").error, "AI generation cancelled");
}

TEST(SearchText, IncludesSelectArchivesOnlyFromTheWorkspaceRoot) {
  ToolWorkspace ws;
  write_fixture(ws);
  Search docs = search(ws.context, R"({"query":"main","include":".ai/docs/**"})");
  ASSERT_TRUE(docs.ok) << docs.error;
  EXPECT_EQ(docs.result["scope"]["explicitArchives"], json::parse(R"([".ai/docs"])").value());
  EXPECT_EQ(result_paths(docs.result), (std::set<std::string>{".ai/docs/guide.md"}));

  Search explicit_mode = search(ws.context, R"({"query":"main","path":".ai","include":".ai/*/notes.md"})");
  ASSERT_TRUE(explicit_mode.ok) << explicit_mode.error;
  EXPECT_EQ(explicit_mode.result["scope"]["mode"], "explicit");
  EXPECT_EQ(explicit_mode.result["scope"]["excludedByDefault"], json::Value::array());
}

TEST(SearchText, ColumnsCountBytesForLiteralsAndCharactersForExpressions) {
  ToolWorkspace ws;
  ws.write("a.txt", "\xC3\xA4\xC3\xA4 Main\nno\r\nÄNDERUNG here\r\n");
  struct Case {
    const char* arguments;
    int line;
    int column;
  } cases[] = {
      {R"({"query":"main"})", 1, 6},                             // bytes of the lower-cased line
      {R"({"query":"Main","caseSensitive":true})", 1, 6},        // bytes
      {R"({"query":"M.in","regex":true})", 1, 4},                // characters
      {R"({"query":"änderung"})", 3, 1},
      {R"({"query":"here$","regex":true})", 3, 10},              // "$" before a CR LF line end
  };
  for (const auto& c : cases) {
    Search run = search(ws.context, c.arguments);
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_EQ(run.result["results"].size(), 1u) << c.arguments;
    EXPECT_EQ(run.result["results"][0]["line"], c.line) << c.arguments;
    EXPECT_EQ(run.result["results"][0]["column"], c.column) << c.arguments;
  }
}

TEST(SearchText, LimitsEndTheScanWithAnIncompleteResult) {
  ToolWorkspace ws;
  ws.write("a.txt", "x\nmatch one\nmatch two\n");
  ws.write("b.txt", "nothing\n");

  Search first = search(ws.context, R"({"query":"match","maxResults":0,"contextLines":50})");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.result["results"].size(), 1u);
  EXPECT_EQ(first.result["contextLines"], 10);
  EXPECT_EQ(first.result["stopReason"], "result_limit");
  EXPECT_EQ(first.result["truncated"], true);
  EXPECT_EQ(first.result["complete"], false);
  EXPECT_EQ(first.summary, "Workspace tool result: found 1 matches under . (scan incomplete; no-match is not absence)");

  SearchBudgets few_files;
  few_files.max_files = 1;
  EXPECT_EQ(search(ws.context, R"({"query":"zzz"})", few_files).result["stopReason"], "file_limit");

  SearchBudgets few_bytes;
  few_bytes.max_total_bytes = 4;
  Search bytes = search(ws.context, R"({"query":"zzz"})", few_bytes);
  EXPECT_EQ(bytes.result["stopReason"], "byte_budget");
  EXPECT_EQ(bytes.result["scan"]["bytesRead"], 4);

  TickingClock clock;
  Search slow = search(ws.context, R"({"query":"zzz"})", {}, clock);
  EXPECT_EQ(slow.result["stopReason"], "time_budget");

  Search none = search(ws.context, R"({"query":"zzz"})");
  EXPECT_EQ(none.result["complete"], true);
  EXPECT_EQ(none.summary, "Workspace tool result: found 0 matches under .");
}

TEST(SearchText, SingleFilesExplicitPathsAndGlobs) {
  ToolWorkspace ws;
  ws.write("src/a.c", "needle\n");
  ws.write("src/b.h", "needle\n");
  ws.write("src/gen/c.c", "needle\n");
  ws.write("AGENTS.md", "needle\n");
  struct Case {
    const char* arguments;
    std::set<std::string> paths;
  } cases[] = {
      {R"({"query":"needle","path":"src/a.c"})", {"src/a.c"}},
      {R"({"query":"needle","path":"src/a.c","exclude":"*.c"})", {}},
      {R"({"query":"needle","include":"*.c"})", {"src/a.c", "src/gen/c.c"}},
      {R"({"query":"needle","path":"src","exclude":"gen"})", {"src/a.c", "src/b.h"}},
      {R"({"query":"needle"})", {"src/a.c", "src/b.h", "src/gen/c.c", "AGENTS.md"}},
  };
  for (const auto& c : cases) {
    Search run = search(ws.context, c.arguments);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(result_paths(run.result), c.paths) << c.arguments;
  }
  // AGENTS.md is reached by the walk and as a convention root, and searched once.
  EXPECT_EQ(search(ws.context, R"({"query":"needle"})").result["results"].size(), 4u);
}

TEST(SearchText, OutsideTheWorkspaceShowsFullPaths) {
  ToolWorkspace ws;
  ws.write(ws.outside() / "notes.txt", "needle\n");
  ws.context.file_access_mode = FileAccessMode::external_full_access;
  Search run = search(ws.context, R"({"query":"needle","path":")" + ws.outside().string() + R"("})");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.result["external"], true);
  EXPECT_EQ(run.result["scope"]["mode"], "explicit");
  EXPECT_EQ(result_paths(run.result), (std::set<std::string>{(ws.outside() / "notes.txt").string()}));
}

// The budgeted read of one file.
class BudgetedRead : public ::testing::Test {
 protected:
  int open_with(const std::string& bytes) {
    fs::path path = ws_.write("f" + std::to_string(count_++), bytes);
    int fd = ::open(path.c_str(), O_RDONLY);
    fds_.push_back(fd);
    return fd;
  }
  ~BudgetedRead() override {
    for (int fd : fds_) ::close(fd);
  }
  ToolWorkspace ws_;
  std::vector<int> fds_;
  int count_ = 0;
};

TEST_F(BudgetedRead, ReadsWholeFilesAndSkipsWithReasons) {
  SearchBudgets budgets;
  budgets.max_file_bytes = 10;
  budgets.max_total_bytes = 25;
  ManualClock clock;
  SearchBudgetState state(budgets, clock);
  WorkspaceToolContext context;

  auto empty = read_file_under_search_budget(open_with(""), state, context);
  ASSERT_TRUE(empty.ok() && *empty);
  EXPECT_EQ(**empty, "");
  auto exact = read_file_under_search_budget(open_with(std::string(10, 'x')), state, context);
  ASSERT_TRUE(exact.ok() && *exact);
  EXPECT_EQ((*exact)->size(), 10u);
  auto over = read_file_under_search_budget(open_with(std::string(11, 'x')), state, context);
  ASSERT_TRUE(over.ok());
  EXPECT_FALSE(*over);
  EXPECT_EQ(state.scan.skipped_large_files, 1u);
  EXPECT_EQ(state.scan.bytes_read, 21u);
  EXPECT_FALSE(state.stop_reason);

  auto folder = read_file_under_search_budget(::open(ws_.root().c_str(), O_RDONLY), state, context);
  ASSERT_TRUE(folder.ok());
  EXPECT_FALSE(*folder);
  EXPECT_EQ(state.scan.read_errors, 1u);

  state.scan.bytes_read = 25;
  auto spent = read_file_under_search_budget(open_with("abc"), state, context);
  ASSERT_TRUE(spent.ok());
  EXPECT_FALSE(*spent);
  EXPECT_EQ(state.stop_reason, "byte_budget");
}

TEST_F(BudgetedRead, TimeWinsOverBytesAndCancellationWinsOverAll) {
  ManualClock clock;
  SearchBudgets budgets;
  budgets.max_total_bytes = 1;
  SearchBudgetState state(budgets, clock);
  state.scan.bytes_read = 1;
  clock.advance(std::chrono::seconds(5));
  WorkspaceToolContext context;
  auto both = read_file_under_search_budget(open_with("abc"), state, context);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(state.stop_reason, "time_budget");

  auto flag = std::make_shared<std::atomic<bool>>(true);
  context.cancelled = flag;
  auto cancelled = read_file_under_search_budget(open_with("abc"), state, context);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().message, "AI generation cancelled");
}

}  // namespace
}  // namespace mirel::agent::tools
