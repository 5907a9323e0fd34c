// committed_history_projection over 2,000 entries and 300 changes against the cost of computing
// every entry's SourceRef once (project_history_messages) in the same run. The projection keeps
// the SourceRefs of entries that a change did not touch, so it should stay within a small multiple
// of that single pass.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "agent/history/history_view.h"
#include "agent/history/history_view_projection.h"

namespace {

using namespace mirel;
using namespace mirel::agent;

constexpr int kEntries = 2000;
constexpr int kChanges = 300;

AiConversationHistoryMessage entry(std::string id, std::string content) {
  AiConversationHistoryMessage message;
  message.entry_id = std::move(id);
  message.role = "user";
  message.content = std::move(content);
  return message;
}

struct Setup {
  std::vector<AiConversationHistoryMessage> history;
  HistoryViewState view = empty_history_view("bench");
  json::Value record = json::Value::object();

  Setup() {
    for (int i = 0; i < kEntries; ++i) {
      history.push_back(entry("message:m" + std::to_string(i) + ":user",
                              "message body " + std::to_string(i) + std::string(200, 'x')));
    }
    // Each change replaces two neighbouring entries by one summary, spread over the history.
    for (int c = 0; c < kChanges; ++c) {
      int first = c * (kEntries / kChanges);
      auto change = build_history_view_change(ChangeKind::compact, {history[first], history[first + 1]},
                                              {entry("summary:" + std::to_string(c), "summary " + std::to_string(c))});
      (void)record_history_view_change(view, *change);
    }
  }
};

const Setup& setup() {
  static const Setup instance;
  return instance;
}

void BM_CommittedHistoryProjection(benchmark::State& state) {
  const auto& s = setup();
  for (auto _ : state) {
    auto projected = committed_history_projection(s.view, s.history, s.record, std::nullopt);
    if (!projected || projected->size() != kEntries - kChanges) state.SkipWithError("projection failed");
    benchmark::DoNotOptimize(projected);
  }
}

void BM_EverySourceRefOnce(benchmark::State& state) {
  const auto& s = setup();
  for (auto _ : state) {
    auto refs = project_history_messages(s.history);
    benchmark::DoNotOptimize(refs);
  }
}

BENCHMARK(BM_CommittedHistoryProjection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverySourceRefOnce)->Unit(benchmark::kMillisecond);

}  // namespace
