#pragma once
// Reading records, enumerations and plain values (machinery behind record.h; include record.h).
//
// One reader serves two sources (record_sources.h): a Value (IPC arguments; objects in byte order of keys, no
// positions) and a TextDocument (stored text; text order, repeated keys, positions). Errors are
// positioned the way a streaming reader would report them: a scalar of the wrong type just after
// the scalar, a container of the wrong type at its first byte, a missing field or a short array
// just after the closing bracket, an unknown or repeated key just after the key. Values of tagged
// unions are buffered before their variant is known, so failures inside them carry no position of
// their own and take the position just after the enclosing value.


#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/record_descriptors.h"
#include "core/json/record_errors.h"
#include "core/json/record_sources.h"

namespace mirel::json::detail {

// Defined in record_unions.h.
template <class T, class Src>
bool read_union(const Src& src, T& out, Ctx& ctx);

// ---- Reading ----------------------------------------------------------------------------------

template <class T, class Src>
bool read_value(const Src& src, T& out, Ctx& ctx);

template <class T, class Src>
bool read_integer(const Src& src, T& out, Ctx& ctx, std::string_view expected) {
  switch (src.kind()) {
    case Kind::unsigned_integer: {
      std::uint64_t v = src.unsigned_value();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fail_value(src, expected, ctx);
      out = static_cast<T>(v);
      return true;
    }
    case Kind::negative_integer: {
      std::int64_t v = src.signed_value();
      if constexpr (std::is_unsigned_v<T>) {
        return fail_value(src, expected, ctx);
      } else {
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return fail_value(src, expected, ctx);
        out = static_cast<T>(v);
        return true;
      }
    }
    default: return fail_type(src, expected, ctx);
  }
}

// Names a record in errors: "struct X" or, for a struct variant, "struct variant U::V".
struct Naming {
  std::string_view prefix;  // "struct " or "struct variant "
  std::string_view name;
  std::string_view variant;
  std::string text() const {
    std::string t(prefix);
    t += name;
    if (!variant.empty()) {
      t += "::";
      t += variant;
    }
    return t;
  }
};

template <class F, class T, class Src>
bool read_field(const F& field, const Src& child, T& out, Ctx& ctx) {
  using M = typename F::member_type;
  M& member = out.*(field.member);
  if constexpr (kIsInteger<M>) {
    if (field.flags.has(record_dsl::machine_word))
      return read_integer(child, member, ctx, std::is_signed_v<M> ? "isize" : "usize");
  } else if constexpr (is_optional<M>::value && machine_word_integer<M>::value) {
    if (field.flags.has(record_dsl::machine_word)) {
      using I = typename M::value_type;
      if (child.kind() == Kind::null) {
        member.reset();
        return true;
      }
      I value{};
      if (!read_integer(child, value, ctx, std::is_signed_v<I> ? "isize" : "usize")) return false;
      member = value;
      return true;
    }
  }
  return read_value(child, member, ctx);
}

template <class T, class Obj>
bool read_record_object(const Obj& obj, T& out, Ctx& ctx);

template <std::size_t I, class T, class Obj, class Src>
bool finish_field(const Obj& obj, T& out, Ctx& ctx, const std::vector<std::pair<std::string_view, Src>>& rest) {
  constexpr auto& field = std::get<I>(RecordInfo<T>::desc.fields);
  using M = typename std::remove_cvref_t<decltype(field)>::member_type;
  if constexpr (field.flags.has(record_dsl::flatten)) {
    static_assert(Record<M>, "only a record can be flattened");
    MemberList<Src, Obj> members(obj, rest);
    return read_record_object(members, out.*(field.member), ctx);
  } else if constexpr (is_optional<M>::value) {
    if constexpr (!field.flags.has(record_dsl::with_default)) out.*(field.member) = std::nullopt;
    return true;
  } else if constexpr (field.flags.has(record_dsl::with_default)) {
    return true;
  } else {
    ctx.fail(missing_field(field.key));
    obj.at_end(ctx);
    return false;
  }
}

template <class T, class Obj>
bool read_record_object(const Obj& obj, T& out, Ctx& ctx) {
  using Info = RecordInfo<T>;
  constexpr std::size_t n = Info::kFieldCount;
  using Src = std::conditional_t<Obj::kText, TextSource, ValueSource>;
  std::array<bool, n> seen{};
  std::vector<std::pair<std::string_view, Src>> rest;
  bool ok = obj.each_member([&](std::string_view key, const Src& child, std::size_t key_offset) {
    int index = find_field(Info::desc, key);
    if (index < 0) {
      if constexpr (Info::kHasFlatten) {
        rest.emplace_back(key, child);
        return true;
      }
      if (!Info::desc.deny_unknown_fields) return true;
      ctx.fail(unknown_field(key, field_keys(Info::desc)));
      child.locate_key(ctx, key_offset, true);
      return false;
    }
    const auto slot = static_cast<std::size_t>(index);
    if (seen[slot]) {
      with_field(Info::desc, slot, [&](const auto& f) { return ctx.fail(duplicate_field(f.key)); });
      child.locate_key(ctx, key_offset, true);
      return false;
    }
    seen[slot] = true;
    if (with_field(Info::desc, slot, [&](const auto& f) { return read_field(f, child, out, ctx); })) return true;
    child.after_ws(ctx);
    return false;
  });
  if (!ok) return false;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((seen[I] || finish_field<I>(obj, out, ctx, rest)) && ...);
  }(std::make_index_sequence<n>{});
}

template <class T, class Arr>
bool read_record_array(const Arr& arr, T& out, Ctx& ctx, const Naming& naming) {
  using Info = RecordInfo<T>;
  constexpr std::size_t n = Info::kFieldCount;
  std::size_t given = 0;
  const std::size_t length = arr.size();
  bool ok = arr.each_element([&](const auto& element) {
    if (given == n) {
      if (ctx.content) {
        ctx.fail(invalid_length(length, elements_in_sequence(n)));
      } else if constexpr (Arr::kText) {
        ctx.fail("trailing characters");
        element.peek_start(ctx);
      } else {
        ctx.fail(invalid_length(length, "fewer elements in array"));
      }
      return false;
    }
    if (with_field(Info::desc, given, [&](const auto& f) { return read_field(f, element, out, ctx); })) {
      ++given;
      return true;
    }
    element.after_ws(ctx);
    return false;
  });
  if (!ok) return false;
  for (std::size_t i = given; i < n; ++i) {
    bool defaulted = with_field(Info::desc, i, [](const auto& f) {
      return f.flags.has(record_dsl::with_default) && !f.flags.has(record_dsl::positional_required);
    });
    if (!defaulted) {
      ctx.fail(invalid_length(i, struct_with_elements(naming.text(), n)));
      arr.at_end(ctx);
      return false;
    }
  }
  return true;
}

template <class T, class Src>
bool read_record(const Src& src, T& out, Ctx& ctx, const Naming& naming) {
  DepthGuard guard(ctx);
  if (guard.exceeded()) return ctx.fail("recursion limit exceeded");
  switch (src.kind()) {
    case Kind::object: return read_record_object(src, out, ctx);
    case Kind::array:
      if constexpr (!RecordInfo<T>::kHasFlatten) return read_record_array(src, out, ctx, naming);
      [[fallthrough]];
    default: return fail_type(src, naming.text(), ctx);
  }
}

// ---- Enumerations of plain names ----------------------------------------------------------------

template <class Desc>
std::vector<std::string_view> variant_names(const Desc& d) {
  std::vector<std::string_view> names;
  for (const auto& v : d.variants) names.push_back(v.name);
  return names;
}

template <class E>
const EnumVariant<E>* find_variant(std::string_view name) {
  for (const auto& v : EnumInfo<E>::desc.variants)
    if (v.name == name) return &v;
  return nullptr;
}

// The one-key object form shared by enumerations and externally tagged unions; `on_variant`
// reads the member. From text the key is taken first and anything after its value is refused as
// "expected value"; a value must hold exactly one key.
template <class Src, class F>
bool read_single_key_object(const Src& src, Ctx& ctx, F&& on_variant) {
  const bool text = Src::kText && !ctx.content;
  if (!text && src.size() != 1) {
    Unexpected map;
    map.what = Unexpected::What::map;
    return ctx.fail(invalid_value(map, "map with a single key"));
  }
  bool first = true;
  bool ok = true;
  std::size_t after_first = kNoOffset;
  src.each_member([&](std::string_view key, const Src& child, std::size_t key_offset) {
    if (!first) {
      ctx.fail("expected value");
      ctx.locate(after_first);
      return ok = false;
    }
    first = false;
    if constexpr (Src::kText) after_first = child.doc().skip_whitespace(child.node().end);
    return ok = on_variant(key, child, key_offset);
  });
  if (ok && first) {
    ctx.fail("expected value");
    if constexpr (Src::kText) {
      const auto& doc = src.doc();
      ctx.locate(std::min(doc.skip_whitespace(src.node().start + 1) + 1, doc.text().size()));
    }
    return false;
  }
  return ok;
}

// Neither a string nor an object where an enumeration was expected.
template <class Src>
bool fail_not_string_or_map(const Src& src, Ctx& ctx) {
  if (Src::kText && !ctx.content) {
    ctx.fail("expected value");
    src.peek_start(ctx);
    return false;
  }
  return fail_type(src, "string or map", ctx);
}

template <class E, class Src>
bool read_enum(const Src& src, E& out, Ctx& ctx) {
  constexpr auto& desc = EnumInfo<E>::desc;
  if (src.kind() == Kind::string) {
    const auto* v = find_variant<E>(src.string());
    if (!v) {
      ctx.fail(unknown_variant(src.string(), variant_names(desc)));
      src.at_end(ctx);
      return false;
    }
    out = v->value;
    return true;
  }
  if (src.kind() == Kind::object) {
    return read_single_key_object(src, ctx, [&](std::string_view key, const Src& child, std::size_t key_offset) {
      const auto* v = find_variant<E>(key);
      if (!v) {
        ctx.fail(unknown_variant(key, variant_names(desc)));
        child.locate_key(ctx, key_offset, false);
        return false;
      }
      if (!is_unit_value(child, ctx)) return fail_type(child, desc.option.unit_expected, ctx);
      out = v->value;
      return true;
    });
  }
  return fail_not_string_or_map(src, ctx);
}

// ---- Any value ----------------------------------------------------------------------------------

template <class T, class Src>
bool read_value(const Src& src, T& out, Ctx& ctx) {
  if constexpr (std::is_same_v<T, bool>) {
    if (src.kind() != Kind::boolean) return fail_type(src, "a boolean", ctx);
    out = src.boolean();
    return true;
  } else if constexpr (kIsInteger<T>) {
    return read_integer(src, out, ctx, integer_name<T>());
  } else if constexpr (kIsU128<T>) {
    std::uint64_t value = 0;
    if (!read_integer(src, value, ctx, "u128")) return false;
    out = value;
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    switch (src.kind()) {
      case Kind::unsigned_integer: out = static_cast<T>(src.unsigned_value()); return true;
      case Kind::negative_integer: out = static_cast<T>(src.signed_value()); return true;
      case Kind::floating: out = static_cast<T>(src.float_value()); return true;
      default: return fail_type(src, sizeof(T) == 4 ? "f32" : "f64", ctx);
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (src.kind() != Kind::string) return fail_type(src, "a string", ctx);
    out.assign(src.string());
    return true;
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    if (src.kind() != Kind::array) return fail_type(src, "a sequence", ctx);
    out.clear();
    out.reserve(src.size());
    return src.each_element([&](const Src& element) {
      std::uint16_t unit = 0;
      if (!read_integer(element, unit, ctx, "u16")) return false;
      out.push_back(static_cast<char16_t>(unit));
      return true;
    });
  } else if constexpr (std::is_same_v<T, Value>) {
    out = src.to_value();
    return true;
  } else if constexpr (is_optional<T>::value) {
    if (src.kind() == Kind::null) {
      out.reset();
      return true;
    }
    typename T::value_type inner{};
    if (!read_value(src, inner, ctx)) return false;
    out = std::move(inner);
    return true;
  } else if constexpr (is_vector<T>::value) {
    if (src.kind() != Kind::array) return fail_type(src, "a sequence", ctx);
    DepthGuard guard(ctx);
    if (guard.exceeded()) return ctx.fail("recursion limit exceeded");
    out.clear();
    out.reserve(src.size());
    return src.each_element([&](const Src& element) {
      typename T::value_type item{};
      if (!read_value(element, item, ctx)) {
        element.after_ws(ctx);
        return false;
      }
      out.push_back(std::move(item));
      return true;
    });
  } else if constexpr (is_string_map<T>::value) {
    if (src.kind() != Kind::object) return fail_type(src, "a map", ctx);
    DepthGuard guard(ctx);
    if (guard.exceeded()) return ctx.fail("recursion limit exceeded");
    out.clear();
    return src.each_member([&](std::string_view key, const Src& child, std::size_t) {
      typename T::mapped_type item{};
      if (!read_value(child, item, ctx)) {
        child.after_ws(ctx);
        return false;
      }
      out.insert_or_assign(std::string(key), std::move(item));
      return true;
    });
  } else if constexpr (Record<T>) {
    return read_record(src, out, ctx, Naming{"struct ", RecordInfo<T>::desc.name, {}});
  } else if constexpr (Enum<T>) {
    return read_enum(src, out, ctx);
  } else if constexpr (Union<T>) {
    return read_union(src, out, ctx);
  } else if constexpr (Custom<T>) {
    Result<T> decoded = mirel_json_decode(src.to_value(), static_cast<const T*>(nullptr));
    if (!decoded.ok()) return ctx.fail(decoded.error().message);
    out = std::move(decoded).value();
    return true;
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON form: declare it with MIREL_RECORD/MIREL_ENUM/MIREL_UNION");
  }
}

}  // namespace mirel::json::detail
