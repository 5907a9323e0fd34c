#pragma once
// Edit lists between two JSON states: the payload of a stored "state_patch" event.
//
// A path addresses a place inside a state (keys of objects, indexes of arrays, outermost first).
// `diff_session_state` produces the list that turns one state into another; `apply_session_patch`
// replays a list. A stored list must keep meaning the same thing in every release, so both the
// producing rules and the apply rules (with their error texts) are fixed.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/sha256.h"
#include "core/json/record.h"
#include "core/json/value.h"

namespace mirel::agent {

// A key (JSON string) or an index (non-negative JSON integer).
struct JsonPathSegment : std::variant<std::string, std::uint64_t> {
  using variant::variant;
};
MIREL_UNION(JsonPathSegment, "JsonPathSegment", untagged, alternative<std::string>("Key"),
            alternative<std::uint64_t>("Index"));

using JsonPath = std::vector<JsonPathSegment>;

struct JsonPatchSet {
  JsonPath path;
  json::Value value;
};
MIREL_RECORD(JsonPatchSet, "Set", field(&JsonPatchSet::path, "path", required),
             field(&JsonPatchSet::value, "value", required));

struct JsonPatchRemove {
  JsonPath path;
};
MIREL_RECORD(JsonPatchRemove, "Remove", field(&JsonPatchRemove::path, "path", required));

struct JsonPatchAppendString {
  JsonPath path;
  std::string suffix;
};
MIREL_RECORD(JsonPatchAppendString, "AppendString", field(&JsonPatchAppendString::path, "path", required),
             field(&JsonPatchAppendString::suffix, "suffix", required));

struct JsonPatchAppendArray {
  JsonPath path;
  std::vector<json::Value> values;
};
MIREL_RECORD(JsonPatchAppendArray, "AppendArray", field(&JsonPatchAppendArray::path, "path", required),
             field(&JsonPatchAppendArray::values, "values", required));

struct JsonPatchOperation
    : std::variant<JsonPatchSet, JsonPatchRemove, JsonPatchAppendString, JsonPatchAppendArray> {
  using variant::variant;
};
MIREL_UNION(JsonPatchOperation, "JsonPatchOperation", internally_tagged("op"),
            struct_alternative<JsonPatchSet>("set", "Set"),
            struct_alternative<JsonPatchRemove>("remove", "Remove"),
            struct_alternative<JsonPatchAppendString>("append_string", "AppendString"),
            struct_alternative<JsonPatchAppendArray>("append_array", "AppendArray"));

using JsonPatch = std::vector<JsonPatchOperation>;

// Equality as the store sees states: same kind and content; an integer never equals a floating
// number, and floating numbers are compared bit for bit, so 0.0 and -0.0 differ (their digests
// differ too, and a change between them must be storable).
bool json_values_identical(const json::Value& a, const json::Value& b);

// The operations that turn `old_state` into `new_state`; empty when the two are identical.
JsonPatch diff_session_state(const json::Value& old_state, const json::Value& new_state);

// Applies `patch` in order; stops at the first failing operation, the earlier ones staying applied.
Status apply_session_patch(json::Value& state, const JsonPatch& patch);

// A stored payload: a JSON array of operation objects. Errors are the record reader's texts.
Result<JsonPatch> json_patch_from_value(const json::Value& payload);
json::Value json_patch_to_value(const JsonPatch& patch);

// Feeds a typed, spelling-independent encoding of `value` into `hash`: one tag byte per value,
// lengths and counts as 8-byte little-endian integers, object entries in ascending key order.
void feed_json_value_digest(Sha256& hash, const json::Value& value);

}  // namespace mirel::agent
