// Version-2 session logs: one append costs the same on a long log as on a short one (the last
// record is found through the frame footer, not by a scan), and loading a long session through
// its snapshot costs a fraction of a full replay of the same log. Both pairs run in this program;
// the last benchmark prints the two figures: `append_ratio` (10,000-event log over 10-event
// log, at most 1.5) and `snapshot_speedup` (full replay over snapshot load, at least 10).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "agent/sessions/json_patch.h"
#include "agent/sessions/v2_event_log.h"
#include "agent/sessions/v2_state_digest.h"
#include "agent/sessions/v2_state_loader.h"

namespace {

using namespace mirel;
using namespace mirel::agent;
namespace fs = std::filesystem;

const V2LogIdentity kIdentity = V2LogIdentity::for_session("/home/dev/firmware/blinky", "session-1");

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "mirel-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

json::Value message(std::size_t i) {
  json::Value m = json::Value::object();
  m["id"] = "message-" + std::to_string(i);
  m["role"] = i % 2 ? "assistant" : "user";
  m["content"] = "Set PA5 as output and toggle it every 250 ms from the SysTick handler; step " + std::to_string(i);
  m["createdAt"] = 1'700'000'000'000ULL + i;
  return m;
}

std::string record_frame(const std::string& text) { return *encode_v2_frame(text + "\n"); }

// A session log of `events` events written in one go: a baseline, then one message per event.
// Returns the final state; the log bytes go to `log_path`.
json::Value write_session_log(const fs::path& log_path, std::size_t events) {
  json::Value state = json::Value::object();
  state["session"] = json::Value::object();
  state["session"]["id"] = "session-1";
  state["session"]["messages"] = json::Value::array();
  state["runs"] = json::Value::array();
  std::string bytes = record_frame(json::encode_compact(make_event_log_header(kIdentity, 1)));
  for (std::size_t seq = 1; seq <= events; ++seq) {
    EventLogEvent event;
    event.seq = seq;
    event.created_at = 1'700'000'000'000ULL + seq;
    if (seq == 1) {
      event.kind = "legacy_baseline";
      event.payload = state;
    } else {
      const JsonPatch patch{
          JsonPatchAppendArray{{std::string("session"), std::string("messages")}, {message(seq)}},
          JsonPatchSet{{std::string("session"), std::string("updatedAt")}, event.created_at}};
      (void)apply_session_patch(state, patch);
      event.kind = "state_patch";
      event.payload = json_patch_to_value(patch);
    }
    event.event_id = v2_event_id(kIdentity, seq, std::string(64, '0'));
    bytes += record_frame(json::encode_compact(event));
  }
  fs::create_directories(log_path.parent_path());
  std::ofstream(log_path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return state;
}

std::map<std::string, double> g_seconds_per_iteration;

void record(benchmark::State& state, const std::string& name, std::chrono::steady_clock::duration total) {
  g_seconds_per_iteration[name] =
      std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

// Both logs are appended to in every iteration, in alternating order, so that the disk's flush
// times (which dominate and vary with other work on the machine) fall on both alike.
void BM_AppendEvent(benchmark::State& state) {
  TempFolder folder;
  struct Log {
    fs::path path;
    std::uintmax_t length;
    EventLogEvent event;
    std::chrono::steady_clock::duration total{};
  };
  Log logs[2];
  const std::size_t sizes[2] = {10, 10'000};
  for (int i = 0; i < 2; ++i) {
    logs[i].path = folder.path() / ("session-" + std::to_string(sizes[i]) + ".jsonl.zst");
    write_session_log(logs[i].path, sizes[i]);
    logs[i].length = fs::file_size(logs[i].path);
    logs[i].event.seq = sizes[i] + 1;
    logs[i].event.event_id = "event-" + std::string(24, '0');
    logs[i].event.kind = "state_patch";
    logs[i].event.created_at = 1;
    logs[i].event.payload = json_patch_to_value({JsonPatchAppendString{{std::string("title")}, "x"}});
  }
  const EventLogHeader header = make_event_log_header(kIdentity, 1);
  bool short_first = true;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      Log& log = logs[short_first ? k : 1 - k];
      auto start = std::chrono::steady_clock::now();
      Status appended = append_v2_event(log.path, header, log.event);
      log.total += std::chrono::steady_clock::now() - start;
      if (!appended.ok()) state.SkipWithError(appended.error().message.c_str());
      fs::resize_file(log.path, log.length);  // every iteration appends to the same log
    }
    short_first = !short_first;
  }
  record(state, "append/10", logs[0].total);
  record(state, "append/10000", logs[1].total);
  state.counters["us_per_append_10"] = g_seconds_per_iteration["append/10"] * 1e6;
  state.counters["us_per_append_10000"] = g_seconds_per_iteration["append/10000"] * 1e6;
}
BENCHMARK(BM_AppendEvent)->Unit(benchmark::kMicrosecond);

void BM_LoadSession(benchmark::State& state) {
  const bool through_snapshot = state.range(0) == 1;
  TempFolder folder;
  const fs::path log = folder.path() / "session.jsonl.zst";
  const fs::path snapshot = folder.path() / "snapshot.json.zst";
  json::Value final_state = write_session_log(log, 2'000);
  MaterializedSnapshot stored;
  stored.scope = kIdentity.scope;
  stored.workspace_key = kIdentity.workspace_key;
  stored.session_id = kIdentity.session_id;
  stored.last_seq = 2'000;
  stored.log_bytes = fs::file_size(log);
  stored.digest = *compute_v2_state_digest(final_state);
  stored.state = final_state;
  if (!write_v2_snapshot(snapshot, stored).ok()) state.SkipWithError("snapshot");
  const fs::path used = through_snapshot ? snapshot : folder.path() / "no-snapshot.json.zst";
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto loaded = load_v2_log_state(log, used, kIdentity);
    total += std::chrono::steady_clock::now() - start;
    if (!loaded.ok() || loaded->digest != stored.digest) state.SkipWithError("load");
    benchmark::DoNotOptimize(loaded);
  }
  record(state, through_snapshot ? "load/snapshot" : "load/replay", total);
}
BENCHMARK(BM_LoadSession)->ArgName("through_snapshot")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Runs last: the two figures of this run.
void BM_Summary(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_seconds_per_iteration.size());
  const double append_ratio = g_seconds_per_iteration["append/10000"] / g_seconds_per_iteration["append/10"];
  const double snapshot_speedup = g_seconds_per_iteration["load/replay"] / g_seconds_per_iteration["load/snapshot"];
  state.counters["append_ratio"] = append_ratio;
  state.counters["snapshot_speedup"] = snapshot_speedup;
  std::fprintf(stderr, "append to a 10,000-event log / to a 10-event log: %.2fx (limit 1.5x)\n", append_ratio);
  std::fprintf(stderr, "2,000-event session, full replay / snapshot load: %.1fx (at least 10x)\n", snapshot_speedup);
}
BENCHMARK(BM_Summary)->Iterations(1);

}  // namespace
