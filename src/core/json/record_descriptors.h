#pragma once
// Declaring records, enumerations and unions: the words of MIREL_RECORD / MIREL_ENUM / MIREL_UNION
// (record_dsl), the descriptors they build, and the checks made on a declaration when it is compiled.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>
#include <concepts>

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::json {

// ---- Declarations --------------------------------------------------------------------------

struct FieldFlags {
  unsigned bits = 0;
  constexpr FieldFlags operator|(FieldFlags other) const { return FieldFlags{bits | other.bits}; }
  constexpr bool has(FieldFlags other) const { return (bits & other.bits) != 0; }
};

template <class Owner, class Member>
struct Field {
  using owner_type = Owner;
  using member_type = Member;
  Member Owner::*member;
  std::string_view key;
  FieldFlags flags;
  std::string_view alias{};  // a second key for the same field; both in one object are a repeat

  constexpr Field with_alias(std::string_view other) const {
    Field copy = *this;
    copy.alias = other;
    return copy;
  }
};

struct RecordOption {
  bool deny_unknown_fields = false;
};

template <class E>
struct EnumVariant {
  E value;
  std::string_view name;
};

struct EnumOption {
  // The expected text when a one-key object names a variant but holds something other than null.
  std::string_view unit_expected = "unit";
};

enum class AlternativeKind : unsigned char { unit, newtype, struct_variant };

template <class A>
struct Alternative {
  using type = A;
  std::string_view tag;
  AlternativeKind kind;
  std::string_view variant_name;  // for struct variants: "struct variant {Union}::{variant_name}"
};

struct Tagging {
  enum class Form : unsigned char { external, internal, adjacent, untagged };
  Form form = Form::external;
  std::string_view tag_key{};
  std::string_view content_key{};
  // Anywhere inside a value of this union, a variant without data (of an enumeration or of a
  // union) also reads from an empty object: `{"reject":{}}` as well as `{"reject":null}`.
  bool empty_object_units = false;

  constexpr Tagging with_empty_object_units() const {
    Tagging copy = *this;
    copy.empty_object_units = true;
    return copy;
  }
};

namespace record_dsl {
inline constexpr FieldFlags required{1u << 0};
inline constexpr FieldFlags optional{1u << 1};      // std::optional: absent or null is none
inline constexpr FieldFlags with_default{1u << 2};  // absent takes the default; null is refused
inline constexpr FieldFlags omit_if_none{1u << 3};  // not written when std::nullopt
inline constexpr FieldFlags omit_if_empty{1u << 4};  // not written when none or an empty container
inline constexpr FieldFlags omit_if_default{1u << 5};  // not written when equal to the default
inline constexpr FieldFlags flatten{1u << 6};  // a record whose keys sit in this record's object
inline constexpr FieldFlags machine_word{1u << 7};  // integer (or optional one) named usize/isize in errors
// With with_default: the default serves the object form only; the array form must reach the field.
inline constexpr FieldFlags positional_required{1u << 8};

inline constexpr RecordOption deny_unknown_fields{true};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(Member Owner::*member, std::string_view key, FieldFlags flags) {
  return Field<Owner, Member>{member, key, flags};
}

template <class E>
constexpr EnumVariant<E> variant(E value, std::string_view name) {
  return EnumVariant<E>{value, name};
}
constexpr EnumOption unit_expected(std::string_view text) { return EnumOption{text}; }

// A variant without data (A is an empty struct or std::monostate).
template <class A>
constexpr Alternative<A> unit_alternative(std::string_view tag) {
  return Alternative<A>{tag, AlternativeKind::unit, {}};
}
// A variant carrying one value of type A (a record's fields when A is a record).
template <class A>
constexpr Alternative<A> alternative(std::string_view tag) {
  return Alternative<A>{tag, AlternativeKind::newtype, {}};
}
// A variant with named fields of its own (A is a record); errors name "struct variant U::V".
template <class A>
constexpr Alternative<A> struct_alternative(std::string_view tag, std::string_view variant_name) {
  return Alternative<A>{tag, AlternativeKind::struct_variant, variant_name};
}

inline constexpr Tagging externally_tagged{Tagging::Form::external};
inline constexpr Tagging untagged{Tagging::Form::untagged};
constexpr Tagging internally_tagged(std::string_view tag_key) {
  return Tagging{Tagging::Form::internal, tag_key, {}};
}
constexpr Tagging adjacently_tagged(std::string_view tag_key, std::string_view content_key) {
  return Tagging{Tagging::Form::adjacent, tag_key, content_key};
}
}  // namespace record_dsl

}  // namespace mirel::json

namespace mirel::json::detail {

// ---- Type traits ------------------------------------------------------------------------------

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T> struct is_string_map : std::false_type {};
template <class T, class C, class A> struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
concept Record = requires(const T* p) { mirel_record_descriptor(p); };
template <class T>
concept Enum = std::is_enum_v<T> && requires(const T* p) { mirel_enum_descriptor(p); };
template <class T>
concept Union = requires(const T* p) { mirel_union_descriptor(p); };
template <class T>
concept Custom = requires(const Value& v, const T* p, const T& t) {
  { mirel_json_decode(v, p) } -> std::same_as<Result<T>>;
  { mirel_json_encode(t) } -> std::same_as<Value>;
};

template <class T>
constexpr bool kIsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>;
// Times in milliseconds that the program reports as 128-bit values; read from the u64 range.
template <class T>
constexpr bool kIsU128 = std::is_same_v<T, unsigned __int128>;

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  if constexpr (sizeof(T) == 1) return s ? "i8" : "u8";
  else if constexpr (sizeof(T) == 2) return s ? "i16" : "u16";
  else if constexpr (sizeof(T) == 4) return s ? "i32" : "u32";
  else return s ? "i64" : "u64";
}

// A member that `machine_word` may mark: an integer or an optional integer.
template <class M>
struct machine_word_integer {
  static constexpr bool value = kIsInteger<M>;
};
template <class M>
struct machine_word_integer<std::optional<M>> {
  static constexpr bool value = kIsInteger<M>;
};

// ---- Descriptors ------------------------------------------------------------------------------

template <class T, class... Fields>
struct RecordDescriptor {
  std::string_view name;
  bool deny_unknown_fields = false;
  std::tuple<Fields...> fields;
};

template <class X> struct is_field : std::false_type {};
template <class O, class M> struct is_field<Field<O, M>> : std::true_type {};

template <class T, class Arg>
constexpr auto field_tuple(const Arg& arg) {
  if constexpr (is_field<Arg>::value) {
    static_assert(std::is_same_v<typename Arg::owner_type, T> || std::is_base_of_v<typename Arg::owner_type, T>,
                  "field of another type");
    return std::tuple<Arg>(arg);
  } else {
    return std::tuple<>();
  }
}
template <class Arg>
constexpr bool option_deny(const Arg& arg) {
  if constexpr (std::is_same_v<Arg, RecordOption>) return arg.deny_unknown_fields;
  else return false;
}

template <class T, class Tuple>
struct RecordFromTuple;
template <class T, class... Fs>
struct RecordFromTuple<T, std::tuple<Fs...>> {
  using type = RecordDescriptor<T, Fs...>;
};

// A name given in a declaration (a string among its arguments) replaces the type's own.
template <class Arg>
constexpr void given_name(std::string_view& name, const Arg& arg) {
  if constexpr (std::is_convertible_v<const Arg&, std::string_view>) name = arg;
}

template <class T, class... Args>
constexpr auto make_record(std::string_view type_name, const Args&... args) {
  auto fields = std::tuple_cat(field_tuple<T>(args)...);
  using D = typename RecordFromTuple<T, decltype(fields)>::type;
  std::string_view name = type_name;
  (given_name(name, args), ...);
  return D{name, (option_deny(args) || ... || false), fields};
}

// Flags that only some member types can carry.
template <class F>
constexpr bool flags_fit(const F& f) {
  using M = typename F::member_type;
  return (!f.flags.has(record_dsl::optional) || is_optional<M>::value) &&
         (!f.flags.has(record_dsl::machine_word) || machine_word_integer<M>::value);
}

// A field says exactly one of required, optional and with_default, or optional | with_default (a
// std::optional that keeps its default when absent and is none when null); a flattened record says
// none (its own fields say theirs). A std::optional member is never required: it reads absent as none.
template <class F>
constexpr bool one_presence(const F& f) {
  using namespace record_dsl;
  const unsigned presence = f.flags.bits & (required.bits | optional.bits | with_default.bits);
  if (f.flags.has(flatten)) return presence == 0;
  if (presence == (optional.bits | with_default.bits)) return true;
  if (presence == 0 || (presence & (presence - 1)) != 0) return false;
  return !(is_optional<typename F::member_type>::value && presence == required.bits);
}

// No key (or alias) names two fields.
template <class Fields>
constexpr bool unique_keys(const Fields& fields) {
  std::array<std::string_view, 2 * std::tuple_size_v<Fields>> keys{};
  std::size_t count = 0;
  std::apply(
      [&](const auto&... f) {
        ((f.flags.has(record_dsl::flatten) ? void() : void(keys[count++] = f.key)), ...);
        ((f.alias.empty() ? void() : void(keys[count++] = f.alias)), ...);
      },
      fields);
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t j = i + 1; j < count; ++j)
      if (keys[i] == keys[j]) return false;
  return true;
}

template <class T>
struct RecordInfo {
  static constexpr auto desc = mirel_record_descriptor(static_cast<const T*>(nullptr));
  static constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(desc.fields)>;
  static constexpr bool kHasFlatten = std::apply(
      [](const auto&... f) { return (f.flags.has(record_dsl::flatten) || ... || false); }, desc.fields);
  static_assert(std::apply([](const auto&... f) { return (flags_fit(f) && ... && true); }, desc.fields),
                "a field marked optional must be a std::optional, one marked machine_word an integer or an "
                "optional integer");
  static_assert(std::apply([](const auto&... f) { return (one_presence(f) && ... && true); }, desc.fields),
                "every field is exactly one of required, optional, with_default and optional | with_default (a "
                "flattened one none); a std::optional is not required");
  static_assert(unique_keys(desc.fields), "two fields of a record share a key");
};

template <class D, class F>
bool with_field(const D& d, std::size_t index, F&& f) {
  bool result = false;
  std::size_t i = 0;
  std::apply([&](const auto&... field) { (void)((i++ == index ? (result = f(field), true) : false) || ...); },
             d.fields);
  return result;
}

template <class D>
int find_field(const D& d, std::string_view key) {
  int found = -1;
  int i = 0;
  std::apply(
      [&](const auto&... field) {
        (void)((!field.flags.has(record_dsl::flatten) &&
                        (field.key == key || (!field.alias.empty() && field.alias == key))
                    ? (found = i, true)
                    : (++i, false)) ||
               ...);
      },
      d.fields);
  return found;
}

template <class D>
std::vector<std::string_view> field_keys(const D& d) {
  std::vector<std::string_view> keys;
  std::apply([&](const auto&... field) { (keys.push_back(field.key), ...); }, d.fields);
  return keys;
}

template <class E, std::size_t N>
struct EnumDescriptor {
  std::string_view name;
  std::array<EnumVariant<E>, N> variants;
  EnumOption option;
};

template <class E, class Arg>
constexpr void enum_option(EnumOption& option, const Arg& arg) {
  if constexpr (std::is_same_v<Arg, EnumOption>) option = arg;
}
template <class E, class Arg>
constexpr auto enum_variant_tuple(const Arg& arg) {
  if constexpr (std::is_same_v<Arg, EnumVariant<E>>) return std::tuple<EnumVariant<E>>(arg);
  else return std::tuple<>();
}

template <class E, class... Args>
constexpr auto make_enum(std::string_view type_name, const Args&... args) {
  std::string_view name = type_name;
  (given_name(name, args), ...);
  auto variants = std::apply([](auto... v) { return std::array<EnumVariant<E>, sizeof...(v)>{v...}; },
                             std::tuple_cat(enum_variant_tuple<E>(args)...));
  EnumOption option;
  (enum_option<E>(option, args), ...);
  return EnumDescriptor<E, variants.size()>{name, variants, option};
}

template <class T>
struct EnumInfo {
  static constexpr auto desc = mirel_enum_descriptor(static_cast<const T*>(nullptr));
};

template <class... A>
std::variant<A...>& variant_base(std::variant<A...>& v) { return v; }
template <class... A>
const std::variant<A...>& variant_base(const std::variant<A...>& v) { return v; }

template <class T, class... Alts>
struct UnionDescriptor {
  std::string_view name;
  Tagging tagging;
  std::tuple<Alts...> alternatives;
};

template <class T, class... Alts>
constexpr auto make_union(std::string_view, std::string_view name, Tagging tagging, const Alts&... alts) {
  using V = std::remove_cvref_t<decltype(variant_base(std::declval<T&>()))>;
  static_assert(std::variant_size_v<V> == sizeof...(Alts), "one alternative per variant type");
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_assert((std::is_same_v<std::variant_alternative_t<I, V>,
                                  typename std::tuple_element_t<I, std::tuple<Alts...>>::type> && ...),
                  "alternatives in the variant's order");
  }(std::index_sequence_for<Alts...>{});
  return UnionDescriptor<T, Alts...>{name, tagging, std::tuple<Alts...>(alts...)};
}
// Without a name of its own, a union is named after its type.
template <class T, class... Alts>
constexpr auto make_union(std::string_view type_name, Tagging tagging, const Alts&... alts) {
  return make_union<T>(type_name, type_name, tagging, alts...);
}

template <class T>
struct UnionInfo {
  static constexpr auto desc = mirel_union_descriptor(static_cast<const T*>(nullptr));
  using variant_type = std::remove_cvref_t<decltype(variant_base(std::declval<T&>()))>;
  static constexpr std::size_t kCount = std::variant_size_v<variant_type>;
};

template <class T, std::size_t I>
constexpr const auto& alternative_at() { return std::get<I>(UnionInfo<T>::desc.alternatives); }
template <class T, std::size_t I>
using AlternativeType = std::variant_alternative_t<I, typename UnionInfo<T>::variant_type>;

}  // namespace mirel::json::detail
