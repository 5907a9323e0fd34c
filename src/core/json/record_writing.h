#pragma once
// Writing records, enumerations and unions to a Writer (text, declaration order) or to a Value
// (machinery behind record.h; include record.h).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/record_descriptors.h"
#include "core/json/value.h"
#include "core/json/writer.h"

namespace mirel::json::detail {

// ---- Writing ------------------------------------------------------------------------------------

// Builds a Value through the same calls as Writer.
class ValueBuilder {
 public:
  void null() { slot() = nullptr; }
  void boolean(bool v) { slot() = v; }
  void unsigned_integer(std::uint64_t v) { slot() = v; }
  // A value holds integers up to 64 bits; a larger one becomes the nearest double.
  void unsigned_integer128(unsigned __int128 v) {
    if ((v >> 64) == 0) slot() = static_cast<std::uint64_t>(v);
    else slot() = static_cast<double>(v);
  }
  void signed_integer(std::int64_t v) {
    if (v >= 0) slot() = static_cast<std::uint64_t>(v);
    else slot() = v;
  }
  void floating(double v) {
    if (v == v && v - v == 0) slot() = v;
    else slot() = nullptr;
  }
  void string(std::string_view v) { slot() = std::string(v); }
  void begin_object() { open(Value::object()); }
  void key(std::string_view k) { key_.assign(k); }
  void end_object() { stack_.pop_back(); }
  void begin_array() { open(Value::array()); }
  void end_array() { stack_.pop_back(); }
  void value(const Value& v) { slot() = v; }
  Value take() { return std::move(root_); }

 private:
  void open(Value empty) {
    Value& target = slot();
    target = std::move(empty);
    stack_.push_back(&target);
  }
  Value& slot() {
    if (stack_.empty()) return root_;
    Value& top = *stack_.back();
    if (top.is_array()) {
      auto& array = top.get_ref<Value::array_t&>();
      array.emplace_back();
      return array.back();
    }
    return top.get_ref<Value::object_t&>()[key_];
  }

  Value root_;
  std::vector<Value*> stack_;
  std::string key_;
};

template <class Out, class T>
void write_value(Out& out, const T& value);

template <class M>
bool is_empty_member(const M& m) {
  if constexpr (is_optional<M>::value) return !m.has_value();
  else if constexpr (requires { m.empty(); }) return m.empty();
  else return false;
}

template <class Out, class T>
void write_record_fields(Out& out, const T& value) {
  using Info = RecordInfo<T>;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&](auto index) {
      constexpr auto& field = std::get<decltype(index)::value>(Info::desc.fields);
      using M = typename std::remove_cvref_t<decltype(field)>::member_type;
      const M& member = value.*(field.member);
      if constexpr (field.flags.has(record_dsl::flatten)) {
        write_record_fields(out, member);
        return;
      } else {
        if constexpr (field.flags.has(record_dsl::omit_if_none) && is_optional<M>::value) {
          if (!member.has_value()) return;
        }
        if constexpr (field.flags.has(record_dsl::omit_if_empty)) {
          if (is_empty_member(member)) return;
        }
        if constexpr (field.flags.has(record_dsl::omit_if_default)) {
          static const T defaults{};
          if (member == defaults.*(field.member)) return;
        }
        out.key(field.key);
        write_value(out, member);
      }
    };
    (one(std::integral_constant<std::size_t, I>{}), ...);
    (void)one;
  }(std::make_index_sequence<Info::kFieldCount>{});
}

template <class Out, class T>
void write_union(Out& out, const T& value) {
  constexpr auto& desc = UnionInfo<T>::desc;
  const auto& var = variant_base(value);
  if (var.valueless_by_exception()) {
    out.null();
    return;
  }
  with_alternative<T>(var.index(), [&](auto index) {
    constexpr std::size_t i = decltype(index)::value;
    constexpr auto& alt = alternative_at<T, i>();
    constexpr bool unit = alt.kind == AlternativeKind::unit;
    const auto& data = std::get<i>(var);
    constexpr Tagging::Form form = desc.tagging.form;
    if constexpr (form == Tagging::Form::external) {
      if constexpr (unit) {
        out.string(alt.tag);
      } else {
        out.begin_object();
        out.key(alt.tag);
        write_value(out, data);
        out.end_object();
      }
    } else if constexpr (form == Tagging::Form::internal) {
      out.begin_object();
      out.key(desc.tagging.tag_key);
      out.string(alt.tag);
      if constexpr (!unit) write_record_fields(out, data);
      out.end_object();
    } else if constexpr (form == Tagging::Form::adjacent) {
      out.begin_object();
      out.key(desc.tagging.tag_key);
      out.string(alt.tag);
      if constexpr (!unit) {
        out.key(desc.tagging.content_key);
        write_value(out, data);
      }
      out.end_object();
    } else {
      if constexpr (unit) out.null();
      else write_value(out, data);
    }
    return true;
  });
}

template <class Out, class T>
void write_value(Out& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out.boolean(value);
  } else if constexpr (kIsInteger<T>) {
    if constexpr (std::is_signed_v<T>) out.signed_integer(value);
    else out.unsigned_integer(value);
  } else if constexpr (kIsU128<T>) {
    out.unsigned_integer128(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    out.floating(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.string(value);
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    out.begin_array();
    for (char16_t unit : value) out.unsigned_integer(static_cast<std::uint16_t>(unit));
    out.end_array();
  } else if constexpr (std::is_same_v<T, Value>) {
    out.value(value);
  } else if constexpr (is_optional<T>::value) {
    if (value) write_value(out, *value);
    else out.null();
  } else if constexpr (is_vector<T>::value) {
    out.begin_array();
    for (const auto& item : value) write_value(out, static_cast<const typename T::value_type&>(item));
    out.end_array();
  } else if constexpr (is_string_map<T>::value) {
    out.begin_object();
    for (const auto& [key, item] : value) {
      out.key(key);
      write_value(out, item);
    }
    out.end_object();
  } else if constexpr (Record<T>) {
    out.begin_object();
    write_record_fields(out, value);
    out.end_object();
  } else if constexpr (Enum<T>) {
    for (const auto& v : EnumInfo<T>::desc.variants) {
      if (v.value == value) {
        out.string(v.name);
        return;
      }
    }
    out.null();
  } else if constexpr (Union<T>) {
    write_union(out, value);
  } else if constexpr (Custom<T>) {
    out.value(mirel_json_encode(value));
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON form: declare it with MIREL_RECORD/MIREL_ENUM/MIREL_UNION");
  }
}

}  // namespace mirel::json::detail
