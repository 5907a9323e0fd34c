#include <gtest/gtest.h>

#include "core/json/json.h"

namespace smoke {
struct Inner { std::string a; int b = 0; };
MIREL_RECORD(Inner, "Inner", field(&Inner::a, "a", required), field(&Inner::b, "b", with_default));
enum class Color { red, green };
MIREL_ENUM(Color, "Color", variant(Color::red, "red"), variant(Color::green, "green"));
struct Outer { std::optional<Inner> inner; std::vector<Color> colors; std::map<std::string, std::uint32_t> counts; mirel::json::Value extra; std::u16string path; };
MIREL_RECORD(Outer, "Outer", field(&Outer::inner, "inner", optional), field(&Outer::colors, "colors", with_default),
             field(&Outer::counts, "counts", with_default), field(&Outer::extra, "extra", with_default), field(&Outer::path, "path", with_default));
struct Unit {};
struct Shape : std::variant<Inner, Unit> { using variant::variant; };
MIREL_UNION(Shape, "Shape", internally_tagged("type"), struct_alternative<Inner>("inner", "Inner"), unit_alternative<Unit>("unit"));
}  // namespace smoke

TEST(JsonSmoke, RoundTrip) {
  using namespace mirel::json;
  auto v = parse(R"({"inner":{"a":"x"},"colors":["red",{"green":null}],"counts":{"k":3},"extra":[1,-2,3.5]})");
  ASSERT_TRUE(v.ok()) << v.error().message;
  auto r = decode<smoke::Outer>(*v);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(encode_compact(*r), R"({"inner":{"a":"x","b":0},"colors":["red","green"],"counts":{"k":3},"extra":[1,-2,3.5],"path":[]})");
  auto s = decode_text<smoke::Shape>(R"({"type":"inner","a":"q"})");
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_EQ(encode_compact(*s), R"({"type":"inner","a":"q","b":0})");
  EXPECT_EQ(encode(*s).dump(), R"({"a":"q","b":0,"type":"inner"})");
}
