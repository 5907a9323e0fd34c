#include "core/agent_home.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/contained_path.h"
#include "platform/system_error.h"

namespace mirel {
namespace {

// A variable counts only when set and not empty; values are not trimmed.
const char* counted_env(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

}  // namespace

Result<std::filesystem::path> resolve_agent_home_dir() {
  if (const char* home = counted_env("MIREL_AI_HOME")) return std::filesystem::path(home);
  // USERPROFILE keeps its place ahead of HOME so a profile shared with a Windows
  // installation (e.g. under Wine) resolves the same way on both.
  if (const char* profile = counted_env("USERPROFILE")) return std::filesystem::path(profile) / ".mirel_ai";
  if (const char* home = counted_env("HOME")) return std::filesystem::path(home) / ".mirel_ai";
  return fail("Unable to resolve Mirel AI user directory: MIREL_AI_HOME, USERPROFILE or HOME is not set");
}

Status create_private_folders(const std::filesystem::path& folder) {
  auto home = resolve_agent_home_dir();
  if (home.ok()) {
    if (auto relative = platform::relative_below(*home, folder)) return platform::create_folders_below(*home, *relative);
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(platform::system_error_text(error.value()));
  return {};
}

Status remove_profile_path(const std::filesystem::path& path) {
  auto home = resolve_agent_home_dir();
  MIREL_TRY(home);
  auto relative = platform::relative_below(*home, path);
  if (!relative) return fail("The path " + path.string() + " is not inside the profile folder");
  return platform::remove_below(*home, *relative);
}

Result<std::filesystem::path> providers_config_path() {
  auto home = resolve_agent_home_dir();
  MIREL_TRY(home);
  return *home / "config" / "providers.json";
}

}  // namespace mirel
