#include "core/web_url/web_url.h"

#include <unicode/uidna.h>

#include <array>
#include <cstddef>
#include <vector>

#include "base/ascii.h"
#include "base/utf.h"

namespace mirel {
namespace web_url {
namespace {

// ---- Characters and percent-encode sets -------------------------------------------------------

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return is_digit(c) ? c - '0' : (ascii_lower(c) - 'a' + 10); }

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control: return false;
    case EncodeSet::fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query: return in_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path: return in_set(c, EncodeSet::query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

// The input is valid UTF-8 (made so before parsing), so encoding byte by byte encodes each code
// point's UTF-8 bytes, as the standard asks.
void percent_encode(std::string_view bytes, EncodeSet set, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_forbidden_host_char(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_char(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// ---- Hosts ---------------------------------------------------------------------------------------

// An IPv4 number: decimal, "0x" hexadecimal or "0" octal; saturates far above the 32-bit range.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = -1;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    if (radix == 10 && is_digit(c)) digit = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    if (digit < 0) return std::nullopt;
    value = value > (std::uint64_t{1} << 40) ? value : value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool ends_in_a_number(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  std::optional<int> compress;
  std::size_t at = 0;
  auto c = [&](std::size_t i) -> char { return i < input.size() ? input[i] : '\0'; };
  const auto end = input.size();
  if (c(at) == ':') {
    if (c(at + 1) != ':') return std::nullopt;
    at += 2;
    compress = ++piece;
  }
  while (at < end) {
    if (piece == 8) return std::nullopt;
    if (c(at) == ':') {
      if (compress) return std::nullopt;
      ++at;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at < end && is_hex(c(at))) {
      value = value * 16 + static_cast<unsigned>(hex_value(c(at)));
      ++at;
      ++length;
    }
    if (at < end && c(at) == '.') {
      if (length == 0) return std::nullopt;
      at -= static_cast<std::size_t>(length);
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at < end) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c(at) == '.' && numbers_seen < 4) ++at;
          else return std::nullopt;
        }
        if (at >= end || !is_digit(c(at))) return std::nullopt;
        while (at < end && is_digit(c(at))) {
          const unsigned number = static_cast<unsigned>(c(at) - '0');
          if (!ipv4_piece) ipv4_piece = number;
          else if (*ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return std::nullopt;
          ++at;
        }
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at < end && c(at) == ':') {
      ++at;
      if (at >= end) return std::nullopt;
    } else if (at < end) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)], address[static_cast<std::size_t>(*compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int best_start = -1;
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (best_start == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned value = address[static_cast<std::size_t>(i)];
    std::string digits;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (value >> shift) & 15;
      if (!digits.empty() || nibble != 0 || shift == 0) digits += kHex[nibble];
    }
    out += digits;
    if (i != 7) out += ':';
  }
  return out + "]";
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (c != '%' && is_forbidden_host_char(c)) return std::nullopt;
  }
  std::string out;
  percent_encode(input, EncodeSet::c0_control, out);
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool not_special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (not_special) return parse_opaque_host(input);
  const std::string domain = utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (char c : *ascii) {
    if (is_forbidden_domain_char(c)) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- The parser ----------------------------------------------------------------------------------

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(text[0]) && text[1] == ':';
}

bool is_single_dot(std::string_view segment) { return segment == "." || ascii_lowercase(segment) == "%2e"; }

bool is_double_dot(std::string_view segment) {
  const std::string lowered = ascii_lowercase(segment);
  return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

enum class State {
  scheme_start, scheme, special_authority_slashes, special_authority_ignore_slashes, path_or_authority,
  authority, host, port, file, file_slash, file_host, path_start, path, opaque_path, query, fragment,
};

// Leading and trailing C0 controls and spaces stripped, every tab and line break removed, and
// invalid UTF-8 replaced (the standard reads scalar values).
std::string cleaned_input(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return utf8_lossy(out);
}

class Parser {
 public:
  explicit Parser(std::string input) : input_(std::move(input)) {}

  std::optional<Url> run() {
    State state = State::scheme_start;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    std::vector<std::string> segments;
    // One step past the end: the end of input is read as a code point of its own.
    for (pointer_ = 0; pointer_ <= static_cast<std::ptrdiff_t>(input_.size()); ++pointer_) {
      const bool eof = pointer_ == static_cast<std::ptrdiff_t>(input_.size());
      const char c = eof ? '\0' : input_[static_cast<std::size_t>(pointer_)];
      const bool special = is_special_scheme(url_.scheme);
      // Where the authority, the host and the port end.
      const bool ends_authority = eof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
      switch (state) {
        case State::scheme_start:
          if (!eof && is_alpha(c)) {
            buffer += ascii_lower(c);
            state = State::scheme;
          } else {
            return std::nullopt;  // a relative reference: there is no base URL
          }
          break;
        case State::scheme:
          if (!eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
            buffer += ascii_lower(c);
          } else if (!eof && c == ':') {
            url_.scheme = std::move(buffer);
            buffer.clear();
            if (url_.scheme == "file") {
              state = State::file;
            } else if (is_special_scheme(url_.scheme)) {
              state = State::special_authority_slashes;
            } else if (remaining_starts_with('/')) {
              state = State::path_or_authority;
              ++pointer_;
            } else {
              url_.opaque_path = true;
              state = State::opaque_path;
            }
          } else {
            return std::nullopt;
          }
          break;
        case State::special_authority_slashes:
          state = State::special_authority_ignore_slashes;
          if (c == '/' && remaining_starts_with('/')) ++pointer_;
          else --pointer_;
          break;
        case State::special_authority_ignore_slashes:
          if (eof || (c != '/' && c != '\\')) {
            state = State::authority;
            --pointer_;
          }
          break;
        case State::path_or_authority:
          if (!eof && c == '/') {
            state = State::authority;
          } else {
            state = State::path;
            --pointer_;
          }
          break;
        case State::authority:
          if (!eof && c == '@') {
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char b : buffer) {
              if (b == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              percent_encode(std::string_view(&b, 1), EncodeSet::userinfo,
                             password_token_seen ? url_.password : url_.username);
            }
            buffer.clear();
          } else if (ends_authority) {
            if (at_sign_seen && buffer.empty()) return std::nullopt;
            pointer_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::host;
          } else {
            buffer += c;
          }
          break;
        case State::host:
          if (!eof && c == ':' && !inside_brackets) {
            if (buffer.empty()) return std::nullopt;
            auto host = parse_host(buffer, !special);
            if (!host) return std::nullopt;
            url_.host = std::move(*host);
            buffer.clear();
            state = State::port;
          } else if (ends_authority) {
            --pointer_;
            if (special && buffer.empty()) return std::nullopt;
            auto host = parse_host(buffer, !special);
            if (!host) return std::nullopt;
            url_.host = std::move(*host);
            buffer.clear();
            state = State::path_start;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer += c;
          }
          break;
        case State::port:
          if (!eof && is_digit(c)) {
            buffer += c;
          } else if (ends_authority) {
            if (!buffer.empty()) {
              std::uint32_t port = 0;
              for (char d : buffer) {
                port = port * 10 + static_cast<std::uint32_t>(d - '0');
                if (port > 65535) return std::nullopt;
              }
              if (default_port_of(url_.scheme) == port) url_.port.reset();
              else url_.port = static_cast<std::uint16_t>(port);
              buffer.clear();
            }
            state = State::path_start;
            --pointer_;
          } else {
            return std::nullopt;
          }
          break;
        case State::file:
        case State::file_slash:
          // "file:" then up to two slashes (either kind) before the host; without them, a path.
          if (state == State::file) url_.host = "";
          if (!eof && (c == '/' || c == '\\')) {
            state = state == State::file ? State::file_slash : State::file_host;
          } else {
            state = State::path;
            --pointer_;
          }
          break;
        case State::file_host:
          if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --pointer_;
            if (is_windows_drive_letter(buffer)) {
              state = State::path;  // the buffer goes on into the path
            } else if (buffer.empty()) {
              url_.host = "";
              state = State::path_start;
            } else {
              auto host = parse_host(buffer, false);
              if (!host) return std::nullopt;
              url_.host = *host == "localhost" ? std::string() : std::move(*host);
              buffer.clear();
              state = State::path_start;
            }
          } else {
            buffer += c;
          }
          break;
        case State::path_start:
          if (special) {
            state = State::path;
            if (eof || (c != '/' && c != '\\')) --pointer_;
          } else if (!eof && c == '?') {
            url_.query = "";
            state = State::query;
          } else if (!eof && c == '#') {
            url_.fragment = "";
            state = State::fragment;
          } else if (!eof) {
            state = State::path;
            if (c != '/') --pointer_;
          }
          break;
        case State::path:
          if (eof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
            const bool slash = !eof && (c == '/' || (special && c == '\\'));
            if (is_double_dot(buffer)) {
              shorten_path(segments);
              if (!slash) segments.emplace_back();
            } else if (is_single_dot(buffer) && !slash) {
              segments.emplace_back();
            } else if (!is_single_dot(buffer)) {
              if (url_.scheme == "file" && segments.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
              segments.push_back(buffer);
            }
            buffer.clear();
            if (!eof && c == '?') {
              url_.query = "";
              state = State::query;
            } else if (!eof && c == '#') {
              url_.fragment = "";
              state = State::fragment;
            }
          } else {
            percent_encode(std::string_view(&c, 1), EncodeSet::path, buffer);
          }
          break;
        case State::opaque_path:
          if (!eof && c == '?') {
            url_.query = "";
            state = State::query;
          } else if (!eof && c == '#') {
            url_.fragment = "";
            state = State::fragment;
          } else if (!eof) {
            percent_encode(std::string_view(&c, 1), EncodeSet::c0_control, url_.path);
          }
          break;
        case State::query:
          if (eof || c == '#') {
            percent_encode(buffer, special ? EncodeSet::special_query : EncodeSet::query, *url_.query);
            buffer.clear();
            if (!eof) {
              url_.fragment = "";
              state = State::fragment;
            }
          } else {
            buffer += c;
          }
          break;
        case State::fragment:
          if (!eof) percent_encode(std::string_view(&c, 1), EncodeSet::fragment, *url_.fragment);
          break;
      }
    }
    if (!url_.opaque_path) {
      for (const std::string& segment : segments) url_.path += "/" + segment;
    }
    return std::move(url_);
  }

 private:
  bool remaining_starts_with(char c) const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() && input_[next] == c;
  }

  void shorten_path(std::vector<std::string>& segments) const {
    if (url_.scheme == "file" && segments.size() == 1 && is_normalized_windows_drive_letter(segments[0])) return;
    if (!segments.empty()) segments.pop_back();
  }

  std::string input_;
  std::ptrdiff_t pointer_ = 0;
  Url url_;
};

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // Plain ASCII without a Punycode label needs no UTS #46 processing: lower case it is.
  bool plain = true;
  for (char c : domain) plain = plain && static_cast<unsigned char>(c) < 0x80;
  if (plain) {
    const std::string lowered = ascii_lowercase(domain);
    bool punycode = lowered.rfind("xn--", 0) == 0 || lowered.find(".xn--") != std::string::npos;
    if (!punycode) {
      if (lowered.empty()) return std::nullopt;
      return lowered;
    }
  }
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                    &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  if (idna == nullptr) return std::nullopt;
  std::string ascii(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                ascii.data(), static_cast<int32_t>(ascii.size()), &info, &status);
  // CheckHyphens and VerifyDnsLength are off for web addresses: those findings do not count.
  constexpr uint32_t kNotChecked = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                   UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                   UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~kNotChecked) != 0 || length <= 0) return std::nullopt;
  ascii.resize(static_cast<std::size_t>(length));
  return ascii;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    out += "/.";  // keeps a path that starts with an empty segment from reading as a host
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse(std::string_view input) { return Parser(cleaned_input(input)).run(); }

}  // namespace web_url

std::optional<std::uint16_t> default_port_of(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<std::uint16_t> WebUrl::port_or_default() const { return port ? port : default_port_of(scheme); }

std::string WebUrl::serialize() const {
  web_url::Url url{scheme, username, password, host, port, path, false, query, fragment};
  return url.href();
}

std::optional<WebUrl> parse_web_url(std::string_view text) {
  auto url = web_url::parse(text);
  if (!url || !url->host || url->host->empty() || url->opaque_path) return std::nullopt;
  WebUrl out{url->scheme, url->username, url->password, *url->host, url->port,
             url->path.empty() ? std::string("/") : url->path, url->query, url->fragment};
  return out;
}

std::optional<std::string> plain_web_url_text(std::string_view text) {
  auto url = parse_web_url(trim_unicode_whitespace(text));
  if (!url || !url->username.empty() || !url->password.empty() || url->query || url->fragment) return std::nullopt;
  return std::string(without_trailing_slashes(url->serialize()));
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace mirel
