#include "agent/tools/ui_snapshot.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "agent/tools/file_prefix.h"
#include "agent/tools/html_text.h"
#include "agent/tools/image_attachments.h"
#include "agent/tools/tool_arguments.h"
#include "agent/tools/tool_paths.h"
#include "base/ascii.h"
#include "base/utf.h"
#include "core/text_encoding/text_decoding.h"
#include "core/web_url/web_url.h"
#include "platform/system_error.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDefaultMaxChars = 12000;
constexpr std::uint64_t kMaxChars = 50000;
constexpr int kMaxRedirects = 10;
constexpr char kLocalhostOnly[] = "ui_snapshot only supports localhost URLs";

std::string prefixed(const std::string& text) { return kToolResultPrefix + text; }

bool is_loopback_http_url(const WebUrl& url) {
  if (url.scheme != "http" && url.scheme != "https") return false;
  return url.host == "localhost" || url.host == "127.0.0.1" || url.host == "[::1]";
}

struct Fetched {
  long status = 0;
  std::string body;
};

struct BodySink {
  std::string body;
  bool capped = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* closure) {
  auto* sink = static_cast<BodySink*>(closure);
  std::size_t bytes = size * count;
  std::size_t room = kUiSnapshotReadLimit - sink->body.size();
  if (bytes >= room) {
    sink->body.append(data, room);
    sink->capped = true;
    return 0;  // ends the transfer: the previews never need more
  }
  sink->body.append(data, bytes);
  return bytes;
}

std::string curl_error_text(CURLcode code, const char* buffer) {
  return buffer[0] ? std::string(buffer) : std::string(curl_easy_strerror(code));
}

// GETs the page, following redirects only while they stay on a loopback host.
Result<Fetched> fetch_loopback_page(std::string url, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return fail(ui_snapshot_client_error("libcurl could not create a handle"));
  for (int hop = 0;; ++hop) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(ui_snapshot_fetch_error("operation timed out"));
    curl_easy_reset(easy.get());
    BodySink sink;
    char error[CURL_ERROR_SIZE] = {0};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_PROXY, "");  // a local page never goes through a proxy
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.capped)) {
      if (status == 0) return fail(ui_snapshot_fetch_error(curl_error_text(code, error)));
      return fail(ui_snapshot_read_error(curl_error_text(code, error)));
    }
    char* location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    if (status >= 300 && status < 400 && location && hop < kMaxRedirects) {
      auto next = parse_web_url(location);
      if (next && is_loopback_http_url(*next)) {
        url = location;
        continue;
      }
    }
    return Fetched{status, std::move(sink.body)};
  }
}

json::Value preview_fields(json::Value result, std::string_view html, std::size_t max_chars) {
  HtmlText preview = extract_html_text(html, max_chars);
  result["title"] = preview.title ? json::Value(*preview.title) : json::Value(nullptr);
  result["textPreview"] = std::move(preview.text);
  result["htmlPreview"] = std::move(preview.html_excerpt);
  result["evidenceKind"] = "source_text";
  result["visuallyInspected"] = false;
  return result;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The lower-cased scheme a URL text starts with, if it starts with one.
std::optional<std::string> leading_scheme(std::string_view text) {
  text = trim_unicode_whitespace(text);
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(text[0])) return std::nullopt;
  for (char c : text.substr(0, colon)) {
    if (!is_ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return ascii_lowercase(text.substr(0, colon));
}

ToolResult snapshot_url(const std::string& text, std::size_t max_chars, std::chrono::milliseconds timeout) {
  // Any other scheme (file:, data:, …) is a well-formed URL this tool does not fetch.
  if (auto scheme = leading_scheme(text); scheme && *scheme != "http" && *scheme != "https") {
    return fail(kLocalhostOnly);
  }
  auto url = parse_web_url(text);
  if (!url) return fail("ui_snapshot url is invalid: invalid URL");
  if (!is_loopback_http_url(*url)) return fail(kLocalhostOnly);
  std::string normalised = url->serialize();
  auto fetched = fetch_loopback_page(normalised, timeout);
  MIREL_TRY(fetched);
  json::Value result = preview_fields(json::Value{{"url", normalised}, {"status", fetched->status}},
                                      utf8_lossy(fetched->body), max_chars);
  return WorkspaceToolOutput{std::move(result), prefixed("ui_snapshot fetched " + text + " with status " +
                                                         std::to_string(fetched->status))};
}

// The file's text as `read_text_file_decoded` gives it; a file over the read limit is decoded
// leniently from its first 2 MiB.
Result<std::string> read_snapshot_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("Unable to read file: " + platform::last_system_error_text());
  auto bytes = read_file_prefix(fd, kUiSnapshotReadLimit + 1);
  ::close(fd);
  if (!bytes.ok()) return fail("Unable to read file: " + bytes.error().message);
  if (bytes->size() > kUiSnapshotReadLimit) {
    bytes->resize(kUiSnapshotReadLimit);
    auto decoded = decode_large_text_file(*bytes);
    MIREL_TRY(decoded);
    return std::move(decoded->text);
  }
  auto decoded = decode_text_file(*bytes);
  MIREL_TRY(decoded);
  return std::move(decoded->text);
}

ToolResult snapshot_path(const WorkspaceToolContext& context, const std::string& text, std::size_t max_chars) {
  auto target = resolve_tool_read_path(context, text, "read");
  MIREL_TRY(target);
  struct stat info {};
  if (::lstat(target->path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail("ui_snapshot path target is not a file");
  }
  MIREL_TRY(check_tool_path_rules(context, target->path, target->external));
  std::string display = resolve_tool_path(context, target->path, target->external);
  auto image = read_image_attachment(context.model_accepts_images, context.english_ui, target->path);
  MIREL_TRY(image);
  if (auto* attachment = std::get_if<AiImageAttachment>(&*image)) {
    json::Value result{{"path", display},
                       {"kind", "image"},
                       {"mimeType", attachment->mime_type},
                       {kImageAttachmentKey, {{"mimeType", attachment->mime_type}, {"dataUrl", attachment->data_url}}}};
    return WorkspaceToolOutput{std::move(result), prefixed("read image " + display)};
  }
  auto html = read_snapshot_file(target->path);
  MIREL_TRY(html);
  json::Value result = preview_fields(json::Value{{"path", display}}, *html, max_chars);
  return WorkspaceToolOutput{std::move(result), prefixed("ui_snapshot read HTML file")};
}

}  // namespace

ToolResult run_ui_snapshot_tool(const WorkspaceToolContext& context, const json::Value& arguments,
                                std::chrono::milliseconds fetch_timeout) {
  MIREL_TRY(require_argument_object(arguments));
  auto max_chars = positive_integer_argument(arguments, "maxChars", kDefaultMaxChars, kMaxChars);
  MIREL_TRY(max_chars);
  auto url = optional_string_argument(arguments, "url");
  MIREL_TRY(url);
  if (*url) return snapshot_url(**url, *max_chars, fetch_timeout);
  auto path = optional_string_argument(arguments, "path");
  MIREL_TRY(path);
  if (*path) return snapshot_path(context, **path, *max_chars);
  return fail("ui_snapshot requires url or path");
}

}  // namespace mirel::agent::tools
