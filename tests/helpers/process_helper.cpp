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
//   process_helper read-models-config   for each line on stdin, read (and merge) the
//       provider configuration of the profile in MIREL_AI_HOME, then print "done".

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "core/agent_config/models_config.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::string mode = argv[1];
  if (mode == "job-parent") return job_parent(argc > 2 && std::strcmp(argv[2], "widen") == 0);
  if (mode == "replace-and-hang" && argc == 4) return replace_and_hang(argv[2], std::atol(argv[3]));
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
  if (mode == "print-env") {
    for (int i = 2; i < argc; ++i) {
      const char* value = std::getenv(argv[i]);
      std::cout << argv[i] << (value ? std::string("=") + value : std::string(" unset")) << "\n";
    }
    return 0;
  }
  return 64;
}
