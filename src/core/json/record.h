#pragma once
// Records: declared once, read and written by the record layer.
//
//   struct SaveFileRequest { std::string path; std::string content; std::optional<FileState> expected; };
//   MIREL_RECORD(SaveFileRequest,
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

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json/record_descriptors.h"  // IWYU pragma: export
#include "core/json/record_reading.h"
#include "core/json/record_sources.h"
#include "core/json/record_unions.h"
#include "core/json/record_writing.h"
#include "core/json/text_document.h"
#include "core/json/value.h"
#include "core/json/writer.h"

namespace mirel::json {

// ---- Public operations ----------------------------------------------------------------------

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


// ---- Definitions ----------------------------------------------------------------------------

template <class T>
Result<T> decode(const Value& value) {
  T out{};
  detail::Ctx ctx;
  if (!detail::read_value(detail::ValueSource(value), out, ctx)) return fail(std::move(ctx.message));
  return out;
}

template <class T>
Result<T> decode(const TextDocument& document, std::uint32_t node) {
  T out{};
  detail::Ctx ctx;
  if (!detail::read_value(detail::TextSource(document, node), out, ctx)) {
    std::string message = std::move(ctx.message);
    if (ctx.offset != detail::kNoOffset) message += position_suffix(document.text(), ctx.offset);
    return fail(std::move(message));
  }
  return out;
}

template <class T>
Result<T> decode_text(std::string_view text) {
  Result<TextDocument> document = TextDocument::parse(text);
  if (!document.ok()) return document.failure();
  return decode<T>(*document, document->root());
}

template <class T>
Value encode(const T& value) {
  detail::ValueBuilder builder;
  detail::write_value(builder, value);
  return builder.take();
}

template <class T>
void encode_to(Writer& writer, const T& value) {
  detail::write_value(writer, value);
}

template <class T>
std::string encode_compact(const T& value) {
  std::string out;
  Writer writer(out, Writer::Style::compact);
  detail::write_value(writer, value);
  return out;
}

template <class T>
std::string encode_pretty(const T& value) {
  std::string out;
  Writer writer(out, Writer::Style::pretty);
  detail::write_value(writer, value);
  return out;
}

}  // namespace mirel::json

// Declares a record: MIREL_RECORD(Type, ["TypeName",] [deny_unknown_fields,] field(...), ...).
// Without a name of its own, errors name the record after its type ("struct Type").
#define MIREL_RECORD(Type, ...)                                                            \
  [[maybe_unused]] constexpr auto mirel_record_descriptor(const Type*) {                   \
    using namespace ::mirel::json::record_dsl;                                             \
    return ::mirel::json::detail::make_record<Type>(#Type __VA_OPT__(, ) __VA_ARGS__);     \
  }

// Declares an enumeration of plain names (externally tagged, no data):
// MIREL_ENUM(Type, ["TypeName",] variant(Type::a, "a"), variant(Type::b, "b")).
#define MIREL_ENUM(Type, ...)                                                              \
  [[maybe_unused]] constexpr auto mirel_enum_descriptor(const Type*) {                     \
    using namespace ::mirel::json::record_dsl;                                             \
    return ::mirel::json::detail::make_enum<Type>(#Type __VA_OPT__(, ) __VA_ARGS__);       \
  }

// Declares a union: Type derives from std::variant<A, B, ...>; one alternative per variant type,
// in the variant's order: MIREL_UNION(Type, ["TypeName",] internally_tagged("type"),
// alternative<A>("a"), struct_alternative<B>("b", "B"), unit_alternative<C>("c")).
#define MIREL_UNION(Type, ...)                                                             \
  [[maybe_unused]] constexpr auto mirel_union_descriptor(const Type*) {                    \
    using namespace ::mirel::json::record_dsl;                                             \
    return ::mirel::json::detail::make_union<Type>(#Type, __VA_ARGS__);                    \
  }
