#include "lib/gtk/restart.h"

#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

extern char** environ;

namespace mirel::gtk {

Status spawn_restarted_process(const std::vector<std::string>& arguments) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("Unable to resolve the program path for a restart: " + ec.message());

  std::vector<std::string> args = arguments;
  if (args.empty()) args.emplace_back();
  args.front() = self.native();
  std::vector<char*> argv;
  for (std::string& argument : args) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, self.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return fail(std::string("Unable to restart the program: ") + std::strerror(rc));
  return {};
}

}  // namespace mirel::gtk
