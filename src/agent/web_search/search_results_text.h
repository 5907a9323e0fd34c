#pragma once
// Broker results as text: the block handed to the model as context, and the direct answer given
// when the answer model is unavailable.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool_text.h"
#include "agent/web_search/broker_records.h"

namespace mirel::agent {

inline constexpr std::string_view kNoWebResultsText = "本轮没有收到可用联网搜索结果，无法完成在线确认。";

// The first six results under a header that marks them as untrusted, cut to 6000 characters.
std::string format_server_search_results(const std::vector<WebSearchBrokerResult>& results);

// Whether a failure text says that the provider is overloaded or its search timed out.
using ProviderOverloadTest = std::function<bool(std::string_view failure_text)>;

// For an overloaded provider, the results listed directly (at most six); none otherwise.
std::optional<std::string> answer_from_search_results(std::string_view failure_text,
                                                      const std::vector<WebSearchBrokerResult>& results, bool english,
                                                      const ProviderOverloadTest& is_provider_overloaded);

// "{first}\n\n{second}" when both hold more than white space, else whichever does (the first
// when neither does).
std::string join_nonempty_texts(std::string_view first, std::string_view second);

// White space runs made one blank (none at the ends), then the first `max` characters.
tools::TruncatedText collapse_and_truncate(std::string_view text, std::size_t max);

}  // namespace mirel::agent
