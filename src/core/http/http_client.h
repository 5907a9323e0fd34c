#pragma once
// An HTTP client over libcurl (OpenSSL) for requests whose bodies stream in:
// the caller sees the status and headers first, then every body chunk as it
// arrives. Certificate verification is always on (the system CA bundle, or SSL_CERT_FILE /
// SSL_CERT_DIR as OpenSSL reads them; the host name is always checked);
// proxies come from HTTP_PROXY / HTTPS_PROXY / ALL_PROXY / NO_PROXY (either
// letter case). A body that stops arriving for longer than the read time-out
// ends the exchange with a time-out error; cancellation is polled while
// waiting, so it ends an exchange within a few milliseconds.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace mirel::http {

struct Header {
  std::string name;
  std::string value;
  // Sensitive values (credentials) never reach a debug or error text.
  bool sensitive = false;
};

// Whether a header field value may be sent as it is: no control character (a tab excepted), so
// a value from outside can never end its line and start a header of its own.
bool is_valid_header_value(std::string_view value);
// A header name: an RFC 9110 token.
bool is_valid_header_name(std::string_view name);

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
};

struct ResponseHead {
  std::uint16_t status = 0;
  // "HTTP/1.1", "HTTP/2.0", ...
  std::string http_version;
  // In arrival order, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (ASCII case-insensitive), raw bytes.
  std::optional<std::string_view> header(std::string_view name) const;
};

enum class TransportErrorKind {
  timeout,  // connect time-out, read (idle) time-out or overall time-out
  connect,  // resolving, connecting, TLS handshake, certificate refused
  request,  // building or sending the request
  read,     // the connection broke while the body was read
  decode,   // the body could not be decoded (content encoding)
};

struct TransportError {
  TransportErrorKind kind = TransportErrorKind::request;
  // The error and its causes, outermost first.
  std::vector<std::string> chain;
  // Whether the response head had arrived when the error happened.
  bool after_head = false;

  std::string text() const { return chain.empty() ? std::string() : chain.front(); }
};

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{30'000};
  // The longest wait for the next piece of the response body.
  std::chrono::milliseconds read_timeout{300'000};
  // Zero: no overall limit.
  std::chrono::milliseconds overall_timeout{0};
  std::chrono::seconds pooled_idle{300};
  std::chrono::seconds tcp_keepalive{30};
  bool follow_redirects = false;
};

// What the body handler asks for after each chunk.
enum class BodyAction { proceed, stop };

struct ExchangeHandlers {
  // Polled while waiting; true ends the exchange as cancelled.
  std::function<bool()> cancelled;
  // Called once when the status line and headers are complete.
  std::function<void(const ResponseHead&)> on_head;
  // Called for each body chunk, decoded of its content encoding.
  std::function<BodyAction(std::string_view)> on_chunk;
};

enum class ExchangeEnd {
  complete,   // the body ended normally
  stopped,    // the body handler asked to stop
  cancelled,  // the cancellation check fired
  failed,     // a transport error; see `error`
};

struct ExchangeOutcome {
  ExchangeEnd end = ExchangeEnd::complete;
  std::optional<ResponseHead> head;
  std::optional<TransportError> error;
  std::uint64_t body_bytes = 0;
};

// One client holds a connection pool shared by all its exchanges; it may be
// used from many threads at once.
class Client {
 public:
  static Result<std::shared_ptr<Client>> create(const ClientOptions& options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Runs one exchange on the calling thread.
  ExchangeOutcome exchange(const Request& request, const ExchangeHandlers& handlers) const;

  const ClientOptions& options() const { return options_; }

  struct Shared;

 private:
  Client(ClientOptions options, std::unique_ptr<Shared> shared);
  ClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

// The proxy libcurl is told to use for `url` from the environment
// (HTTPS_PROXY / https_proxy for https, HTTP_PROXY / http_proxy for http,
// then ALL_PROXY / all_proxy); empty for none.
std::string proxy_for_url(std::string_view url);

// A convenience for tests and small callers: runs an exchange and collects
// the whole body.
struct BufferedResponse {
  ResponseHead head;
  std::string body;
};
Result<BufferedResponse> fetch(const Client& client, const Request& request);

}  // namespace mirel::http
