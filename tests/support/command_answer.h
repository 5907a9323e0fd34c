#pragma once
// Lets GoogleTest print command answers in failure messages.

#include <ostream>

#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

inline void PrintTo(const CommandAnswer& answer, std::ostream* out) {
  *out << (answer.ok ? "success " : "error ") << answer.json;
}

}  // namespace mirel::commands
