#pragma once
// Web addresses read by the URL Standard (WHATWG), the way browsers and Node's `URL` read them:
// the basic URL parser for absolute URLs (no base), with its percent-encode sets, IPv4 and
// IPv6 host parsing and serialisation, international domain names turned into their ASCII form
// by UTS #46 (ICU), Windows drive letters of file URLs, and the serialiser.
//
// `WebUrl` is the view the configuration and managed-service checks use: an absolute URL that
// has a non-empty host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirel {

namespace web_url {

// One parsed URL; every component is already in its serialised form.
struct Url {
  std::string scheme;                 // lower case, without ":"
  std::string username;               // percent-encoded
  std::string password;               // percent-encoded
  std::optional<std::string> host;    // none: no host; "" the empty host (file URLs); "[…]" for IPv6
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;                   // "/a/b", "" or, for an opaque path, the text after ":"
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The href: the URL Standard's serialisation.
  std::string href() const;
};

// The URL Standard's basic URL parser without a base URL; none where it fails.
std::optional<Url> parse(std::string_view input);

// The URL Standard's domain to ASCII (UTS #46 without the strict options); none where it fails.
std::optional<std::string> domain_to_ascii(std::string_view domain);

bool is_special_scheme(std::string_view scheme);

}  // namespace web_url

struct WebUrl {
  std::string scheme;    // lower case
  std::string username;  // as written (percent-encoded)
  std::string password;
  std::string host;      // lower case, ASCII; an IPv6 address keeps its brackets
  std::optional<std::uint16_t> port;  // absent when not written or the scheme's default
  std::string path;      // "/" at least
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  // The serialised form: scheme://[user[:password]@]host[:port]path[?query][#fragment]
  std::string serialize() const;
  // The port, with the scheme's default filled in when none is written.
  std::optional<std::uint16_t> port_or_default() const;
};

// An absolute URL with a non-empty host and a path that is not opaque; none otherwise.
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
