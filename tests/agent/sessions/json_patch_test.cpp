#include "agent/sessions/json_patch.h"

#include <random>

#include <gtest/gtest.h>

#include "core/json/json.h"

namespace mirel::agent {
namespace {

json::Value J(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : json::Value();
}

std::string patch_text(const JsonPatch& patch) { return json::write_compact(json_patch_to_value(patch)); }

TEST(JsonPatch, DiffProducesTheStoredEditList) {
  struct Case {
    std::string_view old_state, new_state, patch;
  };
  const Case cases[] = {
      {R"("abc")", R"("abcd")", R"([{"op":"append_string","path":[],"suffix":"d"}])"},
      {R"("abc")", R"("ab")", R"([{"op":"set","path":[],"value":"ab"}])"},
      {R"("abc")", R"("xabc")", R"([{"op":"set","path":[],"value":"xabc"}])"},
      {R"([1,2])", R"([1,2,3])", R"([{"op":"append_array","path":[],"values":[3]}])"},
      {R"([1,2,3])", R"([1,2])", R"([{"op":"set","path":[],"value":[1,2]}])"},
      {R"([1,{"a":1}])", R"([1,{"a":2},5])",
       R"([{"op":"set","path":[1,"a"],"value":2},{"op":"append_array","path":[],"values":[5]}])"},
      {R"({"a":1,"b":2})", R"({"b":2,"c":3})",
       R"([{"op":"remove","path":["a"]},{"op":"set","path":["c"],"value":3}])"},
      // Keys in byte order: upper case before lower case.
      {R"({})", R"({"alpha":1,"Zeta":2})",
       R"([{"op":"set","path":["Zeta"],"value":2},{"op":"set","path":["alpha"],"value":1}])"},
      {R"({"a":1})", R"([1])", R"([{"op":"set","path":[],"value":[1]}])"},
      {R"(1)", R"(1.0)", R"([{"op":"set","path":[],"value":1.0}])"},
      // Only the sign of a zero differs: still a change, stored as a set.
      {R"({"t":0.0})", R"({"t":-0.0})", R"([{"op":"set","path":["t"],"value":-0.0}])"},
      {R"({"a":[1,"x"]})", R"({"a":[1,"x"]})", R"([])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(patch_text(diff_session_state(J(c.old_state), J(c.new_state))), c.patch) << c.old_state << " -> " << c.new_state;
  }
}

TEST(JsonPatch, ApplyReportsTheFirstFailingOperation) {
  struct Case {
    std::string_view state, patch, result_or_error;
  };
  const Case cases[] = {
      {R"({"a":1})", R"([{"op":"remove","path":["b"]}])", R"({"a":1})"},
      {R"({"a":1})", R"([{"op":"set","path":["b"],"value":2}])", R"({"a":1,"b":2})"},
      {R"([1,2,3])", R"([{"op":"remove","path":[1]}])", R"([1,3])"},
      {R"([1,2,3])", R"([{"op":"remove","path":[3]}])", "Session patch remove index 3 is missing"},
      {R"([1,2,3])", R"([{"op":"remove","path":[5]}])", "Session patch remove index 5 is missing"},
      {R"([1,2,3])", R"([{"op":"set","path":[3],"value":0}])", "Session patch set index 3 is missing"},
      {R"({"a":"s"})", R"([{"op":"set","path":["a","b"],"value":0}])", "Session patch set parent is not an object"},
      {R"({"a":"s"})", R"([{"op":"set","path":["a","b","c"],"value":0}])", "Session patch object path is missing key `b`"},
      {R"({"a":{}})", R"([{"op":"set","path":["a",0,"c"],"value":0}])", "Session patch array path is missing index 0"},
      {R"({"a":{}})", R"([{"op":"set","path":["a",0],"value":0}])", "Session patch set parent is not an array"},
      {R"({"a":1})", R"([{"op":"remove","path":[]}])", "Session patch path cannot be empty"},
      {R"({"a":[]})", R"([{"op":"remove","path":["a","k"]}])", "Session patch remove parent is not an object"},
      {R"({"a":{}})", R"([{"op":"remove","path":["a",0]}])", "Session patch remove parent is not an array"},
      {R"({"a":1})", R"([{"op":"append_string","path":["a"],"suffix":"x"}])",
       "Session patch append_string target is not a string"},
      {R"({"a":"x"})", R"([{"op":"append_array","path":["a"],"values":[1]}])",
       "Session patch append_array target is not an array"},
      {R"("ab")", R"([{"op":"append_string","path":[],"suffix":"c"}])", R"("abc")"},
      {R"({"a":1})", R"([{"op":"set","path":[],"value":[7]}])", R"([7])"},
      {R"({"a":1})", R"([])", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    json::Value state = J(c.state);
    auto patch = json_patch_from_value(J(c.patch));
    ASSERT_TRUE(patch.ok()) << patch.error().message;
    Status applied = apply_session_patch(state, *patch);
    if (applied.ok()) EXPECT_EQ(json::write_compact(state), c.result_or_error) << c.patch;
    else EXPECT_EQ(applied.error().message, c.result_or_error) << c.patch;
  }
}

// Patches may not build states deeper than the JSON reader would read.
TEST(JsonPatch, NestingIsBounded) {
  std::string path = "[";
  for (int i = 0; i < 120; ++i) path += i ? ",\"a\"" : "\"a\"";
  path += "]";
  std::string deep_value;
  for (int i = 0; i < 10; ++i) deep_value += "[";
  for (int i = 0; i < 10; ++i) deep_value += "]";
  json::Value state = json::Value::object();
  auto patch = json_patch_from_value(J(R"([{"op":"set","path":)" + path + R"(,"value":)" + deep_value + "}]"));
  ASSERT_TRUE(patch.ok());
  EXPECT_EQ(apply_session_patch(state, *patch).error().message, "Session patch path is nested too deeply");
  auto shallow = json_patch_from_value(J(R"([{"op":"set","path":["a"],"value":)" + deep_value + "}]"));
  EXPECT_TRUE(apply_session_patch(state, *shallow).ok());
}

TEST(JsonPatch, OperationsBeforeAFailureStayApplied) {
  json::Value state = J(R"({"a":1})");
  auto patch = json_patch_from_value(J(R"([{"op":"set","path":["b"],"value":2},{"op":"remove","path":[]}])"));
  ASSERT_TRUE(patch.ok());
  EXPECT_FALSE(apply_session_patch(state, *patch).ok());
  EXPECT_EQ(json::write_compact(state), R"({"a":1,"b":2})");
}

TEST(JsonPatch, ReadingAPayload) {
  struct Case {
    std::string_view payload, error;  // "" = reads
  };
  const Case cases[] = {
      {R"([{"path":["a"],"op":"remove","extra":1}])", ""},
      {R"([{"op":"set","path":[1.0],"value":0}])", "data did not match any variant of untagged enum JsonPathSegment"},
      {R"([{"op":"set","path":[-1],"value":0}])", "data did not match any variant of untagged enum JsonPathSegment"},
      {R"([{"op":"set","path":[true],"value":0}])", "data did not match any variant of untagged enum JsonPathSegment"},
      {R"([{"op":"move","path":[]}])",
       "unknown variant `move`, expected one of `set`, `remove`, `append_string`, `append_array`"},
      {R"([{"path":[]}])", "missing field `op`"},
      {R"([5])", "invalid type: integer `5`, expected internally tagged enum JsonPatchOperation"},
      {R"({"op":"remove","path":[]})", "invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) {
    auto patch = json_patch_from_value(J(c.payload));
    EXPECT_EQ(patch.ok() ? std::string() : patch.error().message, c.error) << c.payload;
  }
}

// Random JSON values with shared structure, so that diffs exercise every rule.
class RandomJson {
 public:
  explicit RandomJson(unsigned seed) : random_(seed) {}

  json::Value value(int depth) {
    switch (pick(depth > 3 ? 5 : 8)) {
      case 0: return nullptr;
      case 1: return pick(2) == 1;
      case 2: return static_cast<std::uint64_t>(pick(4));
      case 3: return pick(3) == 0 ? -0.0 : static_cast<double>(pick(4)) / 2;
      case 4: return std::string("ab").substr(0, pick(3)) + (pick(2) ? "c" : "");
      case 5:
      case 6: {
        json::Value array = json::Value::array();
        for (int i = pick(4); i > 0; --i) array.push_back(value(depth + 1));
        return array;
      }
      default: {
        json::Value object = json::Value::object();
        for (int i = pick(4); i > 0; --i) object[std::string(1, "aBc"[pick(3)])] = value(depth + 1);
        return object;
      }
    }
  }

  // A variation of `base`: some members changed, grown, cut or replaced.
  json::Value mutate(const json::Value& base, int depth) {
    if (pick(5) == 0) return value(depth);
    json::Value out = base;
    if (out.is_string() && pick(2)) out = out.get<std::string>() + "z";
    if (out.is_array()) {
      for (auto& element : out) element = mutate(element, depth + 1);
      if (pick(3) == 0) out.push_back(value(depth + 1));
      if (pick(4) == 0 && !out.empty()) out.erase(out.size() - 1);
    }
    if (out.is_object()) {
      for (auto& [key, member] : out.items()) member = mutate(member, depth + 1);
      if (pick(3) == 0) out[std::string(1, "aBcd"[pick(4)])] = value(depth + 1);
      if (pick(4) == 0 && !out.empty()) out.erase(out.begin());
    }
    return out;
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  std::mt19937 random_;
};

TEST(JsonPatch, AppliedDiffTurnsTheOldStateIntoTheNewOneForRandomPairs) {
  RandomJson random(20261218);
  for (int round = 0; round < 2000; ++round) {
    const json::Value a = random.value(0);
    const json::Value b = random.mutate(a, 0);
    const JsonPatch patch = diff_session_state(a, b);
    // The list is stored as JSON and read back before it is replayed.
    auto reread = json_patch_from_value(*json::parse(json::write_compact(json_patch_to_value(patch))));
    ASSERT_TRUE(reread.ok()) << reread.error().message;
    json::Value replayed = a;
    ASSERT_TRUE(apply_session_patch(replayed, *reread).ok()) << json::write_compact(a) << " -> " << json::write_compact(b);
    EXPECT_TRUE(json_values_identical(replayed, b)) << json::write_compact(a) << " -> " << json::write_compact(b);
    EXPECT_EQ(patch.empty(), json_values_identical(a, b));
  }
}

std::string typed_digest(std::string_view text) {
  Sha256 hash;
  feed_json_value_digest(hash, J(text));
  return digest_hex(hash.finish());
}

TEST(JsonPatch, TypedDigestFeedDependsOnTheValueOnly) {
  EXPECT_EQ(typed_digest(R"({"b":1,"a":2})"), typed_digest(R"({ "a" : 2, "b" : 1 })"));
  EXPECT_EQ(typed_digest(R"("\u0041")"), typed_digest(R"("A")"));
  EXPECT_NE(typed_digest(R"("1")"), typed_digest("1"));
  EXPECT_NE(typed_digest("[[]]"), typed_digest("[]"));
  // The exact byte form: tag, 8-byte little-endian count, key length and bytes, member.
  std::string expected = "o";
  expected += std::string("\x01\0\0\0\0\0\0\0", 8) + std::string("\x01\0\0\0\0\0\0\0", 8) + "a" + "d1.5;";
  EXPECT_EQ(typed_digest(R"({"a":1.5})"), sha256_hex(expected));
}

}  // namespace
}  // namespace mirel::agent
