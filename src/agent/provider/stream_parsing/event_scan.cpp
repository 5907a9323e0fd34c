#include "agent/provider/stream_parsing/event_scan.h"

#include <cstring>
#include <iterator>

#include "base/hex.h"
#include "base/utf.h"

namespace mirel::provider {
namespace {

// Deeper events go to the full parser; provider events nest a handful of levels.
constexpr std::size_t kMaxDepth = 128;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// The four hex digits after "\u" at `at`; -1 when they are not.
long code_unit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  auto bytes = hex_decode(text.substr(at, 4));
  if (!bytes) return -1;
  return (static_cast<long>(static_cast<unsigned char>((*bytes)[0])) << 8) | static_cast<unsigned char>((*bytes)[1]);
}

// How many of the sixteen bytes at `at` come before the first quote,
// backslash, control character or non-ASCII byte (16 when none does).
std::size_t plain_run(const char* at) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Words = std::uint64_t __attribute__((vector_size(16)));
  Bytes bytes;
  std::memcpy(&bytes, at, 16);
  Bytes stop = (bytes == '"') | (bytes == '\\') | (bytes < 0x20) | (bytes >= 0x80);
  Words words = reinterpret_cast<Words>(stop);
  if (words[0] != 0) return static_cast<std::size_t>(__builtin_ctzll(words[0])) / 8;
  if (words[1] != 0) return 8 + static_cast<std::size_t>(__builtin_ctzll(words[1])) / 8;
  return 16;
}

// Decodes the content of a checked string literal (between its quotes).
void decode_string(std::string_view raw, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    char escape = raw[++i];
    switch (escape) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        unsigned long unit = static_cast<unsigned long>(code_unit(raw, i + 1));
        i += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          unsigned long low = static_cast<unsigned long>(code_unit(raw, i + 3));
          i += 6;
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, static_cast<char32_t>(unit));
        break;
      }
      default: out.push_back(escape); break;  // '"', '\\', '/'
    }
  }
}

}  // namespace

std::uint8_t EventScan::key_id(std::string_view key) {
  // The length and the first byte (for four-byte names starting with "t" also
  // the last) leave at most one candidate, compared in full.
  const auto is = [&](std::uint8_t number) {
    std::string_view name = kKeptMemberNames[number];
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] != key[i]) return kNoKey;
    }
    return number;
  };
  constexpr auto n = [](std::string_view name) consteval { return kept_member_number(name); };
  const char first = key.empty() ? '\0' : key.front();
  switch (key.size()) {
    case 4:
      switch (first) {
        case 'c': return is(n("code"));
        case 'i': return is(n("item"));
        case 'p': return is(n("part"));
        case 't': return is(key.back() == 't' ? n("text") : n("type"));
        default: return kNoKey;
      }
    case 5: return first == 'd' ? is(n("delta")) : first == 'e' ? is(n("error")) : kNoKey;
    case 6:
      switch (first) {
        case 'o': return is(n("output"));
        case 'r': return is(key.back() == 'n' ? n("reason") : n("result"));
        case 's': return is(n("status"));
        default: return kNoKey;
      }
    case 7:
      switch (first) {
        case 'c': return is(key[3] == 'i' ? n("choices") : n("content"));
        case 'm': return is(n("message"));
        default: return kNoKey;
      }
    case 8: return first == 'r' ? is(n("response")) : first == 't' ? is(n("thinking")) : kNoKey;
    case 10: return is(n("tool_calls"));
    case 11: return first == 'o' ? is(n("output_text")) : first == 's' ? is(n("stop_reason")) : kNoKey;
    case 13:
      switch (first) {
        case 'c': return is(n("content_block"));
        case 'f': return is(n("finish_reason"));
        case 'o': return is(n("output_format"));
        default: return kNoKey;
      }
    case 17: return first == 'p' ? is(n("partial_image_b64")) : first == 'r' ? is(n("reasoning_content")) : kNoKey;
    case 18: return is(n("incomplete_details"));
    default: return kNoKey;
  }
}

std::uint32_t EventScan::add_node(Kind kind, std::uint8_t key) {
  auto index = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(Node{kind, key, {}, 0, kNone, kNone});
  if (!frames_.empty()) {
    Frame& parent = frames_.back();
    if (parent.last_child == kNone) nodes_[parent.node].first_child = index;
    else nodes_[parent.last_child].next_sibling = index;
    parent.last_child = index;
  }
  return index;
}

bool EventScan::scan_string(std::size_t& at, bool keep, Text& out) {
  const std::string_view text = text_;
  const std::size_t begin = at + 1;
  std::size_t i = begin;
  bool escaped = false;
  while (true) {
    // Plain ASCII runs are the common case: sixteen bytes at a time.
    while (i + 16 <= text.size()) {
      std::size_t stop = plain_run(text.data() + i);
      i += stop;
      if (stop < 16) break;
    }
    while (i < text.size()) {
      auto c = static_cast<unsigned char>(text[i]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++i;
    }
    if (i >= text.size()) return false;
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c >= 0x80) {
      std::size_t length = valid_utf8_sequence_length(text, i);
      if (length == 0) return false;
      i += length;
      continue;
    }
    // An escape.
    escaped = true;
    if (i + 1 >= text.size()) return false;
    char escape = text[i + 1];
    if (escape == 'u') {
      long unit = code_unit(text, i + 2);
      if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
      i += 6;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (i + 1 >= text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
        long low = code_unit(text, i + 2);
        if (low < 0xDC00 || low > 0xDFFF) return false;
        i += 6;
      }
    } else if (std::strchr("\"\\/bfnrt", escape) != nullptr && escape != '\0') {
      i += 2;
    } else {
      return false;
    }
  }
  at = i + 1;
  if (!keep) return true;
  std::string_view raw = text.substr(begin, i - begin);
  if (!escaped) {
    out = Text{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(raw.size()), false};
    return true;
  }
  if (pool_used_ == pool_.size()) pool_.emplace_back();
  decode_string(raw, pool_[pool_used_]);
  out = Text{static_cast<std::uint32_t>(pool_used_), 0, true};
  ++pool_used_;
  return true;
}

bool EventScan::scan_number(std::size_t& at) {
  const std::string_view text = text_;
  std::size_t i = at;
  const auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  if (i < text.size() && text[i] == '-') ++i;
  if (!digit(i)) return false;
  if (text[i] == '0') ++i;
  else
    while (digit(i)) ++i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  at = i;
  return true;
}

bool EventScan::scan(std::string_view text) {
  // Spans are 32-bit; a longer event goes to the full parser.
  if (text.size() >= kNone) return false;
  text_ = text;
  nodes_.clear();
  frames_.clear();
  pool_used_ = 0;
  std::size_t i = 0;
  std::uint8_t key = kNoKey;  // the name of the member about to be read, when kept

  while (true) {
    // ---- a value ----
    i = skip_space(text, i);
    if (i >= text.size()) return false;
    bool keep = frames_.empty() || (frames_.back().node != kNone && (!frames_.back().object || key != kNoKey));
    char c = text[i];
    if (c == '{' || c == '[') {
      if (frames_.size() >= kMaxDepth) return false;
      bool object = c == '{';
      std::uint32_t node = keep ? add_node(object ? Kind::object : Kind::array, key) : kNone;
      frames_.push_back(Frame{node, kNone, 0, object});
      i = skip_space(text, i + 1);
      if (i < text.size() && text[i] == (object ? '}' : ']')) {
        ++i;
        frames_.pop_back();
      } else if (object) {
        // ---- the first key ----
        goto member_key;
      } else {
        continue;
      }
    } else if (c == '"') {
      Text value;
      if (!scan_string(i, keep, value)) return false;
      if (keep) nodes_[add_node(Kind::string, key)].text = value;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t begin = i;
      if (!scan_number(i)) return false;
      if (keep) {
        nodes_[add_node(Kind::number, key)].text =
            Text{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(i - begin), false};
      }
    } else {
      Kind kind = Kind::null;
      std::string_view literal;
      if (c == 't') literal = "true", kind = Kind::boolean;
      else if (c == 'f') literal = "false", kind = Kind::boolean;
      else if (c == 'n') literal = "null";
      else return false;
      if (text.substr(i, literal.size()) != literal) return false;
      i += literal.size();
      if (keep) add_node(kind, key);
    }

    // ---- after a value: a separator, or the end of containers ----
    while (true) {
      if (frames_.empty()) return skip_space(text, i) == text.size();
      Frame& frame = frames_.back();
      ++frame.count;
      i = skip_space(text, i);
      if (i >= text.size()) return false;
      if (text[i] == ',') {
        ++i;
        break;
      }
      if (text[i] != (frame.object ? '}' : ']')) return false;
      ++i;
      if (frame.node != kNone) nodes_[frame.node].size = frame.count;
      frames_.pop_back();
    }
    if (!frames_.back().object) {
      key = kNoKey;
      continue;
    }

  member_key:
    i = skip_space(text, i);
    if (i >= text.size() || text[i] != '"') return false;
    {
      bool parent_kept = frames_.back().node != kNone;
      Text name;
      if (!scan_string(i, parent_kept, name)) return false;
      key = kNoKey;
      if (parent_kept) {
        if (name.pooled) {
          key = key_id(pool_[name.begin]);
          --pool_used_;  // the name is kept as its number
        } else {
          key = key_id(text.substr(name.begin, name.length));
        }
      }
    }
    i = skip_space(text, i);
    if (i >= text.size() || text[i] != ':') return false;
    ++i;
  }
}

EventScan::Value EventScan::root() const { return nodes_.empty() ? Value() : Value(this, 0); }

}  // namespace mirel::provider
