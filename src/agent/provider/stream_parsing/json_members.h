#pragma once
// Lenient member access for provider JSON: a member of another type than
// asked for counts as absent. The stream readers are written once over a
// "view" and run both on a parsed tree (`JsonView`) and on the one-pass scan
// of a live event (`EventScan::Value`), which answer the same questions.

#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"

#include "agent/provider/stream_parsing/event_scan.h"
#include "base/ascii.h"
#include "core/json/reader.h"

namespace mirel::provider::detail {

inline const mirel::json::Value* member(const mirel::json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

inline const std::string* string_member(const mirel::json::Value& value, std::string_view key) {
  const mirel::json::Value* found = member(value, key);
  return found != nullptr && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

inline std::string ascii_lower(std::string_view text) { return ascii_lowercase(text); }

// Provider JSON read with the nesting bound of our reader: it is outside input, and later walks
// and serialisation recurse. Discarded when it is not JSON or nests too deep.
inline mirel::json::Value parse_bounded(std::string_view text) {
  auto value = ::mirel::json::parse(text);
  return value ? std::move(*value) : mirel::json::Value(mirel::json::Value::value_t::discarded);
}

// A parsed tree seen as the readers see a scanned event.
class JsonView {
 public:
  JsonView() = default;
  explicit JsonView(const mirel::json::Value& value) : value_(&value) {}
  explicit operator bool() const { return value_ != nullptr; }
  bool is_null() const { return value_ != nullptr && value_->is_null(); }
  bool is_string() const { return value_ != nullptr && value_->is_string(); }
  bool is_array() const { return value_ != nullptr && value_->is_array(); }
  bool is_object() const { return value_ != nullptr && value_->is_object(); }
  std::size_t size() const { return is_array() || is_object() ? value_->size() : 0; }
  JsonView member(MemberName key) const {
    const mirel::json::Value* found = value_ != nullptr ? detail::member(*value_, key.name()) : nullptr;
    return found != nullptr ? JsonView(*found) : JsonView();
  }
  std::optional<std::string_view> string() const {
    if (!is_string()) return std::nullopt;
    return std::string_view(value_->get_ref<const std::string&>());
  }
  JsonView first() const { return is_array() && !value_->empty() ? JsonView(value_, 0) : JsonView(); }
  JsonView next() const {
    if (array_ == nullptr || index_ + 1 >= array_->size()) return {};
    return JsonView(array_, index_ + 1);
  }

 private:
  JsonView(const mirel::json::Value* array, std::size_t index) : value_(&(*array)[index]), array_(array), index_(index) {}
  const mirel::json::Value* value_ = nullptr;
  const mirel::json::Value* array_ = nullptr;  // the array this value is an element of
  std::size_t index_ = 0;
};

// ---- over either view ----

template <typename View>
[[gnu::always_inline]] inline std::optional<std::string_view> text_member(const View& value, MemberName key) {
  return value.member(key).string();
}

template <typename View>
[[gnu::always_inline]] inline bool text_member_is(const View& value, MemberName key, std::string_view expected) {
  auto found = text_member(value, key);
  return found && *found == expected;
}

// `value.a.b` when every step exists.
template <typename View>
[[gnu::always_inline]] inline View member_path(const View& value, MemberName a, MemberName b) {
  return value.member(a).member(b);
}

template <typename View, typename Test>
bool any_element(const View& array, Test test) {
  for (View element = array.first(); element; element = element.next()) {
    if (test(element)) return true;
  }
  return false;
}

inline std::optional<std::string> owned(std::optional<std::string_view> text) {
  return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

}  // namespace mirel::provider::detail
