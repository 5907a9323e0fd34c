// search_text over a tree of 10,000 files (about 50 MiB, with ignore files) against GNU
// `grep -rn` with the same query over the same tree, measured in the same run. The whole tree
// must be scanned within the search's own 5 s budget (the result says "complete") and in no more
// than three times grep's time. Both run with a warm page cache.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "agent/tools/bounded_workspace_search.h"
#include "core/json/json.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace mirel;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr std::size_t kFileBytes = 5200;

const char* kWords[] = {"uint32_t", "status", "HAL_GPIO_WritePin", "return", "if", "(", ")", "{", "}", "buffer",
                        "length", "0x40021000", "volatile", "config", "+=", "while", "timeout", "void", "static",
                        "const", "char", "*", "=", ";", "UART_HandleTypeDef", "register", "clock", "irq"};

// The tree, made once per process: C-like lines, a rare token in 60 files, ignore files in some
// folders (the files they ignore are few, so both searches read nearly the same bytes).
const fs::path& tree() {
  static const fs::path root = [] {
    char pattern[] = "/tmp/mirel-search-bench-XXXXXX";
    fs::path base = ::mkdtemp(pattern);
    std::mt19937 random(7);
    std::ofstream(base / ".gitignore") << "*.tmp\nbuild/\n";
    for (int folder = 0; folder < kFolders; ++folder) {
      fs::path dir = base / ("module" + std::to_string(folder)) / "src";
      fs::create_directories(dir);
      if (folder % 10 == 0) std::ofstream(dir / ".gitignore") << "*.bak\n!keep.bak\n";
      for (int file = 0; file < kFilesPerFolder; ++file) {
        std::string text;
        int index = folder * kFilesPerFolder + file;
        while (text.size() < kFileBytes) {
          std::string line;
          int words = 4 + static_cast<int>(random() % 10);
          for (int w = 0; w < words; ++w) line += std::string(kWords[random() % std::size(kWords)]) + " ";
          text += line + "\n";
        }
        if (index % 167 == 0) text += "  result = needle_token(frame);\n";
        std::ofstream(dir / ("file" + std::to_string(file) + ".c"), std::ios::binary) << text;
      }
    }
    std::atexit([] { fs::remove_all(root); });
    return base;
  }();
  return root;
}

double run_grep(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, "/usr/bin/grep", &actions, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void compare(benchmark::State& state, const std::string& query, bool regex, const std::vector<std::string>& grep_args,
             bool case_sensitive = true) {
  agent::tools::WorkspaceToolContext context;
  context.workspace_root = fs::canonical(tree());
  json::Value arguments{{"query", query}, {"regex", regex}, {"caseSensitive", case_sensitive}, {"maxResults", 200}};
  run_grep(grep_args);  // warm the page cache for both
  double ours_total = 0, grep_total = 0;
  std::uint64_t matches = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto output = agent::tools::run_search_text_tool(context, arguments);
    double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!output.ok() || output->result["complete"] != true) {
      std::string why = output.ok() ? "incomplete scan: " + json::write_compact(output->result["stopReason"]) +
                                          json::write_compact(output->result["scan"])
                                    : output.error().message;
      state.SkipWithError(why.c_str());
      return;
    }
    matches = output->result["results"].size();
    double theirs = run_grep(grep_args);
    state.SetIterationTime(ours);
    ours_total += ours;
    grep_total += theirs;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours_total / n * 1000;
  state.counters["grep_ms"] = grep_total / n * 1000;
  state.counters["ratio"] = ours_total / grep_total;
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["within_3x"] = ours_total <= 3 * grep_total ? 1 : 0;
}

void BM_SearchTextLiteralVsGrep(benchmark::State& state) {
  compare(state, "needle_token", false, {"grep", "-rn", "needle_token", tree().string()});
}
void BM_SearchTextRegexVsGrep(benchmark::State& state) {
  compare(state, "needle_[a-z]+\\(", true, {"grep", "-rnE", "needle_[a-z]+\\(", tree().string()});
}

// The tool's default: a literal matched without regard to case.
void BM_SearchTextFoldedLiteralVsGrep(benchmark::State& state) {
  compare(state, "NEEDLE_token", false, {"grep", "-rni", "NEEDLE_token", tree().string()}, false);
}

BENCHMARK(BM_SearchTextLiteralVsGrep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchTextRegexVsGrep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchTextFoldedLiteralVsGrep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
