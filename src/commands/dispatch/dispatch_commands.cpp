#include "commands/dispatch/dispatch_commands.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands/dispatch/glue.h"
#include "core/updates/staged_update.h"

namespace mirel::commands {

bool InstallationSearchFlags::try_claim() {
  bool expected = false;
  if (!running.compare_exchange_strong(expected, true)) return false;
  stop.store(false, std::memory_order_relaxed);
  return true;
}

void InstallationSearchFlags::release() { running.store(false, std::memory_order_relaxed); }

bool InstallationSearchFlags::request_stop() {
  // Load then store is not one step: a search ending in between leaves the stop flag set, and the
  // next search clears it when it claims.
  bool was_running = running.load(std::memory_order_relaxed);
  if (was_running) stop.store(true, std::memory_order_relaxed);
  return was_running;
}

InstallationSearchFlags& qt_installation_search_flags() {
  static InstallationSearchFlags flags;
  return flags;
}

InstallationSearchFlags& reze_installation_search_flags() {
  static InstallationSearchFlags flags;
  return flags;
}

std::atomic<std::uint64_t>& cancelled_update_request_id() {
  static std::atomic<std::uint64_t> id{0};
  return id;
}

std::vector<std::string> startup_file_paths(const std::vector<std::string>& arguments) {
  std::vector<std::string> files;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    struct stat info {};
    // Relative paths are taken against the current folder; links are followed to their target.
    if (::stat(arguments[i].c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    std::error_code error;
    auto canonical = std::filesystem::canonical(arguments[i], error);
    files.push_back(error ? arguments[i] : canonical.string());
  }
  return files;
}

std::vector<std::string> process_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    arguments.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

Status register_dispatch_commands(CommandRegistry& registry) {
  MIREL_TRY(registry.add_sync("qt_cmake_stop_installation_search", make_glue([] {
    return qt_installation_search_flags().request_stop();
  })));
  MIREL_TRY(registry.add_sync("reze_stop_installation_search", make_glue([] {
    return reze_installation_search_flags().request_stop();
  })));
  MIREL_TRY(registry.add_sync("cancel_deferred_update", make_glue([](std::uint64_t request_id) {
    cancelled_update_request_id().exchange(request_id);
  }, u64("requestId"))));
  MIREL_TRY(registry.add_sync("discard_deferred_update", make_glue([] {
    return discard_staged_update();
  }), Placement::blocking_pool));
  MIREL_TRY(registry.add_sync("startup_file_paths", make_glue([] {
    return startup_file_paths(process_command_line());
  })));
  return {};
}

}  // namespace mirel::commands
