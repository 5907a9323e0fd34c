#pragma once
// The curve image of a MirelScope read-curve call: the failure text when the exported image
// cannot be delivered (missing, not a regular file, not a PNG, not matching the curve metadata).

#include <string>

namespace mirel::agent::tools {

// "MIRELSCOPE_CURVE_IMAGE_ASSET_UNAVAILABLE: {reason}. Do not create an Agent Report …"; the
// reason is kept as given, an empty one too.
std::string curve_image_unavailable_text(std::string reason);

}  // namespace mirel::agent::tools
