#include "agent/runtime/frozen_tool_result_projection.h"

#include <gtest/gtest.h>

#include "base/sha256.h"

namespace mirel::agent {
namespace {

using json = mirel::json::Value;

json projection(const std::string& text, int version = 2, std::string hash = "") {
  return {{"version", version}, {"text", text}, {"sha256", hash.empty() ? sha256_hex(text) : hash}};
}

TEST(FrozenToolResultProjection, VerifiedReading) {
  const std::string frozen = R"({"name":"read_file","id":"c1","ok":true,"content":"x"})";
  const json full = {{"toolResults", json::array({json::parse(frozen)})}};
  std::string upper = sha256_hex(frozen);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* label;
    json full;
    std::optional<json> stored;
    const char* call_id;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no projection", full, std::nullopt, "c1", full.dump()},
      {"stored text kept byte for byte", full, projection(frozen), "c1", frozen},
      {"malformed", full, json{{"version", 2}, {"text", frozen}}, "c1", "Stored tool result projection is malformed"},
      {"present null", full, json(), "c1", "Stored tool result projection is malformed"},
      {"version 1", full, projection(frozen, 1), "c1", "Stored tool result projection version/hash mismatch"},
      {"upper-case hash", full, projection(frozen, 2, upper), "c1", "Stored tool result projection version/hash mismatch"},
      {"not JSON", full, projection("abc"), "c1", "Stored tool result projection is not JSON"},
      {"other call", full, projection(frozen), "c2", "Stored tool result projection identity/status mismatch"},
      {"two results", json{{"toolResults", json::array({json::parse(frozen), json::parse(frozen)})}},
       projection(frozen), "c1", "Stored tool result projection has no single full result"},
      {"changed value", json{{"toolResults", json::array({json::parse(R"({"name":"read_file","id":"c1","ok":true,"content":"y"})")})}},
       projection(frozen), "c1", "Stored tool result projection differs from full runtime result"},
  };
  for (const auto& c : cases) {
    auto text = read_frozen_tool_result_projection(c.full, c.stored, c.call_id);
    EXPECT_EQ(text.ok() ? *text : text.error().message, c.expected) << c.label;
  }
}

TEST(FrozenToolResultProjection, StoredIntegerNeverMatchesANearbyFloat) {
  const std::string frozen = R"({"id":"c1","name":"n","ok":true,"v":9007199254740993})";
  const json stored{{"version", 2}, {"text", frozen}, {"sha256", sha256_hex(frozen)}};
  const json near{{"toolResults", json::array({json{{"id", "c1"}, {"name", "n"}, {"ok", true}, {"v", 9007199254740992.0}}})}};
  const json same{{"toolResults", json::array({json{{"id", "c1"}, {"name", "n"}, {"ok", true}, {"v", 9007199254740993ULL}}})}};
  auto refused = read_frozen_tool_result_projection(near, stored, "c1");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Stored tool result projection differs from full runtime result");
  EXPECT_TRUE(read_frozen_tool_result_projection(same, stored, "c1").ok());
}

TEST(FrozenToolResultProjection, FreezingThenReadingGivesTheSameText) {
  const json result = {{"id", "c1"}, {"name", "read_file"}, {"ok", true}, {"content", "x"}};
  auto frozen = freeze_tool_result_projection("c1", result);
  ASSERT_TRUE(frozen.ok());
  EXPECT_EQ((*frozen)["version"], 2);
  auto text = read_frozen_tool_result_projection(json{{"toolResults", json::array({result})}}, *frozen, "c1");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, (*frozen)["text"].get<std::string>());
  auto refused = freeze_tool_result_projection("c2", result);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Stored tool result projection identity/status mismatch");
}

}  // namespace
}  // namespace mirel::agent
