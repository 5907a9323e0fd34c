#pragma once
// What a failed provider completion means, judged from its failure text alone: a context
// overflow (compact and retry), an image input or native tools the endpoint does not take, an
// overloaded provider, or a failure that the web search broker may answer instead. Every test
// lower-cases only ASCII letters and looks for fixed words; none keeps state or fails.

#include <string_view>

namespace mirel::agent {

bool is_context_overflow(std::string_view text);
bool is_image_input_unsupported(std::string_view text);
bool is_native_tools_unsupported(std::string_view text);
bool is_provider_overloaded(std::string_view text);
// `broad`: also the search, parameter and tool-schema rejections, not only the three fixed
// no-answer texts.
bool needs_web_search_fallback(bool broad, std::string_view text);

}  // namespace mirel::agent
