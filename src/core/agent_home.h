#pragma once
// The profile folder (agent home): where every per-user file of the system lives.

#include <filesystem>

#include "base/result.h"

namespace mirel {

// MIREL_AI_HOME as it stands, else USERPROFILE or HOME joined with ".mirel_ai".
// Resolved afresh on every call; never created or tested for existence.
Result<std::filesystem::path> resolve_agent_home_dir();

// Creates `folder` and its missing ancestors, each private to the user (0700) from the first
// write. Inside the profile folder every component is walked without following links: a link
// where a folder is expected is refused. Other folders are made as asked, links followed.
Status create_private_folders(const std::filesystem::path& folder);

// Removes `path` (a file, a link, or a folder with everything in it) when it lies inside the
// profile folder, walking without following links; a missing path counts as removed.
Status remove_profile_path(const std::filesystem::path& path);

// The profile folder joined with "config/providers.json".
Result<std::filesystem::path> providers_config_path();

}  // namespace mirel
