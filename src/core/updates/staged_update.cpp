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
  // Walked without following links: a link at `updates` or `pending` is refused, never entered.
  Status removed = remove_profile_path(*dir);
  if (!removed) return fail("Unable to remove the staged update directory: " + removed.error().message);
  return {};
}

}  // namespace mirel
