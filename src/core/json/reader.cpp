#include "core/json/reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/json/text_document.h"
#include "core/json/text_internal.h"

namespace mirel::json {
namespace reader_internal {

// Where reading stopped when an error is raised: `consumed` positions report the offset of the
// next unread byte; `peeked` ones count the byte that was looked at as read.
struct Failure {
  const char* description = nullptr;
  std::string owned;  // for descriptions built at run time
  std::size_t offset = 0;
};

struct Number {
  Kind kind = Kind::unsigned_integer;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
};

inline bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Byte-level scanning shared by the value reader and the text document reader.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : p_(text.data()), n_(text.size()) {}

  std::size_t index() const { return i_; }
  std::size_t size() const { return n_; }
  bool at_end() const { return i_ >= n_; }
  char peek() const { return p_[i_]; }
  void eat() { ++i_; }
  void skip_ws() {
    while (i_ < n_ && is_ws(p_[i_])) ++i_;
  }
  const Failure& failure() const { return failure_; }

  bool error(const char* description) { return fail_at(description, i_); }
  bool peek_error(const char* description) { return fail_at(description, std::min(i_ + 1, n_)); }
  bool fail_at(const char* description, std::size_t offset) {
    failure_.description = description;
    failure_.offset = offset;
    return false;
  }
  bool fail_owned(std::string description, std::size_t offset) {
    failure_.owned = std::move(description);
    failure_.description = nullptr;
    failure_.offset = offset;
    return false;
  }

  // After the opening letter: the rest of `null`, `true` or `false`.
  bool parse_ident(const char* rest) {
    for (; *rest; ++rest) {
      if (i_ >= n_) return error("EOF while parsing a value");
      char c = p_[i_++];
      if (c != *rest) return error("expected ident");
    }
    return true;
  }

  // At '-' or a digit.
  bool parse_number(Number& out) {
    const std::size_t start = i_;
    bool positive = true;
    if (p_[i_] == '-') {
      positive = false;
      ++i_;
    }
    if (i_ >= n_) return error("invalid number");
    char c = p_[i_++];
    std::uint64_t significand = 0;
    bool overflow = false;
    if (c == '0') {
      if (i_ < n_ && is_digit(p_[i_])) return peek_error("invalid number");
    } else if (c >= '1' && c <= '9') {
      significand = static_cast<std::uint64_t>(c - '0');
      while (i_ < n_ && is_digit(p_[i_])) {
        auto digit = static_cast<std::uint64_t>(p_[i_] - '0');
        if (!overflow) {
          constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
          if (significand > kMax / 10 || (significand == kMax / 10 && digit > kMax % 10)) overflow = true;
          else significand = significand * 10 + digit;
        }
        ++i_;
      }
    } else {
      return error("invalid number");
    }
    bool is_float = overflow;
    if (i_ < n_ && p_[i_] == '.') {
      is_float = true;
      ++i_;
      if (i_ >= n_) return peek_error("EOF while parsing a value");
      if (!is_digit(p_[i_])) return peek_error("invalid number");
      while (i_ < n_ && is_digit(p_[i_])) ++i_;
    }
    if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
      if (i_ >= n_) return error("EOF while parsing a value");
      if (!is_digit(p_[i_++])) return error("invalid number");
      while (i_ < n_ && is_digit(p_[i_])) ++i_;
    }
    if (!is_float) {
      if (positive) {
        out.kind = Kind::unsigned_integer;
        out.unsigned_value = significand;
        return true;
      }
      // -0 and anything below i64's range are doubles.
      if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
        out.kind = Kind::negative_integer;
        out.signed_value = static_cast<std::int64_t>(0 - significand);
        return true;
      }
    }
    out.kind = Kind::floating;
    double value = 0;
    auto [ptr, ec] = std::from_chars(p_ + start, p_ + i_, value);
    if (ec == std::errc::result_out_of_range) {
      if (overflows(start)) return error("number out of range");
      value = positive ? 0.0 : -0.0;
    } else if (ec != std::errc() || ptr != p_ + i_) {
      return error("invalid number");
    }
    out.float_value = value;
    return true;
  }

  // After the opening quote; leaves the index after the closing quote.
  bool parse_string(std::string& out) {
    out.clear();
    bool bad_utf8 = false;
    std::size_t run = i_;
    while (true) {
      // Plain bytes are copied in runs.
      i_ = text_internal::skip_plain_ascii(reinterpret_cast<const unsigned char*>(p_), i_, n_);
      if (i_ >= n_) return error("EOF while parsing a string");
      auto c = static_cast<unsigned char>(p_[i_]);
      if (c >= 0x80) {
        std::size_t length = utf8_sequence_length(i_);
        if (length == 0) {
          bad_utf8 = true;
          ++i_;
        } else {
          i_ += length;
        }
        continue;
      }
      out.append(p_ + run, i_ - run);
      if (c == '"') {
        ++i_;
        if (bad_utf8) return error("invalid unicode code point");
        return true;
      }
      if (c < 0x20) {
        ++i_;
        return error("control character (\\u0000-\\u001F) found while parsing a string");
      }
      ++i_;  // backslash
      if (!parse_escape(out)) return false;
      run = i_;
    }
  }

 private:
  // For a literal [start, i_) that a double cannot hold: true when it is too large (rather than
  // too small, which reads as zero).
  bool overflows(std::size_t start) const {
    std::size_t k = start;
    if (p_[k] == '-') ++k;
    long long integer_digits = 0;
    long long first_significant = 0;  // decimal exponent of the first non-zero digit
    bool found = false;
    for (; k < i_ && is_digit(p_[k]); ++k, ++integer_digits) {
      if (!found && p_[k] != '0') {
        found = true;
        first_significant = integer_digits;  // fixed up below
      }
    }
    if (found) first_significant = integer_digits - first_significant - 1;
    if (k < i_ && p_[k] == '.') {
      ++k;
      for (long long f = 0; k < i_ && is_digit(p_[k]); ++k, ++f) {
        if (!found && p_[k] != '0') {
          found = true;
          first_significant = -(f + 1);
        }
      }
    }
    if (!found) return false;
    long long exponent = 0;
    if (k < i_ && (p_[k] == 'e' || p_[k] == 'E')) {
      ++k;
      bool negative = false;
      if (k < i_ && (p_[k] == '+' || p_[k] == '-')) negative = p_[k++] == '-';
      for (; k < i_; ++k)
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (p_[k] - '0');
      if (negative) exponent = -exponent;
    }
    return first_significant + exponent > 0;
  }

  std::size_t utf8_sequence_length(std::size_t at) const {
    return text_internal::utf8_length(reinterpret_cast<const unsigned char*>(p_ + at), n_ - at);
  }

  static void append_utf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool hex4(std::uint32_t& value) {
    if (i_ + 4 > n_) {
      i_ = n_;
      return error("EOF while parsing a string");
    }
    value = 0;
    for (int k = 0; k < 4; ++k) {
      char c = p_[i_ + k];
      unsigned digit;
      if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
      else {
        i_ += 4;
        return error("invalid escape");
      }
      value = value * 16 + digit;
    }
    i_ += 4;
    return true;
  }

  bool parse_escape(std::string& out) {
    if (i_ >= n_) return error("EOF while parsing a string");
    char c = p_[i_++];
    switch (c) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return error("invalid escape");
    }
    std::uint32_t first = 0;
    if (!hex4(first)) return false;
    if (first >= 0xDC00 && first <= 0xDFFF) return error("lone leading surrogate in hex escape");
    if (first < 0xD800 || first > 0xDBFF) {
      append_utf8(first, out);
      return true;
    }
    if (i_ >= n_) return error("EOF while parsing a string");
    if (p_[i_] != '\\') {
      ++i_;
      return error("unexpected end of hex escape");
    }
    ++i_;
    if (i_ >= n_) return error("EOF while parsing a string");
    if (p_[i_] != 'u') {
      ++i_;
      return error("unexpected end of hex escape");
    }
    ++i_;
    std::uint32_t second = 0;
    if (!hex4(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return error("lone leading surrogate in hex escape");
    append_utf8(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00), out);
    return true;
  }

  const char* p_;
  std::size_t n_;
  std::size_t i_ = 0;
  Failure failure_;
};

}  // namespace reader_internal

namespace {
using reader_internal::Failure;
using reader_internal::is_digit;
using reader_internal::is_ws;
using reader_internal::Lexer;
using reader_internal::Number;

std::string render(const Failure& failure, std::string_view text) {
  std::string message = failure.description ? std::string(failure.description) : failure.owned;
  message += position_suffix(text, failure.offset);
  return message;
}

// The grammar, once, over a sink that stores what is read. A sink has a Slot type naming the place
// a value goes, and: start(slot, offset), finish(slot, offset), set_null, set_bool, set_number,
// string_target(slot) -> std::string&, begin_array, array_element(slot) -> Slot, end_array,
// begin_object, key_target(slot) -> std::string&, object_member(slot, key_end, Lexer&) ->
// optional<Slot> (empty after refusing a repeated key through the lexer), end_object.
template <class Sink>
class Parser {
 public:
  using Slot = typename Sink::Slot;
  Parser(Lexer& lex, Sink& sink) : lex_(lex), sink_(sink) {}

  bool read(Slot root) {
    if (!parse_value(root)) return false;
    lex_.skip_ws();
    if (!lex_.at_end()) return lex_.peek_error("trailing characters");
    return true;
  }

 private:
  bool parse_value(Slot slot) {
    lex_.skip_ws();
    if (lex_.at_end()) return lex_.peek_error("EOF while parsing a value");
    sink_.start(slot, lex_.index());
    if (!parse_body(slot)) return false;
    sink_.finish(slot, lex_.index());
    return true;
  }

  bool parse_body(Slot slot) {
    char c = lex_.peek();
    switch (c) {
      case 'n':
        lex_.eat();
        sink_.set_null(slot);
        return lex_.parse_ident("ull");
      case 't':
      case 'f':
        lex_.eat();
        sink_.set_bool(slot, c == 't');
        return lex_.parse_ident(c == 't' ? "rue" : "alse");
      case '"': {
        lex_.eat();
        std::string& target = sink_.string_target(slot);
        if (!lex_.parse_string(target)) return false;
        sink_.string_done(slot);
        return true;
      }
      case '[': return parse_array(slot);
      case '{': return parse_object(slot);
      default: {
        if (c != '-' && !is_digit(c)) return lex_.peek_error("expected value");
        Number number;
        if (!lex_.parse_number(number)) return false;
        sink_.set_number(slot, number);
        return true;
      }
    }
  }

  bool parse_array(Slot slot) {
    if (--remaining_depth_ == 0) return lex_.peek_error("recursion limit exceeded");
    lex_.eat();
    sink_.begin_array(slot);
    for (bool first = true;; first = false) {
      lex_.skip_ws();
      if (lex_.at_end()) return lex_.peek_error("EOF while parsing a list");
      char c = lex_.peek();
      if (c == ']') break;
      if (!first) {
        if (c != ',') return lex_.peek_error("expected `,` or `]`");
        lex_.eat();
        lex_.skip_ws();
        if (lex_.at_end()) return lex_.peek_error("EOF while parsing a value");
        if (lex_.peek() == ']') return lex_.peek_error("trailing comma");
      }
      if (!parse_value(sink_.array_element(slot))) return false;
    }
    sink_.end_array(slot);
    lex_.eat();
    ++remaining_depth_;
    return true;
  }

  bool parse_object(Slot slot) {
    if (--remaining_depth_ == 0) return lex_.peek_error("recursion limit exceeded");
    lex_.eat();
    sink_.begin_object(slot);
    for (bool first = true;; first = false) {
      lex_.skip_ws();
      if (lex_.at_end()) return lex_.peek_error("EOF while parsing an object");
      char c = lex_.peek();
      if (c == '}' && first) break;
      if (!first) {
        if (c == '}') break;
        if (c != ',') return lex_.peek_error("expected `,` or `}`");
        lex_.eat();
        lex_.skip_ws();
        if (lex_.at_end()) return lex_.peek_error("EOF while parsing a value");
        c = lex_.peek();
        if (c == '}') return lex_.peek_error("trailing comma");
      }
      if (c != '"') return lex_.peek_error("key must be a string");
      lex_.eat();
      if (!lex_.parse_string(sink_.key_target(slot))) return false;
      std::optional<Slot> child = sink_.object_member(slot, lex_.index(), lex_);
      if (!child) return false;
      lex_.skip_ws();
      if (lex_.at_end()) return lex_.peek_error("EOF while parsing an object");
      if (lex_.peek() != ':') return lex_.peek_error("expected `:`");
      lex_.eat();
      if (!parse_value(*child)) return false;
    }
    sink_.end_object(slot);
    lex_.eat();
    ++remaining_depth_;
    return true;
  }

  Lexer& lex_;
  Sink& sink_;
  int remaining_depth_ = kMaxNestingDepth;
};

// The stacks a ValueSink keeps its waiting elements, members and keys on. One set per thread is
// reused from read to read, so a read does not grow them again; a set grown past kKeptEntries by an
// unusually wide document is given back afterwards.
struct SinkStacks {
  static constexpr std::size_t kKeptEntries = 1 << 16;
  std::vector<Value> values;       // elements and member values waiting for their container to close
  std::vector<std::string> keys;   // member keys, in step with their values
  struct Open {
    std::size_t first_value;
    std::size_t first_key;
  };
  std::vector<Open> open;  // one per open container
  std::string scratch;     // the string being read

  void release_if_large() {
    if (values.capacity() > kKeptEntries) std::vector<Value>().swap(values);
    if (keys.capacity() > kKeptEntries) std::vector<std::string>().swap(keys);
    if (scratch.capacity() > kKeptEntries) std::string().swap(scratch);
  }
};

// Stores into a Value. Elements and members wait on a stack until their container closes, then move
// into storage of exactly their count: no container grows, and an object's members are sorted once.
// A repeated key keeps its last value, or is refused when the options say so.
class ValueSink {
 public:
  using Slot = std::size_t;  // an index into the value stack, or kRoot
  static constexpr Slot kRoot = static_cast<Slot>(-1);
  ValueSink(const ParseOptions& options, SinkStacks& stacks) : options_(options), s_(stacks) {
    s_.values.clear();
    s_.keys.clear();
    s_.open.clear();
  }
  ~ValueSink() {
    // After a failure the stacks still hold parts of the tree.
    s_.values.clear();
    s_.keys.clear();
    s_.release_if_large();
  }

  Value take_root() { return std::move(root_); }

  void start(Slot, std::size_t) {}
  void finish(Slot, std::size_t) {}
  void set_null(Slot) {}  // slots start as null
  void set_bool(Slot slot, bool value) { at(slot) = value; }
  void set_number(Slot slot, const Number& number) {
    if (number.kind == Kind::unsigned_integer) at(slot) = number.unsigned_value;
    else if (number.kind == Kind::negative_integer) at(slot) = number.signed_value;
    else at(slot) = number.float_value;
  }
  // Strings are read into one reused buffer and copied out at their exact size: reading straight
  // into place grows each long string step by step and leaves it with spare capacity.
  std::string& string_target(Slot) { return s_.scratch; }
  void string_done(Slot slot) { at(slot) = s_.scratch; }
  void begin_array(Slot) { s_.open.push_back({s_.values.size(), s_.keys.size()}); }
  Slot array_element(Slot) {
    s_.values.emplace_back();
    return s_.values.size() - 1;
  }
  void end_array(Slot slot) {
    const std::size_t first = s_.open.back().first_value;
    s_.open.pop_back();
    Value::array_t elements(std::make_move_iterator(s_.values.begin() + static_cast<std::ptrdiff_t>(first)),
                            std::make_move_iterator(s_.values.end()));
    s_.values.resize(first);
    at(slot) = Value(std::move(elements));
  }
  void begin_object(Slot) {
    s_.open.push_back({s_.values.size(), s_.keys.size()});
    if (options_.duplicate_key_error) seen_.emplace_back();
  }
  std::string& key_target(Slot) {
    s_.keys.emplace_back();
    return s_.keys.back();
  }
  std::optional<Slot> object_member(Slot, std::size_t key_end, Lexer& lex) {
    const std::string& key = s_.keys.back();
    if (options_.duplicate_key_error && !seen_.back().insert(key).second) {
      lex.fail_owned(options_.duplicate_key_error(key), key_end);
      return std::nullopt;
    }
    s_.values.emplace_back();
    return s_.values.size() - 1;
  }
  void end_object(Slot slot) {
    const SinkStacks::Open open = s_.open.back();
    s_.open.pop_back();
    if (options_.duplicate_key_error) seen_.pop_back();
    typename Value::object_t::Container members;
    members.reserve(s_.values.size() - open.first_value);
    for (std::size_t v = open.first_value, k = open.first_key; v < s_.values.size(); ++v, ++k)
      members.emplace_back(std::move(s_.keys[k]), std::move(s_.values[v]));
    s_.values.resize(open.first_value);
    s_.keys.resize(open.first_key);
    at(slot) = Value(Value::object_t::from_unsorted(std::move(members)));
  }

 private:
  Value& at(Slot slot) { return slot == kRoot ? root_ : s_.values[slot]; }

  const ParseOptions& options_;
  SinkStacks& s_;
  Value root_;
  std::vector<std::unordered_set<std::string>> seen_;  // per open object, when repeats are refused
};

}  // namespace

// Stores into a TextDocument: text order, repeated keys and offsets kept.
class TextDocumentBuilder {
 public:
  using Slot = std::uint32_t;
  explicit TextDocumentBuilder(std::string_view text) { doc_.text_ = text; }

  Slot root() {
    doc_.nodes_.emplace_back();
    return 0;
  }
  TextDocument take() { return std::move(doc_); }

  void start(Slot slot, std::size_t offset) { doc_.nodes_[slot].start = offset; }
  void finish(Slot slot, std::size_t offset) {
    doc_.nodes_[slot].end = offset;
    Kind kind = doc_.nodes_[slot].kind;
    if (kind == Kind::array || kind == Kind::object) last_child_.pop_back();
  }
  void set_null(Slot slot) { doc_.nodes_[slot].kind = Kind::null; }
  void set_bool(Slot slot, bool value) {
    doc_.nodes_[slot].kind = Kind::boolean;
    doc_.nodes_[slot].boolean = value;
  }
  void set_number(Slot slot, const Number& number) {
    TextNode& node = doc_.nodes_[slot];
    node.kind = number.kind;
    node.unsigned_value = number.unsigned_value;
    node.signed_value = number.signed_value;
    node.float_value = number.float_value;
  }
  std::string& string_target(Slot slot) {
    doc_.nodes_[slot].kind = Kind::string;
    return doc_.nodes_[slot].text;
  }
  void string_done(Slot) {}
  void begin_array(Slot slot) {
    doc_.nodes_[slot].kind = Kind::array;
    last_child_.push_back(TextNode::kNone);
  }
  Slot array_element(Slot slot) { return add_child(slot); }
  void end_array(Slot) {}
  void end_object(Slot) {}
  void begin_object(Slot slot) {
    doc_.nodes_[slot].kind = Kind::object;
    last_child_.push_back(TextNode::kNone);
    pending_key_.clear();
  }
  std::string& key_target(Slot) { return pending_key_; }
  std::optional<Slot> object_member(Slot slot, std::size_t key_end, Lexer&) {
    Slot child = add_child(slot);
    doc_.nodes_[child].key = std::move(pending_key_);
    doc_.nodes_[child].key_end = key_end;
    pending_key_.clear();
    return child;
  }

 private:
  Slot add_child(Slot parent) {
    auto index = static_cast<Slot>(doc_.nodes_.size());
    doc_.nodes_.emplace_back();
    TextNode& p = doc_.nodes_[parent];
    if (p.first_child == TextNode::kNone) p.first_child = index;
    else doc_.nodes_[last_child_.back()].next_sibling = index;
    ++p.child_count;
    last_child_.back() = index;
    return index;
  }

  TextDocument doc_;
  std::string pending_key_;
  std::vector<Slot> last_child_;  // one per open container: its latest child
};

Result<Value> parse(std::string_view text, const ParseOptions& options) {
  thread_local SinkStacks stacks;
  Lexer lex(text);
  ValueSink sink(options, stacks);
  if (!Parser<ValueSink>(lex, sink).read(ValueSink::kRoot)) return fail(render(lex.failure(), text));
  return sink.take_root();
}

std::string position_suffix(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < offset; ++k) {
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

std::string duplicate_field_error(std::string_view key) {
  std::string text = "duplicate field `";
  text += key;
  text += '`';
  return text;
}

Result<TextDocument> TextDocument::parse(std::string_view text) {
  Lexer lex(text);
  TextDocumentBuilder builder(text);
  if (!Parser<TextDocumentBuilder>(lex, builder).read(builder.root())) return fail(render(lex.failure(), text));
  return builder.take();
}

std::size_t TextDocument::skip_whitespace(std::size_t offset) const {
  while (offset < text_.size() && is_ws(text_[offset])) ++offset;
  return offset;
}

Value TextDocument::to_value(std::uint32_t index) const {
  const TextNode& node = nodes_[index];
  switch (node.kind) {
    case Kind::null: return nullptr;
    case Kind::boolean: return node.boolean;
    case Kind::unsigned_integer: return node.unsigned_value;
    case Kind::negative_integer: return node.signed_value;
    case Kind::floating: return node.float_value;
    case Kind::string: return node.text;
    case Kind::array: {
      Value::array_t elements;
      elements.reserve(node.child_count);
      for (std::uint32_t i = node.first_child; i != TextNode::kNone; i = nodes_[i].next_sibling)
        elements.push_back(to_value(i));
      return Value(std::move(elements));
    }
    case Kind::object: {
      Value::object_t::Container members;
      members.reserve(node.child_count);
      for (std::uint32_t i = node.first_child; i != TextNode::kNone; i = nodes_[i].next_sibling)
        members.emplace_back(nodes_[i].key, to_value(i));
      return Value(Value::object_t::from_unsorted(std::move(members)));
    }
  }
  return nullptr;
}

}  // namespace mirel::json
