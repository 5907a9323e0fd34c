#include "core/http/http_client.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace mirel::http {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting exchange looks at its cancellation check.
constexpr int kPollIntervalMs = 20;

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim_http_whitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<std::string> env_value(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string normalise_http_version(std::string_view status_line) {
  auto space = status_line.find(' ');
  std::string_view version = status_line.substr(0, space);
  if (version == "HTTP/2") return "HTTP/2.0";
  if (version == "HTTP/3") return "HTTP/3.0";
  return std::string(version);
}

}  // namespace

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_iequals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::string proxy_for_url(std::string_view url) {
  std::optional<std::string> proxy;
  if (url.substr(0, 8) == "https://" || url.substr(0, 8) == "HTTPS://") {
    proxy = env_value("HTTPS_PROXY", "https_proxy");
  } else {
    proxy = env_value("HTTP_PROXY", "http_proxy");
  }
  if (!proxy) proxy = env_value("ALL_PROXY", "all_proxy");
  return proxy.value_or(std::string());
}

// The connection pool, DNS cache and TLS sessions shared by the exchanges of
// one client; libcurl asks for the locks around every use.
struct Client::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Shared() {
    if (share != nullptr) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

Client::Client(ClientOptions options, std::unique_ptr<Shared> shared)
    : options_(options), shared_(std::move(shared)) {}

Client::~Client() = default;

Result<std::shared_ptr<Client>> Client::create(const ClientOptions& options) {
  init_curl_once();
  auto shared = std::make_unique<Shared>();
  shared->share = curl_share_init();
  if (shared->share == nullptr) return fail("libcurl could not create a connection share");
  curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  for (curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT}) {
    CURLSHcode code = curl_share_setopt(shared->share, CURLSHOPT_SHARE, data);
    if (code != CURLSHE_OK) return fail(std::string("libcurl could not share its pool: ") + curl_share_strerror(code));
  }
  return std::shared_ptr<Client>(new Client(options, std::move(shared)));
}

namespace {

struct ExchangeState {
  const ExchangeHandlers* handlers = nullptr;
  CURL* easy = nullptr;
  ExchangeOutcome outcome;
  std::optional<ResponseHead> pending_head;  // headers of the response being received
  bool head_delivered = false;
  bool stop_requested = false;
  Clock::time_point last_activity = Clock::now();

  void deliver_head() {
    if (head_delivered || !pending_head) return;
    head_delivered = true;
    outcome.head = std::move(*pending_head);
    pending_head.reset();
    if (handlers->on_head) handlers->on_head(*outcome.head);
  }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<ExchangeState*>(user);
  std::string_view line(data, size * count);
  state->last_activity = Clock::now();
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: an interim (1xx) head is replaced by the final one.
    state->pending_head = ResponseHead{};
    state->pending_head->http_version = normalise_http_version(line);
    return line.size();
  }
  if (!state->pending_head) return line.size();
  std::string_view trimmed = trim_http_whitespace(line);
  if (trimmed.empty()) {
    long status = 0;
    curl_easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) {
      state->pending_head->status = static_cast<std::uint16_t>(status);
      state->deliver_head();
    }
    return line.size();
  }
  auto colon = trimmed.find(':');
  if (colon != std::string_view::npos) {
    state->pending_head->headers.emplace_back(std::string(trimmed.substr(0, colon)),
                                              std::string(trim_http_whitespace(trimmed.substr(colon + 1))));
  }
  return line.size();
}

size_t on_body_chunk(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<ExchangeState*>(user);
  size_t length = size * count;
  state->last_activity = Clock::now();
  state->deliver_head();
  state->outcome.body_bytes += length;
  if (state->handlers->on_chunk &&
      state->handlers->on_chunk(std::string_view(data, length)) == BodyAction::stop) {
    state->stop_requested = true;
    return 0;  // makes libcurl end the transfer
  }
  return length;
}

TransportErrorKind classify(CURLcode code, bool after_head) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransportErrorKind::timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_PROXY:
      return TransportErrorKind::connect;
    case CURLE_BAD_CONTENT_ENCODING:
      return TransportErrorKind::decode;
    default:
      return after_head ? TransportErrorKind::read : TransportErrorKind::request;
  }
}

std::string kind_text(TransportErrorKind kind, std::string_view url) {
  switch (kind) {
    case TransportErrorKind::timeout: return "operation timed out";
    case TransportErrorKind::connect: return "error trying to connect to " + std::string(url);
    case TransportErrorKind::request: return "error sending request for url (" + std::string(url) + ")";
    case TransportErrorKind::read: return "error reading a body from connection";
    case TransportErrorKind::decode: return "error decoding response body";
  }
  return "transport error";
}

TransportError make_error(TransportErrorKind kind, std::string_view url, std::string detail, bool after_head) {
  TransportError error;
  error.kind = kind;
  error.after_head = after_head;
  error.chain.push_back(kind_text(kind, url));
  if (!detail.empty()) error.chain.push_back(std::move(detail));
  return error;
}

}  // namespace

bool is_valid_header_value(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

bool is_valid_header_name(std::string_view name) {
  static constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  for (char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && kTokenPunctuation.find(c) == std::string_view::npos) return false;
  }
  return true;
}

ExchangeOutcome Client::exchange(const Request& request, const ExchangeHandlers& handlers) const {
  ExchangeState state;
  state.handlers = &handlers;
  // Refused before anything is sent; the value is not quoted (it may be a credential).
  for (const Header& header : request.headers) {
    if (!is_valid_header_name(header.name) || !is_valid_header_value(header.value)) {
      state.outcome.end = ExchangeEnd::failed;
      const std::string shown = is_valid_header_name(header.name) ? header.name : "with an invalid name";
      state.outcome.error = make_error(TransportErrorKind::request, request.url,
                                       "header " + shown + " holds a line break or another control character",
                                       false);
      return state.outcome;
    }
  }
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    state.outcome.end = ExchangeEnd::failed;
    state.outcome.error = make_error(TransportErrorKind::request, request.url, "libcurl could not start", false);
    return state.outcome;
  }
  state.easy = easy;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};

  curl_slist* header_list = nullptr;
  for (const Header& header : request.headers) {
    std::string line = header.name + ": " + header.value;
    header_list = curl_slist_append(header_list, line.c_str());
  }
  // No "Expect: 100-continue" round trip before large bodies.
  header_list = curl_slist_append(header_list, "Expect:");

  std::string proxy = proxy_for_url(request.url);
  std::optional<std::string> no_proxy = env_value("NO_PROXY", "no_proxy");

  curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer.data());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // The trusted authorities are OpenSSL's default verify paths: SSL_CERT_FILE and SSL_CERT_DIR
  // replace the system bundle, as for every OpenSSL program (libcurl alone would ignore them).
  if (const char* file = std::getenv(X509_get_default_cert_file_env()); file != nullptr && *file != '\0') {
    curl_easy_setopt(easy, CURLOPT_CAINFO, file);
  }
  if (const char* dir = std::getenv(X509_get_default_cert_dir_env()); dir != nullptr && *dir != '\0') {
    curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
  }
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  if (no_proxy) curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy->c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  if (options_.overall_timeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.overall_timeout.count()));
  }
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(options_.pooled_idle.count()));
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options_.tcp_keepalive.count()));
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options_.tcp_keepalive.count()));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body_chunk);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  CURLM* multi = curl_multi_init();
  curl_multi_add_handle(multi, easy);
  std::optional<CURLcode> done;
  bool cancelled = false;
  bool idle_timeout = false;
  state.last_activity = Clock::now();
  while (true) {
    int running = 0;
    CURLMcode multi_code = curl_multi_perform(multi, &running);
    if (multi_code != CURLM_OK) {
      done = CURLE_SEND_ERROR;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) done = message->data.result;
    }
    if (done || running == 0) break;
    if (handlers.cancelled && handlers.cancelled()) {
      cancelled = true;
      break;
    }
    if (Clock::now() - state.last_activity > options_.read_timeout) {
      idle_timeout = true;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, kPollIntervalMs, nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);

  ExchangeOutcome outcome = std::move(state.outcome);
  // A head without a body (204, an empty error answer) arrives only here.
  if (!outcome.head && state.pending_head && state.pending_head->status == 0) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && done && *done == CURLE_OK) {
      state.pending_head->status = static_cast<std::uint16_t>(status);
      outcome.head = std::move(*state.pending_head);
      if (handlers.on_head) handlers.on_head(*outcome.head);
    }
  }
  bool after_head = outcome.head.has_value();
  if (cancelled) {
    outcome.end = ExchangeEnd::cancelled;
  } else if (idle_timeout) {
    outcome.end = ExchangeEnd::failed;
    outcome.error = make_error(TransportErrorKind::timeout, request.url,
                               "no data received for " + std::to_string(options_.read_timeout.count()) + " ms",
                               after_head);
  } else if (state.stop_requested) {
    outcome.end = ExchangeEnd::stopped;
  } else if (done && *done == CURLE_OK) {
    outcome.end = ExchangeEnd::complete;
  } else {
    CURLcode code = done.value_or(CURLE_RECV_ERROR);
    std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer.data()) : curl_easy_strerror(code);
    outcome.end = ExchangeEnd::failed;
    outcome.error = make_error(classify(code, after_head), request.url, std::move(detail), after_head);
    if (error_buffer[0] != '\0') outcome.error->chain.emplace_back(curl_easy_strerror(code));
  }
  curl_slist_free_all(header_list);
  curl_easy_cleanup(easy);
  return outcome;
}

Result<BufferedResponse> fetch(const Client& client, const Request& request) {
  BufferedResponse response;
  ExchangeHandlers handlers;
  handlers.on_chunk = [&](std::string_view chunk) {
    response.body.append(chunk);
    return BodyAction::proceed;
  };
  ExchangeOutcome outcome = client.exchange(request, handlers);
  if (outcome.end == ExchangeEnd::failed) return fail(outcome.error->text() + ": " + outcome.error->chain.back());
  if (outcome.end != ExchangeEnd::complete || !outcome.head) return fail("the exchange did not complete");
  response.head = std::move(*outcome.head);
  return response;
}

}  // namespace mirel::http
