#pragma once
// The profile folder (agent home): where every per-user file of the system lives.

#include <filesystem>

#include "base/result.h"

namespace mirel {

// MIREL_AI_HOME as it stands, else USERPROFILE or HOME joined with ".mirel_ai".
// Resolved afresh on every call; never created or tested for existence.
Result<std::filesystem::path> resolve_agent_home_dir();

// The profile folder joined with "config/providers.json".
Result<std::filesystem::path> providers_config_path();

}  // namespace mirel
