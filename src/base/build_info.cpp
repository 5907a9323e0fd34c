#include "base/build_info.h"

namespace mirel {

std::string_view app_version() { return MIREL_APP_VERSION; }

}  // namespace mirel
