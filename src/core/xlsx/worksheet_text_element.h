#pragma once
// One text-valued element of a worksheet cell: the value <v> or the formula <f>.

#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel::xlsx {

// Appends `<name>text</name>` to the worksheet XML being written, the text escaped with the five
// predefined entities. The in-memory writer cannot fail; the failure text would be
// "Unable to write XLSX worksheet XML: {}".
Status write_worksheet_text_element(std::string& writer, std::string_view name, std::string_view text);

}  // namespace mirel::xlsx
