#include "lsp/lsp_framing.h"

#include "core/json/reader.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "base/ascii.h"
#include "base/utf.h"
#include "platform/system_error.h"

namespace mirel::lsp {
namespace {

std::optional<std::size_t> parse_length(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<bool> BufferedReader::fill() {
  while (true) {
    ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(platform::last_system_error_text());
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
    return got > 0;
  }
}

Result<std::size_t> BufferedReader::read_line(std::string& out, std::size_t limit) {
  std::size_t taken = 0;
  while (taken < limit) {
    if (begin_ == end_) {
      auto more = fill();
      MIREL_TRY(more);
      if (!*more) break;
    }
    std::size_t available = std::min(end_ - begin_, limit - taken);
    const char* start = buffer_.data() + begin_;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', available));
    std::size_t count = newline ? static_cast<std::size_t>(newline - start) + 1 : available;
    out.append(start, count);
    begin_ += count;
    taken += count;
    if (newline) break;
  }
  return taken;
}

Status BufferedReader::read_exact(std::string& out, std::size_t count) {
  while (count > 0) {
    if (begin_ == end_) {
      auto more = fill();
      MIREL_TRY(more);
      if (!*more) return fail("failed to fill whole buffer");
    }
    std::size_t take = std::min(end_ - begin_, count);
    out.append(buffer_.data() + begin_, take);
    begin_ += take;
    count -= take;
  }
  return {};
}

Result<mirel::json::Value> read_lsp_message(BufferedReader& reader) {
  std::size_t header_bytes = 0;
  std::optional<std::size_t> length;
  while (true) {
    std::string line;
    // Reading stops where the header budget ends, so a huge header line is never held.
    auto got = reader.read_line(line, kMaxHeaderBytes + 1 - header_bytes);
    MIREL_TRY(got);
    header_bytes += *got;
    if (*got == 0 || header_bytes > kMaxHeaderBytes) return fail("Invalid LSP frame");
    if (line == "\n" || line == "\r\n") break;
    size_t colon = line.find(':');
    if (colon == 14 && equals_ignore_ascii_case(std::string_view(line).substr(0, 14), "content-length")) {
      length = parse_length(trim_unicode_whitespace(std::string_view(line).substr(colon + 1)));
    }
  }
  if (!length || *length > kMaxBodyBytes) return fail("Invalid LSP length");
  std::string body;
  MIREL_TRY(reader.read_exact(body, *length));
  // Our reader bounds the nesting depth: the body goes on to walks that recurse.
  auto value = json::parse(body);
  if (!value) return fail("Invalid JSON in LSP message body");
  return std::move(*value);
}

}  // namespace mirel::lsp
