#pragma once
// One diagnostic record: what a log call becomes on the calling thread before
// it is queued for the writer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

struct DiagnosticRecord {
  std::string message;                    // redacted, cut and kept on one line
  std::optional<std::string> session_id;  // the AI session the message names
  std::string_view level;                 // "DEBUG", "INFO", "WARN" or "ERROR"
  std::uint64_t time_ms = 0;              // milliseconds since the Unix epoch (UTC)
};

// Messages are cut to this many bytes (on a UTF-8 boundary) before the suffix.
inline constexpr std::size_t kDiagnosticMessageLimit = 65536;

// "ERROR", "WARN" and "DEBUG" are kept (exact case); everything else is "INFO".
std::string_view normalize_diagnostic_level(std::string_view level);

// 9 to 128 characters, "session-" first, only ASCII letters, digits, '-' and '_'.
bool is_diagnostic_session_id(std::string_view id);

// The id of the first "session=" word before any preview marker, when valid.
std::optional<std::string> extract_diagnostic_session_id(std::string_view text);

// Session id, redaction, cut, one line, level and the current time.
DiagnosticRecord build_diagnostic_record(std::string_view level, std::string_view message);

// Milliseconds since the Unix epoch from the system clock; 0 before the epoch.
std::uint64_t diagnostic_now_ms();

// Text helpers shared by the log modules.
namespace diagnostic_text {

// Splits at runs of Unicode white space; no empty pieces. `visit` returns
// false to stop early.
std::vector<std::string_view> split_white_space(std::string_view text);
void for_each_word(std::string_view text, const std::function<bool(std::string_view)>& visit);

// Decodes the code point at `pos` (U+FFFD for an invalid sequence); returns
// the bytes it took.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& out);

}  // namespace diagnostic_text

}  // namespace mirel
