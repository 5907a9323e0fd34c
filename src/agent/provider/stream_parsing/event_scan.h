#pragma once
// One pass over the JSON text of one stream event: checks that the text is
// JSON and keeps only the members the stream readers look at (the signals,
// the terminal summary, the stream failure and the answer), as spans of the
// text in a flat list that the next event reuses. No value tree is built:
// every other member is checked and skipped, and a string without escapes is
// never copied.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::provider {

// Every member name a stream reader asks for, grouped by length; members of
// other names are not kept by the scan.
inline constexpr std::string_view kKeptMemberNames[] = {
    "code", "item", "part", "text", "type",                  // 4
    "delta", "error",                                        // 5
    "output", "reason", "result", "status",                  // 6
    "choices", "content", "message",                         // 7
    "response", "thinking",                                  // 8
    "tool_calls",                                            // 10
    "output_text", "stop_reason",                            // 11
    "content_block", "finish_reason", "output_format",       // 13
    "partial_image_b64", "reasoning_content",                // 17
    "incomplete_details"};                                   // 18

inline constexpr std::uint8_t kNoMemberName = UINT8_MAX;

// The number of a kept member name; kNoMemberName for every other name.
constexpr std::uint8_t kept_member_number(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kKeptMemberNames); ++i) {
    if (kKeptMemberNames[i].size() == name.size() && kKeptMemberNames[i] == name) return static_cast<std::uint8_t>(i);
  }
  return kNoMemberName;
}

// A member name a reader asks for, numbered when compiled: a name the scan
// does not keep does not compile.
class MemberName {
 public:
  consteval MemberName(const char* name) : name_(name), number_(kept_member_number(name)) {
    if (number_ == kNoMemberName) throw "the event scan does not keep members of this name";
  }
  constexpr std::string_view name() const { return name_; }
  constexpr std::uint8_t number() const { return number_; }

 private:
  std::string_view name_;
  std::uint8_t number_;
};

class EventScan {
 public:
  class Value;

  // False when the text is not JSON, or nests deeper than the scan follows;
  // the caller then asks the full parser (for its error text, or its tree).
  bool scan(std::string_view text);
  // The whole event; valid after a successful scan, until the next one.
  Value root() const;

  // Whether the readers look at members named `key`.
  static bool kept_key(std::string_view key) { return key_id(key) != kNoKey; }

 private:
  enum class Kind : std::uint8_t { null, boolean, number, string, array, object };
  static constexpr std::uint32_t kNone = UINT32_MAX;
  static constexpr std::uint8_t kNoKey = kNoMemberName;

  // kept_member_number, faster. Kept members carry their name's number, so a
  // lookup compares one byte per member.
  static std::uint8_t key_id(std::string_view key);

  // A span of the event text, or (`pooled`) one of the decoded strings.
  struct Text {
    std::uint32_t begin = 0;
    std::uint32_t length = 0;
    bool pooled = false;
  };

  struct Node {
    Kind kind = Kind::null;
    std::uint8_t key = kNoKey;
    Text text;                            // a string's content; a number's digits
    std::uint32_t size = 0;               // members or elements, kept or not
    std::uint32_t first_child = kNone;    // kept children only
    std::uint32_t next_sibling = kNone;
  };

  struct Frame {
    std::uint32_t node;        // kNone: the container is not kept
    std::uint32_t last_child;  // the last kept child so far
    std::uint32_t count;
    bool object;
  };

  std::string_view text_of(const Text& text) const {
    return text.pooled ? std::string_view(pool_[text.begin]) : text_.substr(text.begin, text.length);
  }
  // Scans the string starting at `at` (its opening quote); false when invalid.
  bool scan_string(std::size_t& at, bool keep, Text& out);
  bool scan_number(std::size_t& at);
  std::uint32_t add_node(Kind kind, std::uint8_t key);

  std::string_view text_;
  std::vector<Node> nodes_;
  std::vector<Frame> frames_;
  std::vector<std::string> pool_;  // decoded strings with escapes, reused
  std::size_t pool_used_ = 0;
  std::string key_buffer_;
};

// A read-only view of one kept value; an absent value (a member that is not
// there, or not kept) answers false to every question.
class EventScan::Value {
 public:
  Value() = default;
  explicit operator bool() const { return scan_ != nullptr && node_ != kNone; }
  bool is_null() const { return is(Kind::null); }
  bool is_string() const { return is(Kind::string); }
  bool is_array() const { return is(Kind::array); }
  bool is_object() const { return is(Kind::object); }
  // Members (of an object) or elements (of an array); 0 for other values.
  std::size_t size() const { return *this ? node().size : 0; }
  // The last member named `key` (duplicate members: the last one counts).
  // Inlined: the readers ask a few dozen of these per event.
  [[gnu::always_inline]] Value member(MemberName key) const {
    if (!is_object()) return {};
    std::uint32_t found = kNone;
    for (std::uint32_t child = node().first_child; child != kNone; child = scan_->nodes_[child].next_sibling) {
      if (scan_->nodes_[child].key == key.number()) found = child;
    }
    return found == kNone ? Value() : Value(scan_, found);
  }
  [[gnu::always_inline]] std::optional<std::string_view> string() const {
    if (!is_string()) return std::nullopt;
    return scan_->text_of(node().text);
  }
  // The elements of an array, in order: first(), then next() of each.
  Value first() const { return is_array() && node().first_child != kNone ? Value(scan_, node().first_child) : Value(); }
  Value next() const { return *this && node().next_sibling != kNone ? Value(scan_, node().next_sibling) : Value(); }

 private:
  friend class EventScan;
  Value(const EventScan* scan, std::uint32_t node) : scan_(scan), node_(node) {}
  const Node& node() const { return scan_->nodes_[node_]; }
  bool is(Kind kind) const { return *this && node().kind == kind; }

  const EventScan* scan_ = nullptr;
  std::uint32_t node_ = kNone;
};

}  // namespace mirel::provider
