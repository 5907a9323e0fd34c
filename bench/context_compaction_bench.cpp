// plan_context_compaction on a 2,000-entry history against one estimate_request_body_for_history
// of the same history in the same run. The plan estimates the fixed floor, the whole history and
// then one candidate per split point tried; its walk starts near the right split, so it should
// stay within a few estimates of the whole history (target: under 10x).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "agent/completion/compaction_plan.h"
#include "agent/completion/context_estimate.h"

namespace {

using namespace mirel;
using namespace mirel::agent;

constexpr int kEntries = 2000;

struct Setup {
  ContextBudgetRequest request;
  AiTurnEventSink sink;
  CompletionState state;
  std::vector<AiConversationHistoryMessage> history;

  Setup() {
    request.provider.base_url = "http://127.0.0.1:9/v1";
    request.provider.model = "bench-model";
    request.provider.context_token_limit = 128000;
    request.provider.max_output_tokens = 8192;
    request.user_text = "continue";
    request.session_id = "bench";
    request.message_id = "turn";
    state.sink = &sink;
    for (int i = 0; i < kEntries; ++i) {
      AiConversationHistoryMessage message;
      message.role = i % 2 == 0 ? "user" : "assistant";
      message.entry_id = "message:m" + std::to_string(i) + ":" + message.role;
      for (int w = 0; w < 60; ++w) message.content += "word" + std::to_string((i + w) % 89) + " ";
      history.push_back(std::move(message));
    }
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

void BM_PlanContextCompaction(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto plan = plan_context_compaction(s.request, s.history, CompactionReason::threshold, false, s.state);
    if (!plan.ok()) state.SkipWithError(plan.error().message.c_str());
    benchmark::DoNotOptimize(plan);
  }
}

void BM_OneHistoryEstimate(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto estimate = estimate_request_body_for_history(s.request, s.state, s.history);
    benchmark::DoNotOptimize(estimate);
  }
}

BENCHMARK(BM_PlanContextCompaction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneHistoryEstimate)->Unit(benchmark::kMillisecond);

}  // namespace
