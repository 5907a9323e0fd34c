#include "agent/completion/tool_markup_guard.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "base/utf.h"

namespace mirel::agent {
namespace {

constexpr std::size_t kHoldLimit = 512;
constexpr std::size_t kHeldCharacters = 96;
constexpr std::size_t kJsonDecisionBytes = 240;

// "<||dsml||" and the same with each bar the fullwidth vertical line U+FF5C.
constexpr std::array<std::string_view, 2> kDsmlPrefixes = {"<||dsml||", "<\xEF\xBD\x9C\xEF\xBD\x9C" "dsml\xEF\xBD\x9C\xEF\xBD\x9C"};
constexpr std::array<std::string_view, 3> kDsmlKeywords = {"calls", "tool_calls", "invoke"};

// The gate compares the first four exactly and the last two lower-cased; the
// hold-back finds all six in a lower-cased copy.
constexpr std::array<std::string_view, 6> kProtocolMarkers = {
    "```mirel_ai_tool",
    "```mirel_ai_subagents",
    "[mirel_ai tool usage facts for this assistant message]",
    "[mirel_ai workspace tool results for this assistant message]",
    "<mirel_ai_tool>",
    "<mirel_ai_subagents>",
};

std::string ascii_lower(std::string_view text) { return ascii_lowercase(text); }

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The byte offset where the last `count` scalar values of `text` begin.
std::size_t last_scalars_start(std::string_view text, std::size_t count) {
  std::size_t i = text.size();
  while (i > 0 && count > 0) {
    --i;
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) --count;
  }
  return i;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_proper_beginning(std::string_view text, std::string_view of) {
  return text.size() < of.size() && of.substr(0, text.size()) == text;
}

std::size_t indentation(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i;
}

// Unicode White_Space at the front of `text`: 1 = yes, 0 = no, -1 = cut off.
int starts_with_white_space(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80) return (byte == ' ' || (byte >= 0x09 && byte <= 0x0D)) ? 1 : 0;
  const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
  if (text.size() < length) return -1;
  std::u16string unit = utf8_to_utf16(text.substr(0, length));
  if (unit.size() != 1) return 0;
  const char16_t c = unit[0];
  return (c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
          c == 0x202F || c == 0x205F || c == 0x3000)
             ? 1
             : 0;
}

// Markup, possible markup (a beginning of it), or plain text, for the text after the indentation.
enum class Markup { no, maybe, yes };

Markup dsml_markup(std::string_view lowered, bool complete) {
  bool maybe = false;
  for (std::string_view prefix : kDsmlPrefixes) {
    if (is_proper_beginning(lowered, prefix)) {
      maybe = true;
      continue;
    }
    if (!starts_with(lowered, prefix)) continue;
    std::string_view rest = lowered.substr(prefix.size());
    while (!rest.empty()) {
      int space = starts_with_white_space(rest);
      if (space != 1) break;
      const auto byte = static_cast<unsigned char>(rest[0]);
      rest.remove_prefix(byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2);
    }
    for (std::string_view keyword : kDsmlKeywords) {
      if (rest.empty() || is_proper_beginning(rest, keyword)) {
        maybe = true;
        continue;
      }
      if (!starts_with(rest, keyword)) continue;
      std::string_view after = rest.substr(keyword.size());
      if (after.empty()) {
        if (complete) return Markup::yes;
        maybe = true;
        continue;
      }
      if (after[0] == '>') return Markup::yes;
      int space = starts_with_white_space(after);
      if (space == 1) return Markup::yes;
      if (space == -1) maybe = true;
    }
  }
  return maybe ? Markup::maybe : Markup::no;
}

}  // namespace

ToolMarkupLineScanner::LineVerdict ToolMarkupLineScanner::judge_line(bool complete) {
  std::string_view line = line_;
  const std::size_t indent = indentation(line);
  std::string_view text = line.substr(indent);
  if (complete && !text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (fence_char_ == 0) {
    if (indent >= 4 || (!text.empty() && (text[0] == '\\' || text[0] == '>'))) return LineVerdict::release;
    if (!text.empty() && (text[0] == '`' || text[0] == '~')) {
      const char mark = text[0];
      const std::size_t run = std::find_if(text.begin(), text.end(), [mark](char c) { return c != mark; }) - text.begin();
      if (!complete && line.size() < kHoldLimit && run == text.size()) return LineVerdict::hold;
      if (run >= 3) {
        fence_char_ = mark;
        fence_length_ = run;
      }
      return LineVerdict::release;
    }
    Markup markup = dsml_markup(ascii_lower(text), complete);
    if (markup == Markup::yes) return LineVerdict::markup;
    if (markup == Markup::maybe && !complete && line.size() < kHoldLimit) return LineVerdict::hold;
    return LineVerdict::release;
  }
  // Inside a fence: only the closing line matters; nothing in here is markup.
  const std::size_t run =
      std::find_if(text.begin(), text.end(), [this](char c) { return c != fence_char_; }) - text.begin();
  const bool rest_blank = std::all_of(text.begin() + static_cast<std::ptrdiff_t>(run), text.end(),
                                      [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
  if (complete) {
    if (indent < 4 && run >= fence_length_ && rest_blank) fence_char_ = 0, fence_length_ = 0;
    return LineVerdict::release;
  }
  if (line.size() < kHoldLimit && rest_blank) return LineVerdict::hold;
  return LineVerdict::release;
}

void ToolMarkupLineScanner::decide(bool complete, std::string& out) {
  switch (judge_line(complete)) {
    case LineVerdict::hold: return;
    case LineVerdict::markup:
      stopped_ = true;
      line_.clear();
      return;
    case LineVerdict::release:
      out += line_;
      line_.clear();
      pass_through_ = !complete;
      return;
  }
}

std::string ToolMarkupLineScanner::strip(std::string_view text) {
  if (disabled_) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size() && !stopped_) {
    if (pass_through_) {
      // Released lines go out whole up to their end.
      std::size_t end = text.find('\n', i);
      if (end == std::string_view::npos) {
        out.append(text.substr(i));
        break;
      }
      out.append(text.substr(i, end + 1 - i));
      pass_through_ = false;
      i = end + 1;
      continue;
    }
    const char c = text[i++];
    line_ += c;
    decide(c == '\n', out);
  }
  return out;
}

std::string ToolMarkupLineScanner::finish() {
  std::string out;
  if (disabled_ || stopped_ || line_.empty()) return out;
  decide(true, out);
  return out;
}

bool text_has_tool_call_markup(std::string_view text) {
  ToolMarkupLineScanner scanner;
  scanner.strip(text);
  scanner.finish();
  return scanner.stopped();
}

void AnswerProtocolGate::gate(std::string_view text, const Emit& emit) {
  if (state_ == State::suppressed) return;
  if (state_ == State::passing) {
    release_held(text, emit);
    return;
  }
  fragments_.emplace_back(text);
  joined_.append(text);
  while (leading_ws_ < joined_.size() && is_ascii_space(joined_[leading_ws_])) ++leading_ws_;
  std::string_view t = std::string_view(joined_).substr(leading_ws_);
  if (t.empty()) return;
  for (std::size_t i = 0; i < 4; ++i) {
    if (is_proper_beginning(t, kProtocolMarkers[i])) return;
  }
  auto suppress = [this] {
    state_ = State::suppressed;
    fragments_.clear();
    joined_.clear();
  };
  for (std::size_t i = 0; i < 4; ++i) {
    if (starts_with(t, kProtocolMarkers[i])) return suppress();
  }
  const std::string lowered_head = ascii_lower(t.substr(0, kProtocolMarkers[5].size()));
  if (starts_with(lowered_head, kProtocolMarkers[4]) || starts_with(lowered_head, kProtocolMarkers[5])) return suppress();
  if (!starts_with(t, "```") && t[0] == '{') {
    auto has = [t](std::string_view word) { return t.find(word) != std::string_view::npos; };
    if ((has("\"calls\"") && has("\"name\"")) || (has("\"tasks\"") && has("\"prompt\""))) return suppress();
    if (t.size() < kJsonDecisionBytes) return;
  }
  state_ = State::passing;
  std::vector<std::string> fragments = std::move(fragments_);
  fragments_.clear();
  joined_.clear();
  for (const auto& fragment : fragments) {
    if (state_ != State::passing) break;
    release_held(fragment, emit);
  }
}

void AnswerProtocolGate::release_held(std::string_view text, const Emit& emit) {
  if (state_ == State::suppressed) return;
  held_.append(text);
  const std::string lowered = ascii_lower(held_);
  std::size_t earliest = std::string::npos;
  for (std::string_view marker : kProtocolMarkers) earliest = std::min(earliest, lowered.find(marker));
  if (earliest != std::string::npos) {
    if (earliest > 0) emit(std::string_view(held_).substr(0, earliest));
    held_.clear();
    state_ = State::suppressed;
    return;
  }
  const std::size_t characters = count_scalars(held_);
  if (characters <= kHeldCharacters) return;
  const std::size_t keep_from = last_scalars_start(held_, kHeldCharacters);
  emit(std::string_view(held_).substr(0, keep_from));
  held_.erase(0, keep_from);
}

void AnswerProtocolGate::finish(const Emit& emit) {
  if (state_ == State::passing && !held_.empty()) {
    emit(held_);
    held_.clear();
  }
}

TextToolProtocolFilter::Passed TextToolProtocolFilter::filter(std::string_view text) {
  if (!detector_) return {text, false};
  if (detected_) return {{}, true};
  const std::size_t piece_start = accumulated_.size();
  accumulated_.append(text);
  std::optional<std::size_t> at = detector_(accumulated_);
  if (!at) return {text, false};
  detected_ = true;
  const std::size_t cut = std::min(*at, accumulated_.size());
  accumulated_.resize(cut);
  return {cut > piece_start ? text.substr(0, cut - piece_start) : std::string_view(), true};
}

}  // namespace mirel::agent
