#include "core/asset_paths.h"

namespace mirel {

bool asset_path_has_parent_segment(std::string_view decoded_path) {
  size_t start = 0;
  while (true) {
    size_t end = decoded_path.find('/', start);
    std::string_view segment = decoded_path.substr(start, end == std::string_view::npos ? end : end - start);
    if (segment == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace mirel
