#pragma once
// Where the record reader reads from: a Value (IPC arguments; objects in byte order of keys, no
// positions) or a TextDocument (stored text; text order, repeated keys, positions), behind one
// interface, and the reading context that carries the first failure and its position.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/reader.h"
#include "core/json/record_errors.h"
#include "core/json/text_document.h"
#include "core/json/value.h"

namespace mirel::json::detail {

inline constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

struct Ctx {
  std::string message;
  std::size_t offset = kNoOffset;
  int depth = 0;
  bool content = false;  // inside a buffered value: no positions, "elements in sequence"
  bool empty_object_units = false;  // a variant without data also reads from `{}`

  bool fail(std::string text) {
    message = std::move(text);
    return false;
  }
  void locate(std::size_t at) {
    if (!content && offset == kNoOffset) offset = at;
  }
};

// ---- Sources ----------------------------------------------------------------------------------

class ValueSource {
 public:
  static constexpr bool kText = false;
  explicit ValueSource(const Value& value) : value_(&value) {}

  Kind kind() const { return kind_of(*value_); }
  bool boolean() const { return value_->get_ref<const bool&>(); }
  std::uint64_t unsigned_value() const {
    return value_->is_number_unsigned() ? value_->get_ref<const Value::number_unsigned_t&>()
                                        : static_cast<std::uint64_t>(value_->get_ref<const Value::number_integer_t&>());
  }
  std::int64_t signed_value() const { return value_->get_ref<const Value::number_integer_t&>(); }
  double float_value() const { return value_->get_ref<const Value::number_float_t&>(); }
  std::string_view string() const { return value_->get_ref<const std::string&>(); }
  std::size_t size() const { return value_->size(); }
  template <class F>
  bool each_element(F&& visit) const {
    for (const Value& element : value_->get_ref<const Value::array_t&>())
      if (!visit(ValueSource(element))) return false;
    return true;
  }
  // visit(key, child, offset just after the key and the whitespace behind it)
  template <class F>
  bool each_member(F&& visit) const {
    for (const auto& [key, child] : value_->get_ref<const Value::object_t&>())
      if (!visit(std::string_view(key), ValueSource(child), kNoOffset)) return false;
    return true;
  }
  Value to_value() const { return *value_; }

  void at_start(Ctx&) const {}
  void at_end(Ctx&) const {}
  void after_ws(Ctx&) const {}
  void peek_start(Ctx&) const {}
  void locate_key(Ctx&, std::size_t, bool) const {}

 private:
  const Value* value_;
};

class TextSource {
 public:
  static constexpr bool kText = true;
  TextSource(const TextDocument& doc, std::uint32_t index) : doc_(&doc), node_(&doc.node(index)) {}

  Kind kind() const { return node_->kind; }
  bool boolean() const { return node_->boolean; }
  std::uint64_t unsigned_value() const { return node_->unsigned_value; }
  std::int64_t signed_value() const { return node_->signed_value; }
  double float_value() const { return node_->float_value; }
  std::string_view string() const { return node_->text; }
  std::size_t size() const { return node_->child_count; }
  template <class F>
  bool each_element(F&& visit) const {
    for (std::uint32_t i = node_->first_child; i != TextNode::kNone; i = doc_->node(i).next_sibling)
      if (!visit(TextSource(*doc_, i))) return false;
    return true;
  }
  template <class F>
  bool each_member(F&& visit) const {
    for (std::uint32_t i = node_->first_child; i != TextNode::kNone; i = doc_->node(i).next_sibling) {
      const TextNode& child = doc_->node(i);
      if (!visit(std::string_view(child.key), TextSource(*doc_, i), doc_->skip_whitespace(child.key_end)))
        return false;
    }
    return true;
  }
  Value to_value() const { return doc_->to_value(static_cast<std::uint32_t>(node_ - &doc_->node(0))); }

  void at_start(Ctx& ctx) const { ctx.locate(node_->start); }
  void at_end(Ctx& ctx) const { ctx.locate(node_->end); }
  void after_ws(Ctx& ctx) const { ctx.locate(doc_->skip_whitespace(node_->end)); }
  void peek_start(Ctx& ctx) const { ctx.locate(std::min(node_->start + 1, doc_->text().size())); }
  // The key of this member: just after it, optionally also after the whitespace behind it.
  void locate_key(Ctx& ctx, std::size_t after_ws_offset, bool skip_ws) const {
    ctx.locate(skip_ws ? after_ws_offset : node_->key_end);
  }
  const TextDocument& doc() const { return *doc_; }
  const TextNode& node() const { return *node_; }

 private:
  const TextDocument* doc_;
  const TextNode* node_;
};

// Entries left over for a flattened record: an object source made of some members of another.
template <class Src, class Owner>
class MemberList {
 public:
  static constexpr bool kText = Src::kText;
  MemberList(const Owner& owner, const std::vector<std::pair<std::string_view, Src>>& members)
      : owner_(&owner), members_(&members) {}
  template <class F>
  bool each_member(F&& visit) const {
    for (const auto& [key, child] : *members_)
      if (!visit(key, child, kNoOffset)) return false;
    return true;
  }
  void at_end(Ctx& ctx) const { owner_->at_end(ctx); }

 private:
  const Owner* owner_;
  const std::vector<std::pair<std::string_view, Src>>* members_;
};

// The elements after an internal tag: an array source made of some elements of another.
template <class Src>
class ElementList {
 public:
  static constexpr bool kText = Src::kText;
  ElementList(const Src& owner, const std::vector<Src>& elements) : owner_(&owner), elements_(&elements) {}
  std::size_t size() const { return elements_->size(); }
  template <class F>
  bool each_element(F&& visit) const {
    for (const Src& element : *elements_)
      if (!visit(element)) return false;
    return true;
  }
  void at_end(Ctx& ctx) const { owner_->at_end(ctx); }

 private:
  const Src* owner_;
  const std::vector<Src>* elements_;
};

template <class Src>
Unexpected unexpected_of(const Src& src) {
  Unexpected u;
  switch (src.kind()) {
    case Kind::null: u.what = Unexpected::What::null; break;
    case Kind::boolean: u.what = Unexpected::What::boolean; u.boolean = src.boolean(); break;
    case Kind::unsigned_integer:
      u.what = Unexpected::What::unsigned_integer;
      u.unsigned_value = src.unsigned_value();
      break;
    case Kind::negative_integer:
      u.what = Unexpected::What::negative_integer;
      u.signed_value = src.signed_value();
      break;
    case Kind::floating: u.what = Unexpected::What::floating; u.float_value = src.float_value(); break;
    case Kind::string: u.what = Unexpected::What::string; u.string = src.string(); break;
    case Kind::array: u.what = Unexpected::What::sequence; break;
    case Kind::object: u.what = Unexpected::What::map; break;
  }
  return u;
}

inline bool is_container(Kind kind) { return kind == Kind::array || kind == Kind::object; }

// The value of a variant without data: null, or an empty object where the enclosing union allows it.
template <class Src>
bool is_unit_value(const Src& src, const Ctx& ctx) {
  return src.kind() == Kind::null || (ctx.empty_object_units && src.kind() == Kind::object && src.size() == 0);
}

template <class Src>
bool fail_type(const Src& src, std::string_view expected, Ctx& ctx) {
  ctx.fail(invalid_type(unexpected_of(src), expected));
  if (is_container(src.kind())) src.at_start(ctx); else src.at_end(ctx);
  return false;
}

template <class Src>
bool fail_value(const Src& src, std::string_view expected, Ctx& ctx) {
  ctx.fail(invalid_value(unexpected_of(src), expected));
  src.at_end(ctx);
  return false;
}

// Guards nesting of records, unions and containers of values built in code (text is bounded by
// the reader already).
struct DepthGuard {
  Ctx& ctx;
  explicit DepthGuard(Ctx& c) : ctx(c) { ++ctx.depth; }
  ~DepthGuard() { --ctx.depth; }
  bool exceeded() const { return ctx.depth > kMaxNestingDepth; }
};

}  // namespace mirel::json::detail
