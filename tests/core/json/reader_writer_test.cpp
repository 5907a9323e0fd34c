#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "core/json/json.h"

namespace mirel::json {
namespace {

// "ok " + compact text of the value read, or the error text.
std::string read_outcome(std::string_view text, const ParseOptions& options = {}) {
  Result<Value> value = parse(text, options);
  if (!value.ok()) return value.error().message;
  return "ok " + write_compact(*value);
}

struct ReadCase {
  std::string text;
  std::string expected;
};

TEST(JsonReader, NumbersKeepTheirKinds) {
  const ReadCase cases[] = {
      {"0", "ok 0"},
      {"-0", "ok -0.0"},
      {"18446744073709551615", "ok 18446744073709551615"},
      {"18446744073709551616", "ok 1.8446744073709552e19"},
      {"-9223372036854775808", "ok -9223372036854775808"},
      {"-9223372036854775809", "ok -9.223372036854776e18"},
      {"1.0", "ok 1.0"},
      {"1e2", "ok 100.0"},
      {"1E+2", "ok 100.0"},
      {"0.1", "ok 0.1"},
      {"1e16", "ok 1e16"},
      {"1.5e-7", "ok 1.5e-7"},
      {"1e-400", "ok 0.0"},
      {"-1e-400", "ok -0.0"},
      {"0.0000000000000000000000000000000000000001e300", "ok 1e260"},
      {"0.0000000000000000000000000000000000000001e400", "number out of range at line 1 column 46"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[100000000000000000000000e300]", "number out of range at line 1 column 29"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome(c.text), c.expected) << c.text;
  EXPECT_TRUE(parse("18446744073709551615")->is_number_unsigned());
  EXPECT_TRUE(parse("-1")->is_number_integer());
  EXPECT_TRUE(parse("-0")->is_number_float());
  EXPECT_TRUE(parse("1.0")->is_number_float());
}

TEST(JsonReader, SyntaxErrorsNameTheProblemAndPosition) {
  const ReadCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1ex", "invalid number at line 1 column 3"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome(c.text), c.expected) << c.text;
}

TEST(JsonReader, StringsDecodeEscapesAndKeepUtf8) {
  const ReadCase cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", R"(ok "\"\\/\b\f\n\r\t")"},
      {R"("\u00e9\u0000")", "ok \"\xc3\xa9\\u0000\""},
      {R"("\ud83d\ude00")", "ok \"\xf0\x9f\x98\x80\""},
      {"\"\xe4\xb8\xad\x7f\"", "ok \"\xe4\xb8\xad\x7f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome(c.text), c.expected) << c.text;
}

TEST(JsonReader, RepeatedKeysAreReplacedOrRefused) {
  EXPECT_EQ(read_outcome(R"({"a":1,"b":[1],"a":{"x":2}})"), R"(ok {"a":{"x":2},"b":[1]})");
  ParseOptions strict;
  strict.duplicate_key_error = duplicate_field_error;
  EXPECT_EQ(read_outcome(R"({"a":1,"a":2})", strict), "duplicate field `a` at line 1 column 10");
  EXPECT_EQ(read_outcome(R"({"a":{"b":1},"c":{"b":2}})", strict), R"(ok {"a":{"b":1},"c":{"b":2}})");
}

TEST(JsonReader, NestingIsBoundedAt128) {
  const std::string ok_text = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok_text).ok());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(read_outcome(deep), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 200000; ++i) objects += "{\"a\":";
  EXPECT_EQ(read_outcome(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonReader, ObjectsListKeysInByteOrder) {
  EXPECT_EQ(read_outcome("{\"b\":1,\"\xc3\xa9\":0,\"aa\":2,\"a\":3,\"Z\":4,\"A\":5}"),
            "ok {\"A\":5,\"Z\":4,\"a\":3,\"aa\":2,\"b\":1,\"\xc3\xa9\":0}");
}

// Members are held sorted: a large object read in reverse order, or with every key repeated, reads
// in one sort rather than one insertion per member.
TEST(JsonReader, LargeUnorderedObjectsReadSortedWithTheLastRepeatKept) {
  std::string text = "{";
  for (int i = 100000; i > 0; --i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  for (int i = 1; i <= 100000; ++i) text += "\"k" + std::to_string(i) + "\":-" + std::to_string(i) + ",";
  text.back() = '}';
  Result<Value> value = parse(text);
  ASSERT_TRUE(value.ok());
  ASSERT_EQ(value->size(), 100000u);
  EXPECT_EQ(value->begin().key(), "k1");
  EXPECT_EQ((*value)["k100000"], -100000);
  EXPECT_TRUE(std::is_sorted(value->items().begin(), value->items().end(),
                             [](const auto& a, const auto& b) { return a.key() < b.key(); }));
}

// Values built in code keep the byte order of keys whatever order they are built in, and lookups,
// erasure and comparison see the same members as a map would.
TEST(JsonValue, ObjectsBuiltInCodeBehaveAsSortedMaps) {
  Value value = {{"b", 1}, {"a", 2}, {"b", 3}};  // the first of a repeated key stays, as in a map
  value["c"]["d"] = nullptr;
  value.emplace("aa", 5);
  value.emplace("a", 9);  // present: unchanged
  EXPECT_EQ(write_compact(value), R"({"a":2,"aa":5,"b":1,"c":{"d":null}})");
  EXPECT_TRUE(value.contains("aa"));
  EXPECT_EQ(value.value("zz", 7), 7);
  EXPECT_EQ(value.erase("aa"), 1u);
  EXPECT_EQ(value.erase("aa"), 0u);
  EXPECT_EQ(value, *parse(R"({"c":{"d":null},"b":1,"a":2})"));
  EXPECT_LT(*parse(R"({"a":1})"), *parse(R"({"a":2})"));
  Value other = *parse(R"({"b":5,"z":[]})");
  value.update(other);
  EXPECT_EQ(write_compact(value), R"({"a":2,"b":5,"c":{"d":null},"z":[]})");
}

// Values built in code may nest deeper than any reader allows: the writers do not recurse, and the
// pretty form grows with the input, not with its square.
TEST(JsonWriter, DeepValuesBuiltInCodeWriteWithoutRecursion) {
  constexpr int kDepth = 200000;
  Value deep = Value::array();
  for (int i = 0; i < kDepth; ++i) {
    Value outer = Value::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  const std::string compact = write_compact(deep);
  EXPECT_EQ(compact.size(), 2u * (kDepth + 1));
  std::string canonical;
  EXPECT_TRUE(canonical_json_bytes(deep, canonical).ok());
  EXPECT_EQ(canonical, compact);
  Value narrow = Value::array();
  for (int i = 0; i < 100; ++i) narrow.push_back(Value::array({i}));
  const std::string pretty = write_pretty(narrow);
  EXPECT_LT(pretty.size(), 20u * write_compact(narrow).size());
  EXPECT_EQ(*parse(pretty), narrow);
}

// Value::dump and operator<< go through our writer: shortest numbers, no recursion, and nlohmann's
// options and error texts for strings.
TEST(JsonWriter, DumpUsesOurWriterWithNlohmannsOptions) {
  const Value value = {{"b", {1e-7, 1.5e300, 100.0, 1e16}}, {"a", "\xc3\xa9\xf0\x9f\x98\x80\x01"}, {"e", Value::object()}};
  EXPECT_EQ(value.dump(), "{\"a\":\"\xc3\xa9\xf0\x9f\x98\x80\\u0001\",\"b\":[1e-7,1.5e300,100.0,1e16],\"e\":{}}");
  EXPECT_EQ(value.dump(-1, ' ', true), R"({"a":"\u00e9\ud83d\ude00\u0001","b":[1e-7,1.5e300,100.0,1e16],"e":{}})");
  EXPECT_EQ(Value::array({1, Value::array({2})}).dump(1, '\t'), "[\n\t1,\n\t[\n\t\t2\n\t]\n]");
  std::ostringstream stream;
  stream << value["b"];
  EXPECT_EQ(stream.str(), "[1e-7,1.5e300,100.0,1e16]");
  using Errors = Value::error_handler_t;
  const struct {
    std::string text;
    std::string replaced;  // one U+FFFD per maximal invalid subsequence
    std::string ignored;
    std::string strict_error;
  } cases[] = {
      {"a\xff", "\"a\xef\xbf\xbd\"", "\"a\"", "[json.exception.type_error.316] invalid UTF-8 byte at index 1: 0xFF"},
      {"a\xe2\x82", "\"a\xef\xbf\xbd\"", "\"a\"", "[json.exception.type_error.316] incomplete UTF-8 string; last byte: 0x82"},
      {"a\xe2\x82z", "\"a\xef\xbf\xbdz\"", "\"az\"", "[json.exception.type_error.316] invalid UTF-8 byte at index 3: 0x7A"},
      {"\xc3(", "\"\xef\xbf\xbd(\"", "\"(\"", "[json.exception.type_error.316] invalid UTF-8 byte at index 1: 0x28"},
  };
  for (const auto& c : cases) {
    const Value text(c.text);
    EXPECT_EQ(text.dump(-1, ' ', false, Errors::replace), c.replaced);
    EXPECT_EQ(text.dump(-1, ' ', false, Errors::ignore), c.ignored);
    try {
      (void)text.dump();
      ADD_FAILURE() << "no error for " << c.replaced;
    } catch (const mirel::json::Value::type_error& error) {
      EXPECT_EQ(error.what(), c.strict_error);
    }
  }
  Value deep = Value::array();
  for (int i = 0; i < 200000; ++i) {
    Value outer = Value::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  EXPECT_EQ(deep.dump().size(), 2u * 200001);
}

TEST(JsonWriter, CompactAndPrettyForms) {
  Value value = *parse(R"({"b":[1,-2,3.5,{}],"a":{"x":null,"y":[]},"c":"\u001f\u007f/é"})");
  EXPECT_EQ(write_compact(value), "{\"a\":{\"x\":null,\"y\":[]},\"b\":[1,-2,3.5,{}],\"c\":\"\\u001f\x7f/\xc3\xa9\"}");
  EXPECT_EQ(write_pretty(value),
            "{\n"
            "  \"a\": {\n"
            "    \"x\": null,\n"
            "    \"y\": []\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    -2,\n"
            "    3.5,\n"
            "    {}\n"
            "  ],\n"
            "  \"c\": \"\\u001f\x7f/\xc3\xa9\"\n"
            "}");
  EXPECT_EQ(write_pretty(Value::object()), "{}");
  EXPECT_EQ(write_compact(Value(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(write_compact(Value(std::string("a\xff"))), "\"a\xef\xbf\xbd\"");
}

// Long strings go through the eight-byte ASCII path: every byte that needs care is still found,
// whichever position of a block it sits at.
TEST(JsonWriter, StringsFindEscapesAndBadBytesAtEveryPosition) {
  const std::pair<std::string, std::string> specials[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {"\x01", "\\u0001"},
      {"\xc3\xa9", "\xc3\xa9"}, {"\xff", "\xef\xbf\xbd"}, {"\x7f", "\x7f"}, {" ", " "}};
  for (const auto& [raw, written] : specials) {
    for (std::size_t at = 0; at < 20; ++at) {
      const std::string text = std::string(at, 'a') + raw + std::string(19 - at, 'b');
      const std::string expected = "\"" + std::string(at, 'a') + written + std::string(19 - at, 'b') + "\"";
      EXPECT_EQ(write_compact(Value(text)), expected) << at;
      if (raw != "\xff") {
        EXPECT_EQ(parse(expected)->get<std::string>(), text) << at;
      } else {
        EXPECT_EQ(read_outcome(std::string("\"") + text + "\""),
                  "invalid unicode code point at line 1 column " + std::to_string(text.size() + 2));
      }
    }
  }
}

TEST(JsonWriter, DoublesInShortestRoundTripForm) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},     {-0.0, "-0.0"},          {1.0, "1.0"},         {100.0, "100.0"},
      {0.1, "0.1"},     {123.456, "123.456"},    {1e15, "1000000000000000.0"},
      {1e16, "1e16"},   {0.00001, "0.00001"},    {0.000001, "1e-6"},   {1.5e-7, "1.5e-7"},
      {2.5e300, "2.5e300"}, {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e308"},
      {-12.5, "-12.5"}, {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(format_double(value), text);
    EXPECT_EQ(parse(text)->get<double>(), value) << text;
  }
}

TEST(JsonWriter, StreamingWriterMatchesValueWriter) {
  std::string compact;
  std::string pretty;
  for (auto* text : {&compact, &pretty}) {
    Writer w(*text, text == &compact ? Writer::Style::compact : Writer::Style::pretty);
    w.begin_object();
    w.key("z");
    w.begin_array();
    w.unsigned_integer(18446744073709551615u);
    w.signed_integer(-9223372036854775807 - 1);
    w.floating(2.0);
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("a");
    w.value(*parse(R"({"k":[true]})"));
    w.end_object();
  }
  EXPECT_EQ(compact, R"({"z":[18446744073709551615,-9223372036854775808,2.0,{}],"a":{"k":[true]}})");
  EXPECT_EQ(pretty,
            "{\n  \"z\": [\n    18446744073709551615,\n    -9223372036854775808,\n    2.0,\n    {}\n  ],\n"
            "  \"a\": {\n    \"k\": [\n      true\n    ]\n  }\n}");
}

TEST(CanonicalJson, BytesAreTheStoredForm) {
  const ReadCase cases[] = {
      {R"({"b":1,"a":[true,null]})", R"({"a":[true,null],"b":1})"},
      {"{\"\xc3\xa9\":1,\"b\":2,\"aa\":3,\"a\":4,\"Z\":5,\"A\":6}",
       "{\"A\":6,\"Z\":5,\"a\":4,\"aa\":3,\"b\":2,\"\xc3\xa9\":1}"},
      {"100", "100"},
      {"100.0", "100.0"},
      {"1e2", "100.0"},
      {"1e15", "1000000000000000.0"},
      {"1e16", "1e+16"},
      {"0.00001", "0.00001"},
      {"0.000001", "1e-6"},
      {"123.456", "123.456"},
      {"0.1", "0.1"},
      {"1.5e-7", "1.5e-7"},
      {"2.5e300", "2.5e+300"},
      {"5e-324", "5e-324"},
      {"0.0", "0.0"},
      {"-0", "-0.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"\"\\t\\\"\\\\\\u001f\x7f/\xc3\xa9\\b\\f\\n\\r\\u0001\"", "\"\\t\\\"\\\\\\u001f\x7f/\xc3\xa9\\b\\f\\n\\r\\u0001\""},
      {"[{},[]]", "[{},[]]"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(canonical_json_bytes(*parse(c.text), out).ok()) << c.text;
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

TEST(CanonicalJson, AppendsToTheCallersBufferAndDigests) {
  std::string buffer = "x";
  ASSERT_TRUE(canonical_json_bytes(*parse("[1]"), buffer).ok());
  ASSERT_TRUE(canonical_json_bytes(*parse("{\"a\":null}"), buffer).ok());
  EXPECT_EQ(buffer, "x[1]{\"a\":null}");

  Value built = Value::object();
  built["b"] = 1;
  built["a"] = Value::array({true, nullptr});
  Result<Sha256Digest> digest = canonical_json_sha256(built);
  ASSERT_TRUE(digest.ok());
  EXPECT_EQ(digest_hex(*digest), "51705a2c9eb3e7e410a58f696a770c3ac3885a0cf43eb7fc88f5e47c11d4d30d");
  // An integer and an equal double differ.
  EXPECT_NE(digest_hex(*canonical_json_sha256(Value(100))), digest_hex(*canonical_json_sha256(Value(100.0))));
}

TEST(CanonicalJson, RefusesWhatTheFormCannotHold) {
  std::string out;
  Status nan = canonical_json_bytes(Value::array({1, std::numeric_limits<double>::quiet_NaN()}), out);
  ASSERT_FALSE(nan.ok());
  EXPECT_EQ(nan.error().message, "Unable to encode canonical JSON value: number is not finite");
  EXPECT_EQ(out, "[1,");
  Value bad_key = Value::object();
  bad_key["\xff"] = 1;
  EXPECT_EQ(canonical_json_sha256(bad_key).error().message,
            "Unable to encode canonical JSON key: string is not valid UTF-8");
}

}  // namespace
}  // namespace mirel::json
