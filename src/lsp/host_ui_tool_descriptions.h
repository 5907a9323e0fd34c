#pragma once
// The model-facing descriptions of the nine host UI tools. The agent's tool
// description builder asks this table before its own texts.

#include <optional>
#include <string_view>

namespace mirel::lsp {

// Exact, case-sensitive lookup of the whole name; nothing for any other name.
std::optional<std::string_view> host_ui_tool_description(std::string_view tool_name);

}  // namespace mirel::lsp
