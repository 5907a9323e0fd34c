#include "agent/reports/content_records.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

json::Value parse(std::string_view text) { return *json::parse(text); }

json::Value sample_document() {
  return parse(R"({"format":"mirel-ai-report-content-native","version":1,"title":"Flash usage",
    "blocks":[{"kind":"paragraph","id":"p1","heading":"Summary","text":"line\nnext é"},
              {"kind":"bullets","id":"b1","heading":"Notes","items":["a","b"]},
              {"kind":"table","id":"t1","heading":"Sections","columns":["Name","Size"],
               "rows":[["text","12"],["data",""]]}]})");
}

TEST(ContentRecords, CanonicalTextIsDeclaredOrderAndStableOverKeyOrder) {
  auto document = parse_report_content_document(sample_document());
  ASSERT_TRUE(document.ok()) << document.error().message;
  std::string canonical = serialize_report_content_document(*document);
  EXPECT_TRUE(canonical.starts_with(
      R"({"format":"mirel-ai-report-content-native","version":1,"title":"Flash usage","blocks":[{"kind":"paragraph")"))
      << canonical;
  EXPECT_NE(canonical.find(R"({"kind":"paragraph","id":"p1","heading":"Summary","text":"line\nnext é"})"),
            std::string::npos);
  EXPECT_NE(canonical.find(R"({"kind":"table","id":"t1","heading":"Sections","columns":["Name","Size"],"rows")"),
            std::string::npos);

  // Another key order and white space give the same canonical text and so the same hash.
  auto reordered = json::decode_text<ContentDocument>(
      R"( { "blocks" : [ {"text":"line\nnext é","heading":"Summary","id":"p1","kind":"paragraph"},
          {"items":["a","b"],"kind":"bullets","id":"b1","heading":"Notes"},
          {"rows":[["text","12"],["data",""]],"columns":["Name","Size"],"id":"t1","heading":"Sections","kind":"table"}],
          "title":"Flash usage", "version":1, "format":"mirel-ai-report-content-native" } )");
  ASSERT_TRUE(reordered.ok()) << reordered.error().message;
  EXPECT_EQ(sha256_hex(serialize_report_content_document(*reordered)), sha256_hex(canonical));

  ContentBlock control = ContentParagraph{"x", "h", std::string("a\x1f")};
  EXPECT_EQ(serialize_content_block(control), R"({"kind":"paragraph","id":"x","heading":"h","text":"a\u001f"})");
}

TEST(ContentRecords, ReadersRefuseWrongShapes) {
  struct Case {
    const char* name;
    const char* json;
    bool ok;
  };
  const Case cases[] = {
      {"metadata complete", R"({"contentId":"c","format":"f","version":1,"sha256":"s","title":"t","blocks":[]})", true},
      {"metadata extra key",
       R"({"contentId":"c","format":"f","version":1,"sha256":"s","title":"t","blocks":[],"x":1})", false},
      {"metadata without blocks", R"({"contentId":"c","format":"f","version":1,"sha256":"s","title":"t"})", false},
      {"metadata as array", R"(["c","f",1,"s","t",[]])", true},
      {"metadata array of five", R"(["c","f",1,"s","t"])", false},
      {"metadata array of seven", R"(["c","f",1,"s","t",[],1])", false},
      {"version too large", R"({"contentId":"c","format":"f","version":4294967296,"sha256":"s","title":"t","blocks":[]})", false},
      {"version negative", R"({"contentId":"c","format":"f","version":-1,"sha256":"s","title":"t","blocks":[]})", false},
      {"version fraction", R"({"contentId":"c","format":"f","version":1.5,"sha256":"s","title":"t","blocks":[]})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::decode<ContentAssetMetadata>(parse(c.json)).ok(), c.ok) << c.name;
  }
  EXPECT_TRUE(json::decode<ContentRef>(parse(R"({"toolCallId":"a","contentId":"b","blockIds":[]})")).ok());
  const char* bad_blocks[] = {
      R"({"kind":"heading","id":"a","heading":"h","text":"t"})",
      R"({"id":"a","heading":"h","text":"t"})",
      R"({"kind":"paragraph","id":"a","heading":"h","text":"t","items":[]})",
  };
  for (const char* block : bad_blocks) EXPECT_FALSE(json::decode<ContentBlock>(parse(block)).ok()) << block;
  EXPECT_FALSE(json::decode_text<ContentRef>(R"({"toolCallId":"a","toolCallId":"a","contentId":"b","blockIds":[]})").ok());
}

TEST(ContentRecords, DocumentChecksInOrder) {
  auto with = [](const char* pointer, json::Value value) {
    json::Value document = sample_document();
    document[json::Value::json_pointer(pointer)] = std::move(value);
    return document;
  };
  std::string long_title(161, 'x');
  std::vector<json::Value> many_blocks;
  for (int i = 0; i < 25; ++i) many_blocks.push_back(parse(R"({"kind":"paragraph","id":"p","heading":"h","text":"t"})"));
  for (int i = 0; i < 25; ++i) many_blocks[i]["id"] = "p" + std::to_string(i);
  auto two_byte = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\xC3\xA9";
    return text;
  };
  auto wide_table = [](int columns, int rows) {
    json::Value table{{"kind", "table"}, {"id", "t1"}, {"heading", "h"}};
    table["columns"] = json::Value(std::vector<std::string>(columns, "c"));
    table["rows"] = json::Value(std::vector<std::vector<std::string>>(rows, std::vector<std::string>(columns, "")));
    return table;
  };
  json::Value first_failure = with("/blocks/1/id", "p1");
  first_failure["blocks"][0]["heading"] = std::string(161, 'h');
  struct Case {
    const char* name;
    json::Value document;
    const char* error;
  };
  const Case cases[] = {
      {"not an object", json::Value("text"), "REPORT_CONTENT_INVALID: document does not match the native v1 contract"},
      {"version 2", with("/version", 2), "REPORT_CONTENT_VERSION_UNSUPPORTED: expected mirel-ai-report-content-native version 1"},
      {"other format", with("/format", "md"), "REPORT_CONTENT_VERSION_UNSUPPORTED: expected mirel-ai-report-content-native version 1"},
      {"blank title", with("/title", " "), "REPORT_CONTENT_INVALID: text is empty, oversized, or contains control characters"},
      {"long title", with("/title", long_title), "REPORT_CONTENT_INVALID: text is empty, oversized, or contains control characters"},
      {"C1 control", with("/title", "a\xC2\x85"), "REPORT_CONTENT_INVALID: text is empty, oversized, or contains control characters"},
      {"no blocks", with("/blocks", json::Value::array()), "REPORT_CONTENT_INVALID: document requires 1..24 blocks"},
      {"25 blocks", with("/blocks", many_blocks), "REPORT_CONTENT_INVALID: document requires 1..24 blocks"},
      {"repeated id", with("/blocks/1/id", "p1"), "REPORT_CONTENT_INVALID: block IDs must be unique ASCII identifiers of 1..64 bytes"},
      {"dotted id", with("/blocks/1/id", "a.b"), "REPORT_CONTENT_INVALID: block IDs must be unique ASCII identifiers of 1..64 bytes"},
      {"ragged row", with("/blocks/2/rows/0", parse(R"(["x"])")), "REPORT_CONTENT_INVALID: each row must have exactly the column count"},
      {"no columns", with("/blocks/2/columns", json::Value::array()), "REPORT_CONTENT_INVALID: table permits 1..16 columns and 0..200 rows"},
      {"no items", with("/blocks/1/items", json::Value::array()), "REPORT_CONTENT_INVALID: bullets require 1..48 items"},
      {"tab and newline allowed", with("/blocks/0/text", "a\tb\nc"), ""},
      {"empty cell allowed", with("/blocks/2/rows/0/1", ""), ""},
      {"oversized", with("/blocks/0/text", std::string(270'000, 'x')), "REPORT_CONTENT_TOO_LARGE: document exceeds 256 KiB"},
      {"carriage return", with("/blocks/0/text", "a\rb"), "REPORT_CONTENT_INVALID: text is empty, oversized, or contains control characters"},
      {"160 two-byte characters", with("/title", two_byte(160)), ""},
      {"161 two-byte characters", with("/title", two_byte(161)), "REPORT_CONTENT_INVALID: text is empty, oversized, or contains control characters"},
      {"ids differing in case", with("/blocks/1/id", "P1"), ""},
      {"65-byte id", with("/blocks/1/id", std::string(65, 'a')), "REPORT_CONTENT_INVALID: block IDs must be unique ASCII identifiers of 1..64 bytes"},
      {"16 columns, 200 rows", with("/blocks/2", wide_table(16, 200)), ""},
      {"17 columns", with("/blocks/2", wide_table(17, 1)), "REPORT_CONTENT_INVALID: table permits 1..16 columns and 0..200 rows"},
      {"201 rows", with("/blocks/2", wide_table(2, 201)), "REPORT_CONTENT_INVALID: table permits 1..16 columns and 0..200 rows"},
      {"no rows", with("/blocks/2", wide_table(2, 0)), ""},
      {"format differing in case", with("/format", "Mirel-ai-report-content-native"),
       "REPORT_CONTENT_VERSION_UNSUPPORTED: expected mirel-ai-report-content-native version 1"},
      {"first failure wins", first_failure, "REPORT_CONTENT_INVALID: text is empty, oversized, or contains control characters"},
      {"unknown block key", with("/blocks/0/extra", 1), "REPORT_CONTENT_INVALID: document does not match the native v1 contract"},
  };
  for (const Case& c : cases) {
    auto result = parse_report_content_document(c.document);
    EXPECT_EQ(result.ok() ? std::string() : result.error().message, c.error) << c.name;
  }
}

TEST(ContentRecords, MetadataListsEveryBlock) {
  StoredContent stored;
  stored.sha256 = "abc";
  stored.document = *parse_report_content_document(sample_document());
  stored.document.format = "other";
  auto metadata = build_content_asset_metadata(stored, "content-x");
  EXPECT_EQ(metadata.format, "mirel-ai-report-content-native");
  EXPECT_EQ(metadata.version, 1u);
  EXPECT_EQ(metadata.title, "Flash usage");
  ASSERT_EQ(metadata.blocks.size(), 3u);
  EXPECT_EQ(metadata.blocks[2], (ContentBlockMetadata{"t1", "table", "Sections"}));
}

}  // namespace
}  // namespace mirel::agent
