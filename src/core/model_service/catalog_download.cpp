#include "core/model_service/catalog_download.h"

#include <chrono>
#include <string_view>

namespace mirel::model_service {
namespace {

bool visible_ascii_or_tab(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool content_type_is_json(const http::ResponseHead& head) {
  auto content_type = head.header("content-type");
  if (!content_type || !visible_ascii_or_tab(*content_type)) return false;
  return trim_ascii(content_type->substr(0, content_type->find(';'))) == "application/json";
}

bool announced_length_fits(const http::ResponseHead& head) {
  auto length = head.header("content-length");
  if (!length) return true;
  std::uint64_t value = 0;
  for (char c : trim_ascii(*length)) {
    if (c < '0' || c > '9' || value > (kMaxCatalogBody + 1)) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value <= kMaxCatalogBody;
}

}  // namespace

Result<std::shared_ptr<http::Client>> catalog_http_client() {
  http::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(5);
  options.overall_timeout = std::chrono::seconds(20);
  options.read_timeout = std::chrono::seconds(20);
  options.follow_redirects = false;
  return http::Client::create(options);
}

Result<CatalogAnswer> download_catalog_document(const http::Client& client, const std::string& url,
                                                const std::string& user_agent,
                                                const std::optional<std::string>& if_none_match,
                                                const CatalogDownloadTexts& texts) {
  http::Request request;
  request.url = url;
  request.headers = {{"user-agent", user_agent}, {"accept", "application/json"}, {"accept-encoding", "identity"}};
  if (if_none_match) request.headers.push_back({"if-none-match", *if_none_match});

  std::string body;
  bool head_refused = false;
  bool body_too_large = false;
  http::ExchangeHandlers handlers;
  handlers.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    if (body.size() > kMaxCatalogBody) {
      body_too_large = true;
      return http::BodyAction::stop;
    }
    return http::BodyAction::proceed;
  };
  std::optional<http::ResponseHead> head;
  handlers.on_head = [&](const http::ResponseHead& received) {
    head = received;
    if (received.status != 200 || !content_type_is_json(received) || !announced_length_fits(received)) {
      head_refused = true;
    }
  };
  // A refused head ends the exchange before its body is read.
  auto on_chunk = handlers.on_chunk;
  handlers.on_chunk = [&, on_chunk](std::string_view chunk) {
    return head_refused ? http::BodyAction::stop : on_chunk(chunk);
  };
  http::ExchangeOutcome outcome = client.exchange(request, handlers);
  if (!outcome.head) {
    return fail(outcome.error ? outcome.error->text() : std::string("The request ended without an answer"));
  }
  CatalogAnswer answer;
  answer.status = outcome.head->status;
  if (answer.status != 200) return answer;
  if (!content_type_is_json(*outcome.head) || !announced_length_fits(*outcome.head)) return fail(texts.invalid_response);
  if (auto etag = outcome.head->header("etag"); etag && visible_ascii_or_tab(*etag)) {
    if (etag->size() > 512 || etag->find('\t') != std::string_view::npos) return fail(texts.invalid_etag);
    answer.etag = std::string(*etag);
  }
  if (outcome.end == http::ExchangeEnd::failed && !body_too_large) {
    return fail(outcome.error ? outcome.error->text() : std::string("The response body could not be read"));
  }
  if (body_too_large) return fail(texts.too_large);
  answer.body = std::move(body);
  return answer;
}

std::string http_reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "<unknown status code>";
  }
}

}  // namespace mirel::model_service
