#pragma once
// The text tests with which a model round decides whether the user asks for the web, and whether
// an answer that should rest on a web search really does: fixed phrase lists matched as
// substrings of the lower-cased text (English and Chinese).

#include <cstdint>
#include <string_view>

#include "agent/web_search/web_search_broker.h"

namespace mirel::agent {

// The round's web search mode: 0 automatic (the intent test decides), 1 on, 2 off.
enum class WebSearchMode : std::uint8_t { automatic = 0, on = 1, off = 2 };

// Explicit web words win; then words of local work (workspace, build, tests…) say no; then
// freshness words ("latest", "release notes"…) say yes.
bool asks_for_web_search(std::string_view text);

// The answer says it has no web search tool. Callers pass collapsed, lower-cased text.
bool answer_says_no_web_search(std::string_view normalized_text);

// The answer only promises a search (short, with a promise phrase) or says it cannot search,
// and holds no link.
bool answer_defers_web_search(std::string_view text);

// Whether the round may fall back to the broker: mode 1 (or mode 0 with web intent) with a broker
// that is enabled or waits for sign-in, and a fallback mode other than `never`.
bool web_search_fallback_allowed(WebSearchMode mode, const WebSearchBrokerSettings& settings,
                                 std::string_view request_text);

// The answer holds no link; in mode 2 only when it also says that it could not search.
bool answer_lacks_web_evidence(WebSearchMode mode, std::string_view answer_text);

}  // namespace mirel::agent
