// Reading and writing a 10 MB document shaped like a stored session: our reader against
// nlohmann-json's parse, and our canonical writer against its dump, side by side in one run.

#include <benchmark/benchmark.h>

#include <string>

#include "core/json/json.h"

namespace {

std::string session_document() {
  using mirel::json::Value;
  Value session = Value::object();
  session["id"] = "session-1700000000000-42";
  session["title"] = "固件调试：UART 初始化与中断优先级";
  session["createdAtMs"] = 1700000000000u;
  session["workspace"] = "/home/dev/projects/motor-controller";
  Value messages = Value::array();
  const std::string code =
      "void USART1_IRQHandler(void) {\n    if (USART1->SR & USART_SR_RXNE) {\n        rx_buffer[rx_head++] = "
      "USART1->DR;\n    }\n}\n// 中断处理：\"rx\" \\ 缓冲区\t结束\n";
  for (int i = 0; i < 17000; ++i) {
    Value message = Value::object();
    message["id"] = "msg-" + std::to_string(i);
    message["role"] = i % 2 ? "assistant" : "user";
    message["content"] = code + "Step " + std::to_string(i) + ": 检查 NVIC 优先级分组，确认 SysTick 不被阻塞。";
    message["timestampMs"] = 1700000000000u + static_cast<unsigned>(i) * 1234u;
    message["tokens"] = Value{{"input", 1200 + i}, {"output", 300 + i % 97}, {"cached", i % 5 == 0}};
    message["cost"] = 0.000123 * (i % 37 + 1);
    message["temperature"] = 0.7;
    Value call = Value::object();
    call["name"] = "read_file";
    call["arguments"] = Value{{"path", "src/drivers/uart" + std::to_string(i % 13) + ".c"},
                              {"startLine", i % 400},
                              {"endLine", -1},
                              {"ranges", Value::array({1.5, 2.25, -3.0e-7, 12345678901234.0})}};
    message["toolCalls"] = Value::array({call});
    message["reportFacts"] = nullptr;
    messages.push_back(std::move(message));
  }
  session["messages"] = std::move(messages);
  return mirel::json::write_compact(session);
}

const std::string& document() {
  static const std::string text = session_document();
  return text;
}

void BM_ParseOurs(benchmark::State& state) {
  for (auto _ : state) {
    auto value = mirel::json::parse(document());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
  state.counters["document_bytes"] = static_cast<double>(document().size());
}

void BM_ParseNlohmann(benchmark::State& state) {
  for (auto _ : state) {
    auto value = nlohmann::json::parse(document());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

void BM_WriteCanonicalOurs(benchmark::State& state) {
  const auto value = nlohmann::json::parse(document());
  for (auto _ : state) {
    std::string out;
    auto status = mirel::json::canonical_json_bytes(value, out);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

void BM_DumpNlohmann(benchmark::State& state) {
  const auto value = nlohmann::json::parse(document());
  for (auto _ : state) {
    std::string out = value.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCanonicalOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

