#pragma once
// The answer of the web search broker to one query: the hits in the broker's order, or the
// broker's error. Only read, never written by this program; the query body is written.

#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace mirel::agent {

struct WebSearchBrokerResult {
  std::string title;
  std::string url;
  std::string snippet;
  std::optional<std::string> published_at;
  std::optional<std::string> source;
  friend bool operator==(const WebSearchBrokerResult&, const WebSearchBrokerResult&) = default;
};

MIREL_RECORD(WebSearchBrokerResult, "WebSearchBrokerResult",
             field(&WebSearchBrokerResult::title, "title", required),
             field(&WebSearchBrokerResult::url, "url", required),
             field(&WebSearchBrokerResult::snippet, "snippet", required),
             field(&WebSearchBrokerResult::published_at, "publishedAt", optional),
             field(&WebSearchBrokerResult::source, "source", optional));

struct WebSearchBrokerError {
  std::string code;
  std::string message;
  friend bool operator==(const WebSearchBrokerError&, const WebSearchBrokerError&) = default;
};

MIREL_RECORD(WebSearchBrokerError, "WebSearchBrokerError",
             field(&WebSearchBrokerError::code, "code", required),
             field(&WebSearchBrokerError::message, "message", required));

struct WebSearchBrokerResponse {
  bool ok = false;
  std::optional<std::string> provider;
  std::optional<std::string> query;
  std::vector<WebSearchBrokerResult> results;
  std::optional<WebSearchBrokerError> error;
  friend bool operator==(const WebSearchBrokerResponse&, const WebSearchBrokerResponse&) = default;
};

MIREL_RECORD(WebSearchBrokerResponse, "WebSearchBrokerResponse",
             field(&WebSearchBrokerResponse::ok, "ok", required),
             field(&WebSearchBrokerResponse::provider, "provider", optional),
             field(&WebSearchBrokerResponse::query, "query", optional),
             field(&WebSearchBrokerResponse::results, "results", with_default),
             field(&WebSearchBrokerResponse::error, "error", optional));

// The body of a query, written in this order.
struct WebSearchBrokerQuery {
  std::string query;
  std::string locale;
  unsigned max_results = 6;
  bool include_content = false;
};

MIREL_RECORD(WebSearchBrokerQuery, "WebSearchBrokerQuery",
             field(&WebSearchBrokerQuery::query, "query", required),
             field(&WebSearchBrokerQuery::locale, "locale", required),
             field(&WebSearchBrokerQuery::max_results, "maxResults", required),
             field(&WebSearchBrokerQuery::include_content, "includeContent", required));

}  // namespace mirel::agent
