#include "agent/tools/mirelscope_curve_image.h"

namespace mirel::agent::tools {

std::string curve_image_unavailable_text(std::string reason) {
  return "MIRELSCOPE_CURVE_IMAGE_ASSET_UNAVAILABLE: " + std::move(reason) +
         ". Do not create an Agent Report that claims the curve image is attached; retry read-curve with a "
         "compatible MirelScope plugin or report this concrete blocker.";
}

}  // namespace mirel::agent::tools
