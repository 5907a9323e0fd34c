#include "core/diagnostic_log/record.h"

#include <array>
#include <chrono>
#include <functional>
#include <limits>

#include "base/clock.h"
#include "base/utf.h"
#include "core/diagnostic_log/redaction.h"

namespace mirel {
namespace {

constexpr std::string_view kSessionKey = "session=";
constexpr std::string_view kSessionPrefix = "session-";
constexpr std::array<std::string_view, 4> kPreviewMarkers = {
    "requestPreview=", "responsePreview=", "assistantPreview=", "payloadPreview="};

bool is_session_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// One step over UTF-8: a valid sequence, or the maximal invalid subpart (the
// longest prefix of a sequence that could have been valid, at least one byte).
struct Utf8Step {
  std::size_t length;
  bool valid;
};

Utf8Step utf8_step(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead == 0xE0) length = 3, low = 0xA0;
  else if (lead == 0xED) length = 3, high = 0x9F;
  else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
  else if (lead == 0xF0) length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
  else if (lead == 0xF4) length = 4, high = 0x8F;
  else return {1, false};
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size()) return {i, false};
    const unsigned char c = byte(pos + i);
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return {i, false};
  }
  return {length, true};
}

}  // namespace

namespace diagnostic_text {

std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& out) {
  const Utf8Step step = utf8_step(text, pos);
  const std::size_t length = step.length;
  if (!step.valid) {
    out = 0xFFFD;
    return length;
  }
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i])); };
  switch (length) {
    case 1: out = byte(0); break;
    case 2: out = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F); break;
    case 3: out = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F); break;
    default:
      out = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
  return length;
}

void for_each_word(std::string_view text, const std::function<bool(std::string_view)>& visit) {
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = static_cast<unsigned char>(text[pos]);
    const std::size_t length = c < 0x80 ? 1 : decode_utf8(text, pos, c);
    if (is_white_space(c)) {
      if (start != std::string_view::npos && !visit(text.substr(start, pos - start))) return;
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += length;
  }
  if (start != std::string_view::npos) visit(text.substr(start));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  for_each_word(text, [&](std::string_view piece) {
    pieces.push_back(piece);
    return true;
  });
  return pieces;
}

}  // namespace diagnostic_text

std::string_view normalize_diagnostic_level(std::string_view level) {
  if (level == "ERROR") return "ERROR";
  if (level == "WARN") return "WARN";
  if (level == "DEBUG") return "DEBUG";
  return "INFO";
}

bool is_diagnostic_session_id(std::string_view id) {
  if (id.size() < 9 || id.size() > 128 || !id.starts_with(kSessionPrefix)) return false;
  for (char c : id) {
    if (!is_session_char(c)) return false;
  }
  return true;
}

std::optional<std::string> extract_diagnostic_session_id(std::string_view text) {
  // One search for "session="; the first place where it starts a word is the
  // first "session=" word. Only the text before the first preview marker
  // counts, and a marker can cut the id short: markers are looked for only
  // up to the end of the id.
  for (std::size_t at = text.find(kSessionKey); at != std::string_view::npos; at = text.find(kSessionKey, at + 1)) {
    if (at > 0) {
      std::size_t start = at - 1;
      while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
      char32_t before = 0;
      std::size_t length = diagnostic_text::decode_utf8(text, start, before);
      // Inside a word (a stray byte before it belongs to that word as well).
      if (start + length != at || !is_white_space(before)) continue;
    }
    std::size_t id_end = at + kSessionKey.size();
    while (id_end < text.size() && is_session_char(text[id_end])) ++id_end;
    std::string_view before_id_end = text.substr(0, id_end + 1);
    std::size_t region_end = text.size();
    for (std::string_view marker : kPreviewMarkers) {
      region_end = std::min(region_end, before_id_end.find(marker));
    }
    // A marker before the word's "session=" ends leaves no such word before it.
    if (region_end < at + kSessionKey.size()) return std::nullopt;
    std::string_view id = text.substr(at + kSessionKey.size(), std::min(id_end, region_end) - at - kSessionKey.size());
    if (is_diagnostic_session_id(id)) return std::string(id);
    return std::nullopt;  // only the first "session=" word counts
  }
  return std::nullopt;
}

// Not through the shared clock object: log calls and the detached writer may
// run while static objects are destroyed at exit.
std::uint64_t diagnostic_now_ms() { return wall_ms_of(std::chrono::system_clock::now()); }

DiagnosticRecord build_diagnostic_record(std::string_view level, std::string_view message) {
  DiagnosticRecord record;
  // Stored lines are UTF-8 text; bytes that are not become U+FFFD here.
  std::string text = utf8_lossy(message);
  record.session_id = extract_diagnostic_session_id(text);
  record.message = redact_diagnostic_message(std::move(text));
  bool cut = record.message.size() > kDiagnosticMessageLimit;
  if (cut) {
    std::size_t end = kDiagnosticMessageLimit;
    while (end > 0 && (static_cast<unsigned char>(record.message[end]) & 0xC0) == 0x80) --end;
    record.message.resize(end);
  }
  for (char& c : record.message) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (cut) {
    record.message += " [diagnostic message truncated; originalBytes=" + std::to_string(message.size()) + "]";
  }
  record.level = normalize_diagnostic_level(level);
  record.time_ms = diagnostic_now_ms();
  return record;
}

}  // namespace mirel
