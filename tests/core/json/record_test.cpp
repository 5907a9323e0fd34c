#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace record_test {

struct FileRequest {
  std::string path;
  std::string content;
  std::optional<std::string> encoding;
  std::vector<std::string> tags;
  friend bool operator==(const FileRequest&, const FileRequest&) = default;
};
MIREL_RECORD(FileRequest, "FileRequest",
             field(&FileRequest::path, "path", required),
             field(&FileRequest::content, "content", required),
             field(&FileRequest::encoding, "encoding", optional),
             field(&FileRequest::tags, "tags", with_default));

struct Numbers {
  std::uint64_t big = 0;
  std::uint32_t small = 0;
  std::int32_t signed32 = 0;
  std::uint8_t byte = 0;
  double ratio = 0;
  std::size_t count = 0;
  std::int64_t offset = 0;
  std::optional<std::size_t> maybe_count;
};
MIREL_RECORD(Numbers, "Numbers",
             field(&Numbers::big, "big", with_default),
             field(&Numbers::small, "small", with_default),
             field(&Numbers::signed32, "signed32", with_default),
             field(&Numbers::byte, "byte", with_default),
             field(&Numbers::ratio, "ratio", with_default),
             field(&Numbers::count, "count", with_default | machine_word),
             field(&Numbers::offset, "offset", with_default),
             field(&Numbers::maybe_count, "maybeCount", optional | machine_word));

struct Strict {
  std::string a;
  std::string b;
};
MIREL_RECORD(Strict, "Strict", deny_unknown_fields,
             field(&Strict::a, "a", with_default), field(&Strict::b, "b", with_default));
struct StrictOne {
  int a = 0;
};
MIREL_RECORD(StrictOne, "StrictOne", deny_unknown_fields, field(&StrictOne::a, "a", with_default));
struct StrictThree {
  int a = 0, b = 0, c = 0;
};
MIREL_RECORD(StrictThree, "StrictThree", deny_unknown_fields, field(&StrictThree::a, "a", with_default),
             field(&StrictThree::b, "b", with_default), field(&StrictThree::c, "c", with_default));
struct Empty {};
MIREL_RECORD(Empty, "Empty", deny_unknown_fields);

// Defaults before a required field: the positional form names the first field it lacks.
struct Positional {
  int first = 7;
  std::optional<int> second;
  std::string third;
};
MIREL_RECORD(Positional, "Positional", field(&Positional::first, "first", with_default),
             field(&Positional::second, "second", optional | with_default),
             field(&Positional::third, "third", required));

struct Stamp {
  unsigned __int128 modified_ms = 0;
  double ratio = 0;
};
MIREL_RECORD(Stamp, "Stamp", field(&Stamp::modified_ms, "modifiedMs", required), field(&Stamp::ratio, "ratio", with_default));

// A list that defaults only when its key is absent; the array form must give it.
struct Listed {
  std::optional<std::string> id;
  std::vector<int> items;
};
MIREL_RECORD(Listed, "Listed", field(&Listed::id, "id", optional),
             field(&Listed::items, "items", with_default | positional_required));

struct One {
  std::string only;
};
MIREL_RECORD(One, "One", field(&One::only, "only", required));

struct Written {
  std::string assetId;
  std::optional<std::string> dataUrl;
  std::optional<std::string> left_out;
  std::vector<int> empty_list;
  bool flag = false;
  std::string mimeType;
};
MIREL_RECORD(Written, "Written", field(&Written::mimeType, "mimeType", required),
             field(&Written::dataUrl, "dataUrl", optional), field(&Written::assetId, "assetId", required),
             field(&Written::left_out, "leftOut", optional | omit_if_none),
             field(&Written::empty_list, "emptyList", with_default | omit_if_empty),
             field(&Written::flag, "flag", with_default | omit_if_default));

enum class Color { red, green, blue };
MIREL_ENUM(Color, "Color", variant(Color::red, "red"), variant(Color::green, "green"), variant(Color::blue, "blue"));
enum class Side { left, right };
MIREL_ENUM(Side, "Side", variant(Side::left, "left"), variant(Side::right, "right"));

struct Painted {
  Color color = Color::red;
  std::optional<Side> side;
  std::map<std::string, std::uint16_t> weights;
  mirel::json::Value extra;
};
MIREL_RECORD(Painted, "Painted", field(&Painted::color, "color", required), field(&Painted::side, "side", optional),
             field(&Painted::weights, "weights", with_default), field(&Painted::extra, "extra", with_default));

struct Base {
  std::string id;
};
MIREL_RECORD(Base, "Base", field(&Base::id, "id", required));
struct Extended {
  int level = 0;
  Base base;
};
MIREL_RECORD(Extended, "Extended", field(&Extended::level, "level", with_default),
             field(&Extended::base, "", flatten));

struct Renamed {
  std::string name;
};
MIREL_RECORD(Renamed, "Renamed", field(&Renamed::name, "name", required).with_alias("title"));

// Unions in the four taggings.
struct Circle {
  double radius = 0;
};
MIREL_RECORD(Circle, "Circle", field(&Circle::radius, "radius", required));
struct Rect {
  std::uint32_t w = 0, h = 0;
};
MIREL_RECORD(Rect, "Rect", field(&Rect::w, "w", required), field(&Rect::h, "h", required));
struct Nothing {
  friend bool operator==(const Nothing&, const Nothing&) = default;
};

struct Shape : std::variant<Circle, Rect, Nothing> {
  using variant::variant;
};
MIREL_UNION(Shape, "Shape", internally_tagged("type"), struct_alternative<Circle>("circle", "Circle"),
            struct_alternative<Rect>("rect", "Rect"), unit_alternative<Nothing>("none"));

struct Event : std::variant<Nothing, std::string, Rect> {
  using variant::variant;
};
MIREL_UNION(Event, "Event", externally_tagged, unit_alternative<Nothing>("stop"), alternative<std::string>("text"),
            struct_alternative<Rect>("rect", "Rect"));

struct Message : std::variant<Nothing, Circle> {
  using variant::variant;
};
MIREL_UNION(Message, "Message", adjacently_tagged("t", "c"), unit_alternative<Nothing>("ping"),
            alternative<Circle>("circle"));

// A union whose content reads variants without data from `{}` as well as from null.
struct Paint {
  Color color = Color::red;
  Event event;
};
MIREL_RECORD(Paint, "Paint", field(&Paint::color, "color", required), field(&Paint::event, "event", required));
struct Command : std::variant<Paint, Nothing> {
  using variant::variant;
};
MIREL_UNION(Command, "Command", internally_tagged("kind").with_empty_object_units(),
            struct_alternative<Paint>("paint", "Paint"), unit_alternative<Nothing>("idle"));

struct Loose : std::variant<std::uint64_t, std::string, Rect> {
  using variant::variant;
};
MIREL_UNION(Loose, "Loose", untagged, alternative<std::uint64_t>("number"), alternative<std::string>("text"),
            alternative<Rect>("rect"));

// Declarations without a name of their own are named after their type.
struct Unnamed {
  int count = 0;
};
MIREL_RECORD(Unnamed, field(&Unnamed::count, "count", required));
enum class Tone { low, high };
MIREL_ENUM(Tone, variant(Tone::low, "low"), variant(Tone::high, "high"));
struct Either : std::variant<std::uint64_t, std::string> {
  using variant::variant;
};
MIREL_UNION(Either, untagged, alternative<std::uint64_t>("number"), alternative<std::string>("text"));

// What a declaration may say of its fields, checked when it is compiled.
struct Checked {
  int a = 0;
  std::optional<int> b;
};
using mirel::json::detail::one_presence;
using mirel::json::detail::unique_keys;
using namespace mirel::json::record_dsl;
static_assert(one_presence(field(&Checked::a, "a", required)));
static_assert(one_presence(field(&Checked::b, "b", optional | with_default)));
static_assert(!one_presence(field(&Checked::a, "a", required | with_default)));
static_assert(!one_presence(field(&Checked::a, "a", omit_if_none)));
static_assert(!one_presence(field(&Checked::b, "b", required)));  // an optional reads absent as none
static_assert(unique_keys(std::tuple(field(&Checked::a, "a", required), field(&Checked::b, "b", optional))));
static_assert(!unique_keys(std::tuple(field(&Checked::a, "a", required), field(&Checked::b, "a", optional))));
static_assert(!unique_keys(std::tuple(field(&Checked::a, "a", required),
                                      field(&Checked::b, "b", optional).with_alias("a"))));

}  // namespace record_test

namespace mirel::json {
namespace {

using namespace record_test;

// "ok " + the record written back compactly, or the error text. From a value unless `text`.
template <class T>
std::string outcome(std::string_view json, bool text = false) {
  Result<T> read = text ? decode_text<T>(json) : [&]() -> Result<T> {
    Result<Value> value = parse(json);
    if (!value.ok()) return value.failure();
    return decode<T>(*value);
  }();
  if (!read.ok()) return read.error().message;
  return "ok " + encode_compact(*read);
}

struct Case {
  std::string json;
  std::string expected;
};

TEST(JsonRecord, ObjectFormPresenceAndTypes) {
  const Case cases[] = {
      {R"({})", "missing field `path`"},
      {R"({"content":"x"})", "missing field `path`"},
      {R"({"path":"a"})", "missing field `content`"},
      {R"({"Path":"a","content":"x"})", "missing field `path`"},
      {R"({"path":null,"content":"x"})", "invalid type: null, expected a string"},
      {R"({"path":"a","content":"b","encoding":null})", R"(ok {"path":"a","content":"b","encoding":null,"tags":[]})"},
      {R"({"path":"a","content":"b","encoding":"gbk","tags":["x"]})",
       R"(ok {"path":"a","content":"b","encoding":"gbk","tags":["x"]})"},
      {R"({"path":"a","content":"b","tags":null})", "invalid type: null, expected a sequence"},
      {R"({"path":"a","content":"b","tags":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"path":"a","content":"b","extra":[1,{"z":null}]})", R"(ok {"path":"a","content":"b","encoding":null,"tags":[]})"},
      {R"({"path":1,"content":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"path":"a","path":"b","content":"c"})", R"(ok {"path":"b","content":"c","encoding":null,"tags":[]})"},
      {R"("x\"y")", R"(invalid type: string "x\"y", expected struct FileRequest)"},
      {R"(null)", "invalid type: null, expected struct FileRequest"},
      {R"(1.5)", "invalid type: floating point `1.5`, expected struct FileRequest"},
      {R"({"path":"a","content":{"k":1}})", "invalid type: map, expected a string"},
      {R"({"path":"a","content":"b","tags":"t"})", R"(invalid type: string "t", expected a sequence)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<FileRequest>(c.json), c.expected) << c.json;
}

TEST(JsonRecord, ArrayForm) {
  const Case cases[] = {
      {R"(["a","b",null,["t"]])", R"(ok {"path":"a","content":"b","encoding":null,"tags":["t"]})"},
      {R"(["a","b",null])", R"(ok {"path":"a","content":"b","encoding":null,"tags":[]})"},
      {R"(["a","b"])", "invalid length 2, expected struct FileRequest with 4 elements"},
      {R"([])", "invalid length 0, expected struct FileRequest with 4 elements"},
      {R"(["a","b",null,[],5])", "invalid length 5, expected fewer elements in array"},
      {R"(["a",1])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<FileRequest>(c.json), c.expected) << c.json;
  EXPECT_EQ(outcome<Positional>("[]"), "invalid length 2, expected struct Positional with 3 elements");
  EXPECT_EQ(outcome<Positional>("[1]"), "invalid length 2, expected struct Positional with 3 elements");
  EXPECT_EQ(outcome<Positional>(R"([1,null,"x"])"), R"(ok {"first":1,"second":null,"third":"x"})");
  EXPECT_EQ(outcome<Positional>(R"({"third":"x"})"), R"(ok {"first":7,"second":null,"third":"x"})");
  EXPECT_EQ(outcome<One>("[]"), "invalid length 0, expected struct One with 1 element");
  EXPECT_EQ(outcome<Extended>(R"([1,"x"])"), "invalid type: sequence, expected struct Extended");
  EXPECT_EQ(outcome<Listed>(R"({"id":"a"})"), R"(ok {"id":"a","items":[]})");
  EXPECT_EQ(outcome<Listed>(R"(["a",[1]])"), R"(ok {"id":"a","items":[1]})");
  EXPECT_EQ(outcome<Listed>(R"(["a"])"), "invalid length 1, expected struct Listed with 2 elements");
  EXPECT_EQ(outcome<Listed>(R"(["a"])", true), "invalid length 1, expected struct Listed with 2 elements at line 1 column 5");
}

TEST(JsonRecord, NumberKindsAndRanges) {
  const Case cases[] = {
      {R"({"big":18446744073709551615})", "ok 18446744073709551615"},
      {R"({"big":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"big":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"big":1e20})", "invalid type: floating point `100000000000000000000.0`, expected u64"},
      {R"({"big":18446744073709551616})", "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {R"({"big":-1e-7})", "invalid type: floating point `-0.0000001`, expected u64"},
      {R"({"big":-0})", "invalid type: floating point `-0.0`, expected u64"},
      {R"({"big":12.5e1})", "invalid type: floating point `125.0`, expected u64"},
      {R"({"small":4294967295})", "ok 4294967295"},
      {R"({"small":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"signed32":-2147483648})", "ok -2147483648"},
      {R"({"signed32":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"signed32":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"byte":256})", "invalid value: integer `256`, expected u8"},
      {R"({"byte":"1"})", R"(invalid type: string "1", expected u8)"},
      {R"({"ratio":5})", "ok 5.0"},
      {R"({"ratio":-5})", "ok -5.0"},
      {R"({"ratio":true})", "invalid type: boolean `true`, expected f64"},
      {R"({"count":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"count":1.0})", "invalid type: floating point `1.0`, expected usize"},
      {R"({"maybeCount":18446744073709551615})", "ok 18446744073709551615"},
      {R"({"maybeCount":null})", R"(ok "maybeCount":null)"},
      {R"({"maybeCount":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"maybeCount":2.5})", "invalid type: floating point `2.5`, expected usize"},
      {R"({"maybeCount":"1"})", R"(invalid type: string "1", expected usize)"},
      {R"({"offset":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"offset":-9223372036854775808})", "ok -9223372036854775808"},
  };
  for (const auto& c : cases) {
    std::string got = outcome<Numbers>(c.json);
    if (c.expected.rfind("ok ", 0) == 0) {
      EXPECT_NE(got.find(c.expected.substr(3)), std::string::npos) << c.json << " -> " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.json;
    }
  }
}

TEST(JsonRecord, WideTimesAndNonFiniteNumbers) {
  Stamp stamp{(static_cast<unsigned __int128>(1) << 64) + 5, std::numeric_limits<double>::infinity()};
  EXPECT_EQ(encode_compact(stamp), R"({"modifiedMs":18446744073709551621,"ratio":null})");
  stamp.ratio = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(write_compact(encode(stamp)), R"({"modifiedMs":1.8446744073709552e19,"ratio":null})");
  EXPECT_EQ(outcome<Stamp>(R"({"modifiedMs":18446744073709551615})"), R"(ok {"modifiedMs":18446744073709551615,"ratio":0.0})");
  EXPECT_EQ(outcome<Stamp>(R"({"modifiedMs":-1})"), "invalid value: integer `-1`, expected u128");
  EXPECT_EQ(outcome<Stamp>(R"({"modifiedMs":1.0})"), "invalid type: floating point `1.0`, expected u128");
}

TEST(JsonRecord, UnknownFieldsWhereRefused) {
  EXPECT_EQ(outcome<Strict>(R"({"a":"x","zz":1})"), "unknown field `zz`, expected `a` or `b`");
  EXPECT_EQ(outcome<StrictOne>(R"({"A":1})"), "unknown field `A`, expected `a`");
  EXPECT_EQ(outcome<StrictThree>(R"({"d":1})"), "unknown field `d`, expected one of `a`, `b`, `c`");
  EXPECT_EQ(outcome<Empty>(R"({"d":1})"), "unknown field `d`, there are no fields");
  EXPECT_EQ(outcome<Empty>(R"({})"), "ok {}");
}

TEST(JsonRecord, EnumerationsOfPlainNames) {
  const Case cases[] = {
      {R"({"color":"green"})", R"(ok {"color":"green","side":null,"weights":{},"extra":null})"},
      {R"({"color":{"blue":null},"side":"left"})", R"(ok {"color":"blue","side":"left","weights":{},"extra":null})"},
      {R"({"color":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"color":"Red"})", "unknown variant `Red`, expected one of `red`, `green`, `blue`"},
      {R"({"color":"red","side":"up"})", "unknown variant `up`, expected `left` or `right`"},
      {R"({"color":{"red":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"color":{}})", "invalid value: map, expected map with a single key"},
      {R"({"color":{"red":null,"blue":null}})", "invalid value: map, expected map with a single key"},
      {R"({"color":{"pink":null}})", "unknown variant `pink`, expected one of `red`, `green`, `blue`"},
      {R"({"color":"red","weights":{"b":2,"a":65535},"extra":{"z":[1.0,-0]}})",
       R"(ok {"color":"red","side":null,"weights":{"a":65535,"b":2},"extra":{"z":[1.0,-0.0]}})"},
      {R"({"color":"red","weights":{"a":65536}})", "invalid value: integer `65536`, expected u16"},
      {R"({"color":"red","weights":[]})", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Painted>(c.json), c.expected) << c.json;
}

TEST(JsonRecord, FlattenedRecordsShareTheObject) {
  EXPECT_EQ(outcome<Extended>(R"({"id":"x","level":2,"other":1})"), R"(ok {"level":2,"id":"x"})");
  EXPECT_EQ(outcome<Extended>(R"({"level":2})"), "missing field `id`");
}

TEST(JsonRecord, AliasKeysReadTheSameField) {
  EXPECT_EQ(outcome<Renamed>(R"({"title":"x"})"), R"(ok {"name":"x"})");
  EXPECT_EQ(outcome<Renamed>(R"({"name":"a","title":"b"})"), "duplicate field `name`");
  EXPECT_EQ(outcome<Renamed>(R"({"title":"b","name":"a"})", true), "duplicate field `name` at line 1 column 19");
}

TEST(JsonRecord, WritingFollowsDeclarationOrderOrByteOrder) {
  Written w;
  w.assetId = "a1";
  w.mimeType = "image/png";
  EXPECT_EQ(encode_compact(w), R"({"mimeType":"image/png","dataUrl":null,"assetId":"a1"})");
  EXPECT_EQ(write_compact(encode(w)), R"({"assetId":"a1","dataUrl":null,"mimeType":"image/png"})");
  w.left_out = "x";
  w.empty_list = {1};
  w.flag = true;
  EXPECT_EQ(encode_compact(w),
            R"({"mimeType":"image/png","dataUrl":null,"assetId":"a1","leftOut":"x","emptyList":[1],"flag":true})");
  EXPECT_EQ(encode_pretty(One{"x"}), "{\n  \"only\": \"x\"\n}");

  FileRequest request{"p", "c\xc3\xa9\n", std::nullopt, {"t"}};
  Result<FileRequest> back = decode<FileRequest>(encode(request));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, request);
  Result<FileRequest> from_text = decode_text<FileRequest>(encode_compact(request));
  ASSERT_TRUE(from_text.ok());
  EXPECT_EQ(*from_text, request);
}

TEST(JsonRecord, InternallyTaggedUnions) {
  const Case cases[] = {
      {R"({"type":"circle","radius":2})", R"(ok {"type":"circle","radius":2.0})"},
      {R"({"radius":2,"type":"circle","other":1})", R"(ok {"type":"circle","radius":2.0})"},
      {R"({"type":"none","radius":2})", R"(ok {"type":"none"})"},
      {R"({"radius":2})", "missing field `type`"},
      {R"({"type":"square"})", "unknown variant `square`, expected one of `circle`, `rect`, `none`"},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"type":"rect","w":1})", "missing field `h`"},
      {R"({"type":"rect","w":1,"h":-1})", "invalid value: integer `-1`, expected u32"},
      {R"(["rect",1,2])", R"(ok {"type":"rect","w":1,"h":2})"},
      {R"(["none",1,2])", R"(ok {"type":"none"})"},
      {R"([])", "missing field `type`"},
      {R"(["rect",1])", "invalid length 1, expected struct variant Shape::Rect with 2 elements"},
      {R"(["circle"])", "invalid length 0, expected struct variant Shape::Circle with 1 element"},
      {R"(["circle",1,2,3])", "invalid length 3, expected 1 element in sequence"},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum Shape"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Shape>(c.json), c.expected) << c.json;
}

TEST(JsonRecord, ExternallyTaggedUnions) {
  const Case cases[] = {
      {R"("stop")", R"(ok "stop")"},
      {R"({"stop":null})", R"(ok "stop")"},
      {R"({"stop":1})", "invalid type: integer `1`, expected unit"},
      {R"({"text":"hi"})", R"(ok {"text":"hi"})"},
      {R"({"rect":{"w":1,"h":2}})", R"(ok {"rect":{"w":1,"h":2}})"},
      {R"({"rect":[1,2]})", R"(ok {"rect":{"w":1,"h":2}})"},
      {R"({"rect":[1]})", "invalid length 1, expected struct variant Event::Rect with 2 elements"},
      {R"({"rect":null})", "invalid type: null, expected struct variant"},
      {R"("text")", "invalid type: unit variant, expected newtype variant"},
      {R"("rect")", "invalid type: unit variant, expected struct variant"},
      {R"("go")", "unknown variant `go`, expected one of `stop`, `text`, `rect`"},
      {R"({"a":1,"b":2})", "invalid value: map, expected map with a single key"},
      {R"(1)", "invalid type: integer `1`, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Event>(c.json), c.expected) << c.json;
}

TEST(JsonRecord, AdjacentlyTaggedAndUntaggedUnions) {
  const Case adjacent[] = {
      {R"({"c":{"radius":1},"t":"circle"})", R"(ok {"t":"circle","c":{"radius":1.0}})"},
      {R"({"t":"ping","x":1})", R"(ok {"t":"ping"})"},
      {R"(["circle",{"radius":1}])", R"(ok {"t":"circle","c":{"radius":1.0}})"},
      {R"({"c":{}})", "missing field `t`"},
      {R"({"t":"circle"})", "missing field `c`"},
      {R"({"t":"circle","c":{}})", "missing field `radius`"},
      {R"({"t":"pong"})", "unknown variant `pong`, expected `ping` or `circle`"},
      {R"(5)", "invalid type: integer `5`, expected adjacently tagged enum Message"},
  };
  for (const auto& c : adjacent) EXPECT_EQ(outcome<Message>(c.json), c.expected) << c.json;
  const Case loose[] = {
      {R"(5)", "ok 5"},
      {R"("x")", R"(ok "x")"},
      {R"({"w":1,"h":2})", R"(ok {"w":1,"h":2})"},
      {R"({"w":1})", "data did not match any variant of untagged enum Loose"},
      {R"(-1)", "data did not match any variant of untagged enum Loose"},
  };
  for (const auto& c : loose) EXPECT_EQ(outcome<Loose>(c.json), c.expected) << c.json;
}

TEST(JsonRecord, EmptyObjectUnitsWhereAUnionAllowsThem) {
  const Case cases[] = {
      {R"({"kind":"paint","color":{"blue":{}},"event":{"stop":{}}})",
       R"(ok {"kind":"paint","color":"blue","event":"stop"})"},
      {R"(["paint",{"green":null},"stop"])", R"(ok {"kind":"paint","color":"green","event":"stop"})"},
      {R"({"kind":"paint","color":{"blue":{"x":1}},"event":"stop"})", "invalid type: map, expected unit"},
      {R"({"kind":"paint","color":{"blue":[]},"event":"stop"})", "invalid type: sequence, expected unit"},
      {R"({"kind":"paint","color":"red","event":{"stop":{"x":null}}})", "invalid type: map, expected unit"},
      {R"({"kind":"paint","color":{},"event":"stop"})", "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome<Command>(c.json), c.expected) << c.json;
    EXPECT_EQ(outcome<Command>(c.json, true), c.expected) << c.json;
  }
  // Elsewhere an empty object is no unit value.
  EXPECT_EQ(outcome<Painted>(R"({"color":{"red":{}}})"), "invalid type: map, expected unit");
  EXPECT_EQ(outcome<Event>(R"({"stop":{}})"), "invalid type: map, expected unit");
}

TEST(JsonRecord, ReadingFromTextRefusesRepeatsAndGivesPositions) {
  const Case cases[] = {
      {R"({"path":"a","path":"b","content":"c"})", "duplicate field `path` at line 1 column 18"},
      {R"({})", "missing field `path` at line 1 column 2"},
      {"{\n  \"path\": \"a\"\n}", "missing field `content` at line 3 column 1"},
      {R"({"content":"x","path":1})", "invalid type: integer `1`, expected a string at line 1 column 23"},
      {R"({"path":1,"content":true})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"path":"a","content":[1]})", "invalid type: sequence, expected a string at line 1 column 22"},
      {R"(["a","b",null,[],5])", "trailing characters at line 1 column 18"},
      {R"(["a","b"])", "invalid length 2, expected struct FileRequest with 4 elements at line 1 column 9"},
      {R"("x")", R"(invalid type: string "x", expected struct FileRequest at line 1 column 3)"},
      {R"({"path":"a","content":"b"} x)", "trailing characters at line 1 column 28"},
      {R"({"path":"a",})", "trailing comma at line 1 column 13"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<FileRequest>(c.json, true), c.expected) << c.json;
  EXPECT_EQ(outcome<Strict>(R"({"a":"x","zz" :1})", true), "unknown field `zz`, expected `a` or `b` at line 1 column 14");
  EXPECT_EQ(outcome<Painted>(R"({"color":1})", true), "expected value at line 1 column 10");
  EXPECT_EQ(outcome<Painted>(R"({"color":"pink"})", true),
            "unknown variant `pink`, expected one of `red`, `green`, `blue` at line 1 column 15");
  EXPECT_EQ(outcome<Painted>(R"({"color":{"red":null , "blue":null}})", true), "expected value at line 1 column 21");
  EXPECT_EQ(outcome<Shape>(R"({"type":"rect","w":1})", true), "missing field `h`");
  EXPECT_EQ(outcome<std::vector<Shape>>(R"([{"type":"rect","w":1} ])", true), "missing field `h` at line 1 column 23");
  EXPECT_EQ(outcome<std::optional<FileRequest>>(" null ", true), "ok null");
}

TEST(JsonRecord, DeclarationsWithoutANameUseTheTypeName) {
  EXPECT_EQ(outcome<Unnamed>("[]"), "invalid length 0, expected struct Unnamed with 1 element");
  EXPECT_EQ(outcome<Tone>("1"), "invalid type: integer `1`, expected string or map");
  EXPECT_EQ(outcome<Tone>(R"("mid")"), "unknown variant `mid`, expected `low` or `high`");
  EXPECT_EQ(outcome<Either>("null"), "data did not match any variant of untagged enum Either");
}

TEST(JsonRecord, DeepValuesBuiltInCodeAreBounded) {
  Value deep = Value::array();
  Value* at = &deep;
  for (int i = 0; i < 300; ++i) {
    at->push_back(Value::array());
    at = &(*at)[0];
  }
  EXPECT_EQ(decode<std::vector<Value>>(deep).ok(), true);
  using Nested = std::vector<std::vector<std::vector<std::vector<int>>>>;
  EXPECT_EQ(outcome<Nested>("[[[[1]]]]"), "ok [[[[1]]]]");
}

}  // namespace
}  // namespace mirel::json
