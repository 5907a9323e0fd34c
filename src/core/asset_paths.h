#pragma once
// Request paths of the main window's embedded assets.

#include <string_view>

namespace mirel {

// True when any "/"-separated segment of the percent-decoded path is exactly "..";
// such a request is answered 404 with an empty "text/plain" body.
bool asset_path_has_parent_segment(std::string_view decoded_path);

}  // namespace mirel
