// A stand-in program for the process and file tests: it plays the parts that the
// test process itself cannot (a program that gets killed).
//
//   process_helper job-parent [widen]   create the application job (widened to
//       breakaway when asked), start `sh` with a background `sleep`, print
//       "<child pid> <grandchild pid>" and wait to be killed.
//   process_helper replace-and-hang FILE BYTES   start replacing FILE, write half
//       of BYTES bytes, print "ready" and wait to be killed.
//   process_helper print-fds FD...   print "open" or "closed" for each descriptor.
//   process_helper print-env NAME...  print NAME=value or NAME unset for each.
//   process_helper v2-write-and-hang LOG SNAPSHOT WORKSPACE_KEY SESSION_ID JSON...  write each JSON
//       state in turn to a version-2 session log with deferred snapshots, print "ready" and wait
//       to be killed (the log then holds events its snapshot does not cover).
//   process_helper diagnostic-writer MODE SOURCE SESSION [RECORDS]   write to the diagnostic log
//       of $MIREL_AI_HOME as the process SOURCE (main, tray, plugin) would. MODE "write": RECORDS
//       records, flushed in bursts, then exit 0 when nothing was lost; "flush-first": one flush
//       before any record; "flood": large records without end, printing "2MiB" once that much
//       was flushed, until killed.
//   process_helper prompt-defaults-sync NOW_MS VERSION NAME=TEXT...   print "started", then sync
//       the prompt defaults of $MIREL_AI_HOME with these packaged files; exit 0 on success.
//   process_helper session-save-loop WORKSPACE PREFIX COUNT   save the sessions PREFIX-0 ..
//       PREFIX-(COUNT-1) of WORKSPACE through the session store of $MIREL_AI_HOME, one update each,
//       printing "saved i" after each; exit 0 when all were saved.
//   process_helper session-save-until-killed WORKSPACE SESSION   save SESSION again and again with
//       a growing `counter`, printing "saved n" after each commit, until killed.
//   process_helper session-journal-then-die WORKSPACE SESSION   write the commit journal of a save
//       of SESSION (the first step of every commit) and kill itself with SIGKILL.
//   process_helper read-models-config   for each line on stdin, read (and merge) the
//       provider configuration of the profile in MIREL_AI_HOME, then print "done".
//   process_helper gpt-image-create-and-hang MANIFEST WORKSPACE REQUEST   create an image task
//       through the host adapter as the plugin of MANIFEST, print its id once its runner marked
//       it running, and wait to be killed.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <thread>
#include <iterator>
#include <fstream>
#include <string>

#include "agent/sessions/primary_commit_journal.h"
#include "agent/sessions/session_document.h"
#include "agent/sessions/session_storage_layout.h"
#include "agent/sessions/store/session_store.h"
#include "agent/sessions/v2_event_log.h"
#include "agent/image_tasks/image_task_adapter.h"
#include "agent/image_tasks/image_task_registry.h"
#include "agent/sessions/v2_state_writer.h"
#include "core/agent_home.h"
#include "core/agent_config/models_config.h"
#include "core/agent_config/prompt_defaults.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/reader.h"
#include "platform/atomic_file.h"
#include "platform/process.h"
#include "platform/process_job.h"

using namespace mirel::platform;

namespace {

int job_parent(bool widen) {
  auto created = create_process_job();
  if (!created.ok()) {
    std::cerr << created.error().message << "\n";
    return 2;
  }
  if (widen) {
    auto widened = set_process_job_limits(kJobLimitsDuringHandOff);
    if (!widened.ok()) return 2;
  }
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", "sleep 1000 & echo $!; wait"};
  options.stdout_mode = Stdio::pipe;
  auto child = spawn_process(options);
  if (!child.ok()) {
    std::cerr << child.error().message << "\n";
    return 2;
  }
  UniqueFd out = child->take_stdout();
  std::string line;
  char c;
  while (::read(out.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
  std::cout << child->pid() << " " << line << std::endl;
  while (true) ::pause();
}

int replace_and_hang(const char* path, long bytes) {
  auto writer = AtomicFileWriter::begin(path);
  if (!writer.ok()) return 2;
  std::string half(static_cast<size_t>(bytes / 2), 'n');
  if (!writer->write(half).ok()) return 2;
  std::cout << "ready" << std::endl;
  while (true) ::pause();
}

int v2_write_and_hang(int argc, char** argv) {
  const auto identity = mirel::agent::V2LogIdentity::for_session(argv[4], argv[5]);
  mirel::agent::V2StateWriteOptions options;
  options.defer_snapshot = true;
  for (int i = 6; i < argc; ++i) {
    auto state = mirel::json::parse(argv[i]);
    if (!state.ok()) return 2;
    auto written = mirel::agent::write_v2_session_state(argv[2], argv[3], identity, *state, 1000 + i, options);
    if (!written.ok()) {
      std::cerr << written.error().message << "\n";
      return 2;
    }
  }
  std::cout << "ready" << std::endl;
  while (true) ::pause();
}

mirel::DiagnosticSource source_named(const std::string& name) {
  if (name == "tray") return mirel::DiagnosticSource::tray;
  if (name == "plugin") return mirel::DiagnosticSource::plugin;
  return mirel::DiagnosticSource::main;
}

int diagnostic_writer(const std::string& how, const std::string& source, const std::string& session, int records) {
  using mirel::flush_diagnostic_log;
  using mirel::write_diagnostic_log;
  constexpr auto kFlushLimit = std::chrono::seconds(10);
  mirel::set_diagnostic_log_source(source_named(source));
  if (how == "flush-first") return flush_diagnostic_log(std::chrono::milliseconds(0)) ? 0 : 1;
  if (how == "flood") {
    const std::string filler(4000, 'f');
    std::uint64_t flushed_bytes = 0;
    bool told = false;
    for (std::uint64_t i = 0;; ++i) {
      write_diagnostic_log("INFO", "flood i=" + std::to_string(i) + " session=" + session + " " + filler);
      if (i % 64 == 63 && flush_diagnostic_log(kFlushLimit)) {
        flushed_bytes += 64 * filler.size();
        if (!told && flushed_bytes >= (2u << 20)) {
          std::cout << "2MiB" << std::endl;
          told = true;
        }
      }
    }
  }
  for (int i = 0; i < records; ++i) {
    write_diagnostic_log("INFO", "child i=" + std::to_string(i) + " session=" + session + " api_key=hunter2");
    // Bursts smaller than the queue: nothing is dropped for want of room.
    if (i % 32 == 31 && !flush_diagnostic_log(kFlushLimit)) return 3;
  }
  if (!flush_diagnostic_log(kFlushLimit)) return 3;
  const auto losses = mirel::diagnostic_loss_counters();
  return losses.dropped_records == 0 && losses.failed_batches == 0 ? 0 : 4;
}

int prompt_defaults_sync(std::int64_t now_ms, std::string version, char** files, int count) {
  mirel::agent_config::PromptDefaultsContext context;
  context.packaged_version = std::move(version);
  for (int i = 0; i < count; ++i) {
    const std::string entry = files[i];
    const auto equals = entry.find('=');
    if (equals == std::string::npos) return 64;
    context.defaults.push_back({entry.substr(0, equals), entry.substr(equals + 1)});
  }
  context.now_ms = [now_ms] { return now_ms; };
  context.lock_attempts = 100;
  context.lock_interval = std::chrono::milliseconds(50);
  std::cout << "started" << std::endl;
  auto synced = mirel::agent_config::sync_prompt_defaults(context);
  if (!synced.ok()) {
    std::cerr << synced.error().message << "\n";
    return 1;
  }
  return 0;
}

mirel::json::Value saved_session(const std::string& id, std::uint64_t counter) {
  mirel::json::Value message = mirel::json::Value::object();
  message["id"] = id + "-m";
  message["role"] = "user";
  message["content"] = "message " + std::to_string(counter);
  mirel::json::Value session = mirel::json::Value::object();
  session["id"] = id;
  session["counter"] = counter;
  session["updatedAt"] = 1000 + counter;
  session["messages"] = mirel::json::Value::array({message});
  return session;
}

bool save_session(const std::string& workspace, const std::string& id, std::uint64_t counter) {
  mirel::agent::SessionUpdate update;
  update.session = saved_session(id, counter);
  update.updated_at = 1000 + counter;
  update.write_snapshot = counter % 2 == 0;
  auto saved = mirel::agent::update_workspace_session(workspace, std::move(update));
  if (!saved.ok()) std::cerr << saved.error().message << std::endl;
  return saved.ok();
}

int session_save_loop(const std::string& workspace, const std::string& prefix, int count) {
  for (int i = 0; i < count; ++i) {
    if (!save_session(workspace, prefix + "-" + std::to_string(i), 1)) return 1;
    std::cout << "saved " << i << std::endl;
  }
  return 0;
}

int session_save_until_killed(const std::string& workspace, const std::string& id) {
  for (std::uint64_t counter = 1;; ++counter) {
    if (!save_session(workspace, id, counter)) return 1;
    std::cout << "saved " << counter << std::endl;
  }
}

int session_journal_then_die(const std::string& workspace, const std::string& id) {
  auto home = mirel::resolve_agent_home_dir();
  auto key = mirel::agent::normalize_workspace_key(workspace);
  if (!home.ok() || !key.ok()) return 2;
  mirel::json::Value document = mirel::agent::new_empty_workspace_document(*key);
  document["sessions"].push_back(saved_session(id, 7));
  document["activeSessionId"] = id;
  document["updatedAt"] = 1007;
  auto journal = mirel::agent::build_primary_commit_journal(*key, document, 1007);
  if (!journal.ok()) return 2;
  auto compressed = mirel::agent::v2_compress(mirel::json::encode_compact(*journal) + "\n");
  if (!compressed.ok()) return 2;
  const auto directory = mirel::agent::v2_workspace_directory(*home, *key);
  auto written = mirel::agent::write_v2_file_atomically(directory / mirel::agent::kV2PrimaryCommitJournalName,
                                                        *compressed, "v2 primary commit journal");
  if (!written.ok()) return 2;
  std::raise(SIGKILL);
  return 3;
}

int gpt_image_create_and_hang(const char* manifest_path, const char* workspace, const char* request) {
  namespace image_tasks = mirel::image_tasks;
  std::ifstream in(manifest_path);
  std::string manifest_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto manifest = mirel::json::parse(manifest_text);
  auto body = mirel::json::parse(request);
  if (!manifest.ok() || !body.ok()) return 2;
  auto plugin = image_tasks::image_task_plugin_view(*manifest);
  if (!plugin.ok()) return 2;
  auto root = [workspace]() -> mirel::Result<std::filesystem::path> { return std::filesystem::path(workspace); };
  auto created = image_tasks::dispatch_image_generation_request(*plugin, "createTask", *body, root);
  if (!created.ok()) {
    std::cerr << created.error().message << "\n";
    return 1;
  }
  const std::string task_id = (*created)["taskId"].get<std::string>();
  while (true) {
    auto task = image_tasks::dispatch_image_generation_request(*plugin, "getTask", {{"taskId", task_id}}, root);
    if (!task.ok() || (*task)["status"] != "queued") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::cout << task_id << std::endl;
  while (true) std::this_thread::sleep_for(std::chrono::seconds(60));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::string mode = argv[1];
  if (mode == "job-parent") return job_parent(argc > 2 && std::strcmp(argv[2], "widen") == 0);
  if (mode == "replace-and-hang" && argc == 4) return replace_and_hang(argv[2], std::atol(argv[3]));
  if (mode == "v2-write-and-hang" && argc >= 7) return v2_write_and_hang(argc, argv);
  if (mode == "diagnostic-writer" && argc >= 5) {
    return diagnostic_writer(argv[2], argv[3], argv[4], argc > 5 ? std::atoi(argv[5]) : 0);
  }
  if (mode == "prompt-defaults-sync" && argc >= 4) {
    return prompt_defaults_sync(std::atoll(argv[2]), argv[3], argv + 4, argc - 4);
  }
  if (mode == "session-save-loop" && argc == 5) return session_save_loop(argv[2], argv[3], std::atoi(argv[4]));
  if (mode == "session-save-until-killed" && argc == 4) return session_save_until_killed(argv[2], argv[3]);
  if (mode == "session-journal-then-die" && argc == 4) return session_journal_then_die(argv[2], argv[3]);
  if (mode == "print-fds") {
    for (int i = 2; i < argc; ++i) {
      std::cout << (::fcntl(std::atoi(argv[i]), F_GETFD) >= 0 ? "open" : "closed") << "\n";
    }
    return 0;
  }
  if (mode == "read-models-config") {
    std::string line;
    while (std::getline(std::cin, line)) {
      auto read = mirel::agent_config::read_models_config(std::nullopt);
      std::cout << (read.ok() ? std::string("done") : read.error().message) << std::endl;
    }
    return 0;
  }
  if (mode == "gpt-image-create-and-hang" && argc == 5) return gpt_image_create_and_hang(argv[2], argv[3], argv[4]);
  if (mode == "print-env") {
    for (int i = 2; i < argc; ++i) {
      const char* value = std::getenv(argv[i]);
      std::cout << argv[i] << (value ? std::string("=") + value : std::string(" unset")) << "\n";
    }
    return 0;
  }
  return 64;
}
