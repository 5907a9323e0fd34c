#include "agent/sessions/json_patch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#include "core/json/reader.h"

#include "core/json/writer.h"

namespace mirel::agent {
namespace {

using json::Value;

bool integers_equal(const Value& a, const Value& b) {
  const bool a_negative = a.is_number_integer() && a.get<std::int64_t>() < 0;
  const bool b_negative = b.is_number_integer() && b.get<std::int64_t>() < 0;
  if (a_negative != b_negative) return false;
  if (a_negative) return a.get<std::int64_t>() == b.get<std::int64_t>();
  return a.get<std::uint64_t>() == b.get<std::uint64_t>();
}

// Follows `count` segments of `path` from `state`; every step must exist.
Result<Value*> resolve(Value& state, const JsonPath& path, std::size_t count) {
  Value* current = &state;
  for (std::size_t i = 0; i < count; ++i) {
    const JsonPathSegment& segment = path[i];
    if (const auto* key = std::get_if<std::string>(&segment)) {
      if (!current->is_object()) return fail("Session patch object path is missing key `" + *key + "`");
      auto found = current->find(*key);
      if (found == current->end()) return fail("Session patch object path is missing key `" + *key + "`");
      current = &*found;
    } else {
      const std::uint64_t index = std::get<std::uint64_t>(segment);
      if (!current->is_array() || index >= current->size())
        return fail("Session patch array path is missing index " + std::to_string(index));
      current = &(*current)[static_cast<std::size_t>(index)];
    }
  }
  return current;
}

Status apply_set(Value& state, const JsonPatchSet& op) {
  if (op.path.empty()) {
    state = op.value;
    return {};
  }
  auto parent = resolve(state, op.path, op.path.size() - 1);
  if (!parent.ok()) return parent.failure();
  Value& target = **parent;
  const JsonPathSegment& last = op.path.back();
  if (const auto* key = std::get_if<std::string>(&last)) {
    if (!target.is_object()) return fail("Session patch set parent is not an object");
    target[*key] = op.value;
    return {};
  }
  const std::uint64_t index = std::get<std::uint64_t>(last);
  if (!target.is_array()) return fail("Session patch set parent is not an array");
  if (index >= target.size()) return fail("Session patch set index " + std::to_string(index) + " is missing");
  target[static_cast<std::size_t>(index)] = op.value;
  return {};
}

Status apply_remove(Value& state, const JsonPatchRemove& op) {
  if (op.path.empty()) return fail("Session patch path cannot be empty");
  auto parent = resolve(state, op.path, op.path.size() - 1);
  if (!parent.ok()) return parent.failure();
  Value& target = **parent;
  const JsonPathSegment& last = op.path.back();
  if (const auto* key = std::get_if<std::string>(&last)) {
    if (!target.is_object()) return fail("Session patch remove parent is not an object");
    target.erase(*key);
    return {};
  }
  const std::uint64_t index = std::get<std::uint64_t>(last);
  if (!target.is_array()) return fail("Session patch remove parent is not an array");
  if (index >= target.size()) return fail("Session patch remove index " + std::to_string(index) + " is missing");
  target.erase(static_cast<std::size_t>(index));
  return {};
}

Status apply_append_string(Value& state, const JsonPatchAppendString& op) {
  auto target = resolve(state, op.path, op.path.size());
  if (!target.ok()) return target.failure();
  if (!(*target)->is_string()) return fail("Session patch append_string target is not a string");
  (*target)->get_ref<std::string&>().append(op.suffix);
  return {};
}

Status apply_append_array(Value& state, const JsonPatchAppendArray& op) {
  auto target = resolve(state, op.path, op.path.size());
  if (!target.ok()) return target.failure();
  if (!(*target)->is_array()) return fail("Session patch append_array target is not an array");
  for (const Value& value : op.values) (*target)->push_back(value);
  return {};
}

void diff_into(const Value& a, const Value& b, JsonPath& path, JsonPatch& out) {
  if (json_values_identical(a, b)) return;
  if (a.is_string() && b.is_string()) {
    const auto& old_text = a.get_ref<const std::string&>();
    const auto& new_text = b.get_ref<const std::string&>();
    if (new_text.size() > old_text.size() && new_text.compare(0, old_text.size(), old_text) == 0) {
      out.emplace_back(JsonPatchAppendString{path, new_text.substr(old_text.size())});
      return;
    }
  } else if (a.is_array() && b.is_array() && b.size() >= a.size()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      path.emplace_back(std::uint64_t{i});
      diff_into(a[i], b[i], path, out);
      path.pop_back();
    }
    if (b.size() > a.size()) {
      std::vector<Value> extra(b.begin() + static_cast<std::ptrdiff_t>(a.size()), b.end());
      out.emplace_back(JsonPatchAppendArray{path, std::move(extra)});
    }
    return;
  } else if (a.is_object() && b.is_object()) {
    // Both maps iterate in ascending byte order of their keys: a merge walk visits the union in order.
    const auto& old_map = a.get_ref<const Value::object_t&>();
    const auto& new_map = b.get_ref<const Value::object_t&>();
    auto old_it = old_map.begin();
    auto new_it = new_map.begin();
    while (old_it != old_map.end() || new_it != new_map.end()) {
      const bool take_old = new_it == new_map.end() || (old_it != old_map.end() && old_it->first < new_it->first);
      const bool take_new = old_it == old_map.end() || (new_it != new_map.end() && new_it->first < old_it->first);
      if (take_old) {
        path.emplace_back(old_it->first);
        out.emplace_back(JsonPatchRemove{path});
        path.pop_back();
        ++old_it;
      } else if (take_new) {
        path.emplace_back(new_it->first);
        out.emplace_back(JsonPatchSet{path, new_it->second});
        path.pop_back();
        ++new_it;
      } else {
        path.emplace_back(old_it->first);
        diff_into(old_it->second, new_it->second, path, out);
        path.pop_back();
        ++old_it;
        ++new_it;
      }
    }
    return;
  }
  out.emplace_back(JsonPatchSet{path, b});
}

std::size_t value_depth(const Value& value) {
  std::size_t deepest = 0;
  if (value.is_array() || value.is_object())
    for (const Value& child : value) deepest = std::max(deepest, value_depth(child));
  return value.is_array() || value.is_object() ? deepest + 1 : 0;
}

std::size_t operation_nesting(const JsonPatchOperation& operation) {
  return std::visit(
      [](const auto& op) -> std::size_t {
        using Op = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<Op, JsonPatchSet>) return op.path.size() + value_depth(op.value);
        else if constexpr (std::is_same_v<Op, JsonPatchAppendArray>) {
          std::size_t deepest = 0;
          for (const Value& value : op.values) deepest = std::max(deepest, value_depth(value));
          return op.path.size() + 1 + deepest;
        } else return op.path.size();
      },
      static_cast<const JsonPatchOperation::variant&>(operation));
}

void feed_u64(Sha256& hash, std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  hash.update(std::string_view(bytes, 8));
}

}  // namespace

bool json_values_identical(const Value& a, const Value& b) {
  const json::Kind kind_a = json::kind_of(a);
  const json::Kind kind_b = json::kind_of(b);
  if (kind_a != kind_b) return false;
  switch (kind_a) {
    case json::Kind::null: return true;
    case json::Kind::boolean: return a.get<bool>() == b.get<bool>();
    case json::Kind::unsigned_integer:
    case json::Kind::negative_integer: return integers_equal(a, b);
    case json::Kind::floating:
      return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    case json::Kind::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case json::Kind::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!json_values_identical(a[i], b[i])) return false;
      return true;
    }
    case json::Kind::object: {
      const auto& map_a = a.get_ref<const Value::object_t&>();
      const auto& map_b = b.get_ref<const Value::object_t&>();
      if (map_a.size() != map_b.size()) return false;
      for (auto it_a = map_a.begin(), it_b = map_b.begin(); it_a != map_a.end(); ++it_a, ++it_b)
        if (it_a->first != it_b->first || !json_values_identical(it_a->second, it_b->second)) return false;
      return true;
    }
  }
  return false;
}

JsonPatch diff_session_state(const Value& old_state, const Value& new_state) {
  JsonPatch out;
  JsonPath path;
  diff_into(old_state, new_state, path, out);
  return out;
}

Status apply_session_patch(Value& state, const JsonPatch& patch) {
  for (const JsonPatchOperation& operation : patch) {
    // Stored states never nest deeper than the JSON reader's limit; a patch that would build a
    // deeper one (a long path and a deep value) is refused, so no walk of a state recurses without bound.
    if (operation_nesting(operation) > json::kMaxNestingDepth) return fail("Session patch path is nested too deeply");
    Status applied = std::visit(
        [&](const auto& op) -> Status {
          using Op = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<Op, JsonPatchSet>) return apply_set(state, op);
          else if constexpr (std::is_same_v<Op, JsonPatchRemove>) return apply_remove(state, op);
          else if constexpr (std::is_same_v<Op, JsonPatchAppendString>) return apply_append_string(state, op);
          else return apply_append_array(state, op);
        },
        static_cast<const JsonPatchOperation::variant&>(operation));
    if (!applied.ok()) return applied;
  }
  return {};
}

Result<JsonPatch> json_patch_from_value(const Value& payload) { return json::decode<JsonPatch>(payload); }

Value json_patch_to_value(const JsonPatch& patch) { return json::encode(patch); }

void feed_json_value_digest(Sha256& hash, const Value& value) {
  switch (json::kind_of(value)) {
    case json::Kind::null: hash.update("n"); return;
    case json::Kind::boolean: hash.update(value.get<bool>() ? "t" : "f"); return;
    case json::Kind::unsigned_integer:
    case json::Kind::negative_integer:
    case json::Kind::floating: {
      hash.update("d");
      hash.update(json::write_compact(value));
      hash.update(";");
      return;
    }
    case json::Kind::string: {
      const auto& text = value.get_ref<const std::string&>();
      hash.update("s");
      feed_u64(hash, text.size());
      hash.update(text);
      return;
    }
    case json::Kind::array:
      hash.update("a");
      feed_u64(hash, value.size());
      for (const Value& element : value) feed_json_value_digest(hash, element);
      return;
    case json::Kind::object:
      hash.update("o");
      feed_u64(hash, value.size());
      for (const auto& [key, member] : value.get_ref<const Value::object_t&>()) {
        feed_u64(hash, key.size());
        hash.update(key);
        feed_json_value_digest(hash, member);
      }
      return;
  }
}

}  // namespace mirel::agent
