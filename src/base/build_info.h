#pragma once
#include <string_view>

namespace mirel {

// The product version the programs report (client identity, logs, update checks).
std::string_view app_version();

}  // namespace mirel
