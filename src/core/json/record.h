#pragma once
// Records: declared once, read and written by the record layer.
//
//   struct SaveFileRequest { std::string path; std::string content; std::optional<FileState> expected; };
//   MIREL_RECORD(SaveFileRequest, "SaveFileRequest",
//                field(&SaveFileRequest::path, "path", required),
//                field(&SaveFileRequest::content, "content", with_default),
//                field(&SaveFileRequest::expected, "expectedFile", optional | omit_if_none));
//
//   Result<SaveFileRequest> r = json::decode<SaveFileRequest>(args["request"]);
//   std::string answer = json::encode_compact(record);   // {"path":…,"content":…,"expectedFile":null}
//
// Declare a record (MIREL_RECORD), an enumeration of plain names (MIREL_ENUM) or a union of
// alternatives (MIREL_UNION) at namespace scope, in the namespace of its type: the declaration is a
// function found by argument-dependent lookup.
//
// Reading (decode from a Value, decode_text from JSON text):
//  - object form: entries visited in the source's order (a Value: ascending byte order of keys;
//    text: the text's order), unknown keys skipped (or refused with `deny_unknown_fields`), the
//    first failure ends the read; then in declaration order: required and absent -> "missing field",
//    std::optional absent -> none, with_default absent -> the member's value in a default-constructed
//    record (so `int retries = 3;` defaults to 3).
//  - array form: the field values by position; an optional field must be given (null for none);
//    when the array ends, with_default fields keep their default (unless also positional_required)
//    and the first other field fails
//    "invalid length {its position}, expected struct X with N elements"; too many elements give
//    "invalid length {len}, expected fewer elements in array" (text: "trailing characters").
//  - from text additionally: a key given twice is "duplicate field", and errors end with
//    " at line L column C" where the reader stopped.
//
// Writing: encode_compact / encode_pretty write text in declaration order; encode() builds a Value,
// whose objects (like every Value object) list keys in ascending byte order. Optional fields that
// are none are written as null unless flagged omit_if_none / omit_if_empty / omit_if_default.
//
// Field types: bool, integers (error names u8..u64, i8..i64; `machine_word` says usize/isize),
// unsigned __int128 (u128: read from the u64 range, written in full), float/double, std::string, std::u16string (an array of UTF-16 code units), std::optional<T>,
// std::vector<T>, std::map<std::string, T>, Value (kept exactly), records, enums, unions, and types
// with ADL hooks `Result<T> mirel_json_decode(const json::Value&, const T*)` and
// `json::Value mirel_json_encode(const T&)`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/json/reader.h"
#include "core/json/record_errors.h"
#include "core/json/text_document.h"
#include "core/json/value.h"
#include "core/json/writer.h"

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

// ---- Public operations (defined in record_detail.h) -----------------------------------------

// Reads a T from a JSON value (IPC arguments, parts of larger documents).
template <class T>
Result<T> decode(const Value& value);

// Reads a T from JSON text (stored files and lines): text order, repeated keys refused,
// errors with their position.
template <class T>
Result<T> decode_text(std::string_view text);

// Reads a T from one node of JSON text already read (a payload kept from a larger message), by the
// rules of decode_text; positions count in the document's whole text.
template <class T>
Result<T> decode(const TextDocument& document, std::uint32_t node);

// Writes a T as a JSON value (object keys in byte order).
template <class T>
Value encode(const T& value);

// Writes a T as compact / pretty JSON text, records in declaration order.
template <class T>
std::string encode_compact(const T& value);
template <class T>
std::string encode_pretty(const T& value);
template <class T>
void encode_to(Writer& writer, const T& value);

}  // namespace mirel::json

#include "core/json/record_detail.h"  // IWYU pragma: export

// Declares a record: MIREL_RECORD(Type, "TypeName", [deny_unknown_fields,] field(...), ...).
#define MIREL_RECORD(Type, Name, ...)                                                      \
  [[maybe_unused]] constexpr auto mirel_record_descriptor(const Type*) {                   \
    using namespace ::mirel::json::record_dsl;                                             \
    return ::mirel::json::detail::make_record<Type>(Name __VA_OPT__(, ) __VA_ARGS__);      \
  }

// Declares an enumeration of plain names (externally tagged, no data):
// MIREL_ENUM(Type, "TypeName", variant(Type::a, "a"), variant(Type::b, "b")).
#define MIREL_ENUM(Type, Name, ...)                                                        \
  [[maybe_unused]] constexpr auto mirel_enum_descriptor(const Type*) {                     \
    using namespace ::mirel::json::record_dsl;                                             \
    return ::mirel::json::detail::make_enum<Type>(Name __VA_OPT__(, ) __VA_ARGS__);        \
  }

// Declares a union: Type derives from std::variant<A, B, ...>; one alternative per variant type,
// in the variant's order: MIREL_UNION(Type, "TypeName", internally_tagged("type"),
// alternative<A>("a"), struct_alternative<B>("b", "B"), unit_alternative<C>("c")).
#define MIREL_UNION(Type, Name, TaggingForm, ...)                                          \
  [[maybe_unused]] constexpr auto mirel_union_descriptor(const Type*) {                    \
    using namespace ::mirel::json::record_dsl;                                             \
    return ::mirel::json::detail::make_union<Type>(Name, TaggingForm __VA_OPT__(, ) __VA_ARGS__); \
  }
