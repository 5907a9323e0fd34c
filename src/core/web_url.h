#pragma once
// Web addresses parsed the way browsers read them, for the checks that compare or log them.
//
// The parse follows the URL Standard on what those checks look at: leading and trailing C0
// controls and spaces are stripped and tabs and line breaks inside are dropped, the scheme and
// the host are lower-cased, the scheme's default port is dropped, dot segments of the path are
// resolved and an empty path of a URL with a host is "/". A query or fragment is present when
// its "?" or "#" is present, even with nothing after it. Only absolute URLs with "//" after the
// scheme are read; international host names are kept as written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirel {

struct WebUrl {
  std::string scheme;    // lower case
  std::string username;  // as written (percent-encoded)
  std::string password;
  std::string host;      // lower case; an IPv6 address keeps its brackets
  std::optional<std::uint16_t> port;  // absent when not written or the scheme's default
  std::string path;      // "/" at least
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  // The serialised form: scheme://[user[:password]@]host[:port]path[?query][#fragment]
  std::string serialize() const;
  // The port, with the scheme's default filled in when none is written.
  std::optional<std::uint16_t> port_or_default() const;
};

std::optional<WebUrl> parse_web_url(std::string_view text);

// `text` trimmed of white space, parsed, serialised and stripped of every trailing "/", when it
// carries no user name, password, query or fragment (each present even when empty): the form in
// which a configured endpoint is compared with a known one.
std::optional<std::string> plain_web_url_text(std::string_view text);

// `text` without any trailing "/".
std::string_view without_trailing_slashes(std::string_view text);

// 80 for http and ws, 443 for https and wss, 21 for ftp; none for other schemes.
std::optional<std::uint16_t> default_port_of(std::string_view scheme);

}  // namespace mirel
