#include "core/updates/staged_update.h"

#include <system_error>

#include "core/agent_home.h"

namespace mirel {

Result<std::filesystem::path> staged_update_dir() {
  auto home = resolve_agent_home_dir();
  if (!home.ok()) return home.failure();
  return *home / "updates" / "pending";
}

Status discard_staged_update() {
  auto dir = staged_update_dir();
  if (!dir.ok()) return dir.failure();
  std::error_code error;
  // remove_all removes a link as a link and never descends through one.
  std::filesystem::remove_all(*dir, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    return fail("Unable to remove the staged update directory: " + error.message());
  }
  return {};
}

}  // namespace mirel
