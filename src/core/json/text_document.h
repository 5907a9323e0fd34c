#pragma once
// JSON text held in text order: the form records are read from when they come straight from text
// (stored files, pipe lines). Unlike a Value it keeps every member of an object in the order of the
// text, repeated keys included, and the byte offsets that error positions are taken from.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::json {

struct TextNode {
  static constexpr std::uint32_t kNone = 0xffffffffu;

  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string text;  // string value
  std::string key;   // member key, when the parent is an object
  std::uint32_t first_child = kNone;
  std::uint32_t next_sibling = kNone;
  std::uint32_t child_count = 0;
  std::size_t start = 0;    // offset of the first byte of the value
  std::size_t end = 0;      // offset just after the value
  std::size_t key_end = 0;  // offset just after the member's key
};

class TextDocument {
 public:
  // Reads `text` with the rules and error texts of parse(); the text must outlive the document.
  static Result<TextDocument> parse(std::string_view text);

  std::string_view text() const { return text_; }
  const TextNode& node(std::uint32_t index) const { return nodes_[index]; }
  std::uint32_t root() const { return 0; }
  std::size_t skip_whitespace(std::size_t offset) const;
  // The node as a Value (a repeated key keeps its later occurrence).
  Value to_value(std::uint32_t index) const;

 private:
  friend class TextDocumentBuilder;
  std::string_view text_;
  std::vector<TextNode> nodes_;
};

}  // namespace mirel::json
