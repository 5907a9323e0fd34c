#include "core/managed_ai/registration_sms.h"

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/utf.h"
#include "core/json/reader.h"
#include "core/json/record.h"
#include "core/managed_ai/managed_service_hosts.h"
#include "core/web_url/web_url.h"

namespace mirel::managed_ai {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using asio::awaitable;
using boost::system::error_code;
using Executor = asio::strand<asio::io_context::executor_type>;
using PlainWebSocket = websocket::stream<beast::tcp_stream>;
using TlsWebSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

constexpr std::string_view kConnectionFailed = "sms_connection_failed";
constexpr std::string_view kRequestTimeout = "sms_request_timeout";
constexpr std::string_view kInvalidPhone = "invalid_phone";
constexpr std::array<std::string_view, 10> kServiceCodes = {
    "invalid_phone",          "bad_request",           "sms_delivery_failed",         "phone_already_exists",
    "email_already_exists",   "registration_disabled", "sms_code_rate_limited",       "sms_destination_unavailable",
    "sms_verification_unavailable", "registration_email_domain_restricted"};
constexpr std::size_t kMaxServerUrlBytes = 2048;
constexpr std::size_t kMessageLimit = 4096;
constexpr std::size_t kBufferBytes = 128 * 1024;
constexpr std::uint64_t kMaxResendAfterSeconds = 86'400;
// How long a finished exchange may spend closing its connection politely.
constexpr std::chrono::seconds kCloseGrace{1};

auto on_error(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

bool phone_is_valid(std::string_view phone) {
  if (phone.size() < 8 || phone.size() > 16 || phone.front() != '+') return false;
  std::string_view digits = phone.substr(1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  if (digits.front() == '0') return false;
  return !phone.starts_with("+86") || phone.size() == 14;
}

// The first text message of the account service decides the answer.
RegistrationSmsOutcome read_answer(std::string_view text) {
  auto message = json::parse(text);
  if (!message.ok() || !message->is_object()) return registration_sms_error(kConnectionFailed);
  auto type = message->find("type");
  if (type == message->end() || !type->is_string()) return registration_sms_error(kConnectionFailed);
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "error") {
    RegistrationSmsError error = registration_sms_error(kConnectionFailed);
    auto code = message->find("code");
    if (code != message->end() && code->is_string() &&
        std::find(kServiceCodes.begin(), kServiceCodes.end(), code->get_ref<const std::string&>()) != kServiceCodes.end()) {
      error.code = code->get<std::string>();
    }
    auto resend = message->find("resendAfterSeconds");
    if (resend != message->end() && json::kind_of(*resend) == json::Kind::unsigned_integer) {
      std::uint64_t seconds = resend->get<std::uint64_t>();
      if (seconds <= 0xFFFF'FFFFu) error.resend_after_seconds = static_cast<std::uint32_t>(std::min(seconds, kMaxResendAfterSeconds));
    }
    return error;
  }
  if (kind == "auth.register.sms_code.ok") {
    auto result = json::decode<RegistrationSmsResult>(*message);
    if (!result.ok()) return registration_sms_error(kConnectionFailed);
    return *result;
  }
  return registration_sms_error(kConnectionFailed);
}

// One request in flight. Everything runs on its strand; `finish` hands the outcome over once.
struct Exchange : std::enable_shared_from_this<Exchange> {
  Exchange(Executor strand, std::function<void(RegistrationSmsOutcome)> done)
      : strand(strand), timer(strand), candidate_timer(strand), done(std::move(done)) {}

  void finish(RegistrationSmsOutcome outcome) {
    if (finished) return;
    finished = true;
    candidate_timer.cancel();
    // Leave the connection a short while to close politely, then drop it.
    timer.expires_after(kCloseGrace);
    timer.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->abort_current();
    });
    auto callback = std::move(done);
    callback(std::move(outcome));
  }

  void abort_current() {
    if (abort) abort();
  }

  Executor strand;
  asio::steady_timer timer;            // the whole exchange, then the close grace
  asio::steady_timer candidate_timer;  // opening one candidate that is not the last
  std::function<void(RegistrationSmsOutcome)> done;
  std::function<void()> abort;  // drops whatever connection is being opened or used
  bool finished = false;
};

std::string resolver_host(const WebUrl& url) {
  if (url.host.size() > 2 && url.host.front() == '[' && url.host.back() == ']') {
    return url.host.substr(1, url.host.size() - 2);
  }
  return url.host;
}

std::string handshake_host(const WebUrl& url) {
  return url.port ? url.host + ":" + std::to_string(*url.port) : url.host;
}

std::string handshake_target(const WebUrl& url) { return url.query ? url.path + "?" + *url.query : url.path; }

template <class WebSocket>
void apply_limits(WebSocket& socket) {
  socket.read_message_max(kMessageLimit);
  socket.write_buffer_bytes(kBufferBytes);
  socket.auto_fragment(false);
  socket.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
    request.set(beast::http::field::user_agent, "Mirel-AI");
  }));
}

// Resolves the candidate's host and connects the socket's TCP layer; false when it cannot be reached.
template <class WebSocket>
awaitable<bool> connect_tcp(std::shared_ptr<Exchange> exchange, WebSocket& socket, const WebUrl& url) {
  error_code ec;
  asio::ip::tcp::resolver resolver(exchange->strand);
  exchange->abort = [&] {
    resolver.cancel();
    beast::get_lowest_layer(socket).close();
  };
  auto endpoints = co_await resolver.async_resolve(resolver_host(url), std::to_string(*url.port_or_default()), on_error(ec));
  // From here on only the socket is in use; the resolver ends with this frame.
  exchange->abort = [&socket] { beast::get_lowest_layer(socket).close(); };
  if (ec) co_return false;
  co_await beast::get_lowest_layer(socket).async_connect(endpoints, on_error(ec));
  co_return !ec;
}

template <class WebSocket>
awaitable<bool> websocket_handshake(WebSocket& socket, const WebUrl& url) {
  error_code ec;
  apply_limits(socket);
  co_await socket.async_handshake(handshake_host(url), handshake_target(url), on_error(ec));
  co_return !ec;
}

// Opens one candidate. False when it cannot be reached (the next one is tried).
// (The awaited results are named first: GCC 12 miscompiles co_await inside a condition or a co_return.)
awaitable<bool> open_plain(std::shared_ptr<Exchange> exchange, PlainWebSocket& socket, const WebUrl& url) {
  const bool connected = co_await connect_tcp(exchange, socket, url);
  if (!connected) co_return false;
  const bool opened = co_await websocket_handshake(socket, url);
  co_return opened;
}

awaitable<bool> open_tls(std::shared_ptr<Exchange> exchange, TlsWebSocket& socket, const WebUrl& url) {
  const bool connected = co_await connect_tcp(exchange, socket, url);
  if (!connected) co_return false;
  error_code ec;
  std::string host = resolver_host(url);
  error_code address_ec;
  asio::ip::make_address(host, address_ec);
  if (address_ec && !SSL_set_tlsext_host_name(socket.next_layer().native_handle(), host.c_str())) co_return false;
  socket.next_layer().set_verify_callback(asio::ssl::host_name_verification(host));
  co_await socket.next_layer().async_handshake(asio::ssl::stream_base::client, on_error(ec));
  if (ec) co_return false;
  const bool opened = co_await websocket_handshake(socket, url);
  co_return opened;
}

// Sends the request and reads until the first text message.
template <class WebSocket>
awaitable<RegistrationSmsOutcome> converse(WebSocket& socket, std::string_view phone) {
  error_code ec;
  std::string message = R"({"phone":)" + json::Value(std::string(phone)).dump() +
                        R"(,"role":"pc","type":"auth.register.sms_code"})";
  socket.text(true);
  co_await socket.async_write(asio::buffer(message), on_error(ec));
  if (ec) co_return registration_sms_error(kConnectionFailed);
  beast::flat_buffer buffer(kBufferBytes);
  for (;;) {
    buffer.clear();
    co_await socket.async_read(buffer, on_error(ec));
    if (ec) co_return registration_sms_error(kConnectionFailed);
    if (!socket.got_text()) continue;  // binary data; control frames never complete a read
    co_return read_answer(beast::buffers_to_string(buffer.data()));
  }
}

template <class WebSocket>
awaitable<void> close_politely(WebSocket& socket) {
  error_code ec;
  co_await socket.async_close(websocket::close_code::normal, on_error(ec));
}

// Opens the candidate and, when it is open, runs the exchange on it. Nothing when the candidate
// could not be opened.
template <class WebSocket, class Open>
awaitable<std::optional<RegistrationSmsOutcome>> attempt(std::shared_ptr<Exchange> exchange, WebSocket& socket,
                                                         const WebUrl& url, bool limited,
                                                         std::chrono::milliseconds limit, std::string_view phone,
                                                         Open open) {
  if (limited) {
    exchange->candidate_timer.expires_after(limit);
    exchange->candidate_timer.async_wait([exchange](error_code ec) {
      if (!ec) exchange->abort_current();
    });
  }
  bool opened = co_await open(exchange, socket, url);
  exchange->candidate_timer.cancel();
  if (!opened || exchange->finished) co_return std::nullopt;
  RegistrationSmsOutcome outcome = co_await converse(socket, phone);
  exchange->finish(outcome);
  co_await close_politely(socket);
  exchange->abort = nullptr;
  co_return outcome;
}

awaitable<void> run_exchange(std::shared_ptr<Exchange> exchange, RegistrationSmsRequest request, std::string phone,
                             RegistrationSmsLimits limits) {
  std::vector<std::string> candidates{request.server_url};
  candidates.insert(candidates.end(), request.fallback_server_urls.begin(), request.fallback_server_urls.end());
  for (std::size_t i = 0; i < candidates.size() && !exchange->finished; ++i) {
    const bool last = i + 1 == candidates.size();
    auto url = parse_web_url(candidates[i]);
    std::optional<RegistrationSmsOutcome> outcome;
    if (url && url->scheme == "wss") {
      asio::ssl::context tls(asio::ssl::context::tls_client);
      tls.set_default_verify_paths();
      tls.set_verify_mode(asio::ssl::verify_peer);
      TlsWebSocket socket(exchange->strand, tls);
      outcome = co_await attempt(exchange, socket, *url, !last, limits.candidate_connect, phone, open_tls);
      exchange->abort = nullptr;
    } else if (url && url->scheme == "ws") {
      PlainWebSocket socket(exchange->strand);
      outcome = co_await attempt(exchange, socket, *url, !last, limits.candidate_connect, phone, open_plain);
      exchange->abort = nullptr;
    }
    if (outcome) co_return;
  }
  exchange->finish(registration_sms_error(kConnectionFailed));
}

}  // namespace

RegistrationSmsError registration_sms_error(std::string_view code) { return RegistrationSmsError{std::string(code), 0}; }

json::Value registration_sms_error_body(const RegistrationSmsError& error) { return json::encode(error); }

std::optional<RegistrationSmsError> validate_registration_sms_request(const RegistrationSmsRequest& request) {
  auto url = parse_web_url(request.server_url);
  if (!url) return registration_sms_error(kConnectionFailed);
  bool loopback = url->host == "localhost" || url->host == "127.0.0.1" || url->host == "[::1]";
  if (url->scheme != "wss" && !(url->scheme == "ws" && loopback)) return registration_sms_error(kConnectionFailed);
  if (!url->username.empty() || !url->password.empty() || url->fragment || request.server_url.size() > kMaxServerUrlBytes) {
    return registration_sms_error(kConnectionFailed);
  }
  if (!request.fallback_server_urls.empty() &&
      (request.server_url != default_account_service_url() || request.fallback_server_urls.size() != 1 ||
       request.fallback_server_urls.front() != fallback_account_service_url())) {
    return registration_sms_error(kConnectionFailed);
  }
  if (!phone_is_valid(trim_unicode_whitespace(request.phone))) return registration_sms_error(kInvalidPhone);
  return std::nullopt;
}

void start_registration_sms_request(asio::io_context& io, RegistrationSmsRequest request,
                                    std::function<void(RegistrationSmsOutcome)> done, RegistrationSmsLimits limits) {
  auto exchange = std::make_shared<Exchange>(asio::make_strand(io), std::move(done));
  asio::dispatch(exchange->strand, [exchange, request = std::move(request), limits]() mutable {
    if (auto invalid = validate_registration_sms_request(request)) {
      exchange->finish(*invalid);
      exchange->timer.cancel();
      return;
    }
    exchange->timer.expires_after(limits.exchange);
    exchange->timer.async_wait([exchange](error_code ec) {
      if (ec) return;
      exchange->finish(registration_sms_error(kRequestTimeout));
      exchange->abort_current();
    });
    std::string phone(trim_unicode_whitespace(request.phone));
    asio::co_spawn(exchange->strand, run_exchange(exchange, std::move(request), std::move(phone), limits),
                   [exchange](std::exception_ptr failure) {
                     // Nothing inside throws on purpose; a stray exception still answers.
                     if (failure) exchange->finish(registration_sms_error(kConnectionFailed));
                     // The connection is gone: no close grace is left to wait for.
                     exchange->timer.cancel();
                   });
  });
}

RegistrationSmsOutcome request_registration_sms_code(RegistrationSmsRequest request, RegistrationSmsLimits limits) {
  asio::io_context io;
  std::optional<RegistrationSmsOutcome> outcome;
  start_registration_sms_request(io, std::move(request), [&](RegistrationSmsOutcome answer) { outcome = std::move(answer); },
                                 limits);
  io.run();
  return std::move(*outcome);
}

}  // namespace mirel::managed_ai
