#pragma once
// IPC commands on the running agent generations.

#include <cstdint>
#include <string>

#include "base/result.h"
#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

// `ai_cancel_workspace_generations`: cancels every generation running for the workspace and
// answers how many; the workspace key's refusal is the error.
Result<std::uint64_t> ai_cancel_workspace_generations(const std::string& workspace_key);

Status register_generation_commands(CommandRegistry& registry);

}  // namespace mirel::commands
