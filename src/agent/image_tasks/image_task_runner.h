#pragma once
// The runner of one image task: marks it running, loads its reference images,
// asks for its images one request per image with at most two under way, stores
// each image as it arrives (the manifest kept current after each), and writes
// the end state: cancelled, completed, failed (no image) or partial. A failure
// of the runner's own steps aborts the requests still under way and fails the
// task. Every manifest write holds the task's manifest lock and carries over
// the favourite mark found on disk. Nothing waits for a runner: it works on a
// thread of its own and, last, removes its registry entry.

#include <chrono>
#include <filesystem>
#include <string>

#include "agent/provider/turn_provider/resolved_provider.h"
#include "core/runtime/cancellation.h"

namespace mirel::image_tasks {

struct ImageTaskRun {
  std::filesystem::path workspace;  // canonical
  std::string task_id;
  provider::ResolvedProviderConfig provider;
  std::string registry_key;
  runtime::CancellationToken token;
};

// Runs the task to its end on the calling thread.
void run_image_generation_task(ImageTaskRun run);
// Starts the runner on a thread of its own and returns at once.
void start_image_generation_task(ImageTaskRun run);
// Waits until every started runner has ended; false when `timeout` passed first.
bool wait_for_image_task_runners(std::chrono::milliseconds timeout);

}  // namespace mirel::image_tasks
