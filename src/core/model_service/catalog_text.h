#pragma once
// The text rule of the model catalogs and the pricing catalog: at most 512 code
// points, no C0 or C1 control character (tab, line feed and DEL included) and,
// unless empty texts are allowed, not blank.

#include <string_view>

namespace mirel::model_service {

bool is_valid_catalog_text(std::string_view text, bool allow_empty);

}  // namespace mirel::model_service
