#include "agent/reports/content_assets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "agent/reports/content_records.h"
#include "agent/reports/content_refs.h"
#include "agent/reports/content_registration.h"
#include "base/sha256.h"
#include "core/json/reader.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string error_of(const Status& status) { return status.ok() ? std::string() : status.error().message; }
template <class T>
std::string error_of(const Result<T>& result) {
  return result.ok() ? std::string() : result.error().message;
}

json::Value parse(std::string_view text) { return *json::parse(text); }

const char* kDocument = R"({"format":"mirel-ai-report-content-native","version":1,"title":"Build",
  "blocks":[{"kind":"paragraph","id":"p1","heading":"Summary","text":"<b>ok</b>"},
            {"kind":"table","id":"t1","heading":"Sizes","columns":["Name","Bytes"],"rows":[["text","12"]]}]})";

class ContentAssetsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(workspace()); }
  fs::path profile() const { return profile_.path(); }
  fs::path workspace() const { return work_.path() / "Project"; }
  fs::path session_dir(std::string_view session = "s1") const {
    return profile() / "sessions" / "assets" / sha256_hex(session) / "report-content";
  }
  ProfileFolderResolver resolver() const {
    return [path = profile()]() -> Result<fs::path> { return path; };
  }
  json::Value tool_result(std::string_view document = kDocument) const {
    json::Value result = json::Value::object();
    result["success"] = true;
    result["structuredContent"] = json::Value{{"reportContent", parse(document)}, {"other", 1}};
    result["content"] = json::Value::array(
        {json::Value{{"type", "text"}, {"text", result["structuredContent"].dump()}},
         json::Value{{"type", "text"}, {"text", "{\"other\":1}"}}});
    result["contentAssets"] = json::Value::array({"forged"});
    return result;
  }
  json::Value registered(json::Value result, std::string call = "call-1", bool cancelled = false) const {
    extract_report_content(workspace(), {"s1", "m1", call}, {"plugin.x", "sizes"}, result, cancelled, resolver());
    return result;
  }

  TempDir profile_;
  TempDir work_;
};

TEST_F(ContentAssetsTest, IdentityRule) {
  EXPECT_TRUE(is_valid_content_identity(std::string(256, 'a')));
  for (std::string bad : {std::string(), std::string(" a"), std::string("a "), std::string(257, 'a'),
                          std::string("a\xC2\x85" "b"), std::string("a\tb")}) {
    EXPECT_FALSE(is_valid_content_identity(bad)) << bad;
    EXPECT_EQ(error_of(content_asset_dir(profile(), bad, true)), "REPORT_CONTENT_INVALID: invalid session identity");
  }
}

TEST_F(ContentAssetsTest, WorkspaceIdFollowsTheRealPathAndKeepsCase) {
  auto id = content_workspace_id(workspace());
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*content_workspace_id(workspace().string() + "/"), *id);
  fs::create_directory_symlink(workspace(), work_.path() / "link");
  EXPECT_EQ(*content_workspace_id(work_.path() / "link"), *id);
  fs::create_directories(work_.path() / "project");
  EXPECT_NE(*content_workspace_id(work_.path() / "project"), *id);
  EXPECT_EQ(error_of(content_workspace_id(work_.write("file.txt", "x"))),
            "REPORT_CONTENT_INVALID: workspace is not a directory");
  EXPECT_EQ(error_of(content_workspace_id(work_.path() / "missing")),
            "REPORT_CONTENT_UNAVAILABLE: workspace is unavailable");
}

TEST_F(ContentAssetsTest, PublishIsOnceAndRefusesChangedOrLinkedEntries) {
  std::string bytes = "{\"a\":1}";
  std::string id = "content-" + sha256_hex(bytes);
  ASSERT_EQ(error_of(publish_content_asset(profile(), "s1", id, bytes)), "");
  ASSERT_EQ(error_of(publish_content_asset(profile(), "s1", id, bytes)), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(session_dir()), fs::directory_iterator()), 1);
  EXPECT_EQ((fs::status(session_dir()).permissions() & fs::perms::all), fs::perms::owner_all);
  EXPECT_EQ(error_of(publish_content_asset(profile(), "s1", id, "other")),
            "REPORT_CONTENT_HASH_MISMATCH: existing content asset changed");

  // A linked asset file is refused even when its target holds the right bytes.
  fs::path real = profile_.write("elsewhere.json", bytes);
  fs::create_symlink(real, session_dir() / "linked.json");
  EXPECT_EQ(error_of(read_content_asset(session_dir() / "linked.json")),
            "REPORT_CONTENT_UNSAFE_PATH: content asset must be a bounded regular file");
  EXPECT_EQ(error_of(read_content_asset(session_dir() / "none.json")),
            "REPORT_CONTENT_UNAVAILABLE: content asset is missing");
}

TEST_F(ContentAssetsTest, ReadIsBounded) {
  fs::create_directories(session_dir());
  std::string limit(kMaxContentAssetBytes, 'x');
  fs::path at_limit = profile_.write(session_dir() / "a.json", limit);
  EXPECT_EQ(read_content_asset(at_limit)->size(), kMaxContentAssetBytes);
  fs::path over = profile_.write(session_dir() / "b.json", limit + "x");
  EXPECT_EQ(error_of(read_content_asset(over)),
            "REPORT_CONTENT_UNSAFE_PATH: content asset must be a bounded regular file");
  EXPECT_EQ(error_of(read_content_asset(session_dir())),
            "REPORT_CONTENT_UNSAFE_PATH: content asset must be a bounded regular file");
}

TEST_F(ContentAssetsTest, LinkedLevelsAreRefused) {
  TempDir elsewhere;
  for (const char* level : {"sessions", "report-content"}) {
    TempDir fresh;
    fs::path base = fresh.path();
    if (std::string_view(level) == "sessions") {
      fs::create_directory_symlink(elsewhere.path(), base / "sessions");
    } else {
      fs::create_directories(base / "sessions" / "assets" / sha256_hex("s1"));
      fs::create_directory_symlink(elsewhere.path(), base / "sessions" / "assets" / sha256_hex("s1") / "report-content");
    }
    EXPECT_EQ(error_of(publish_content_asset(base, "s1", "content-x", "b")),
              "REPORT_CONTENT_UNSAFE_PATH: asset directory must not be a link or reparse point")
        << level;
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  }
  EXPECT_EQ(error_of(content_asset_dir(profile() / "missing", "s1", true)),
            "REPORT_CONTENT_UNAVAILABLE: asset directory is unavailable");
  EXPECT_EQ(error_of(content_asset_dir(profile(), "s1", false)),
            "REPORT_CONTENT_UNAVAILABLE: asset directory is unavailable");
}

TEST_F(ContentAssetsTest, CapacityCountsEveryEntryButNotARepublish) {
  std::string first = "first";
  std::string first_id = "content-" + sha256_hex(first);
  ASSERT_EQ(error_of(publish_content_asset(profile(), "s1", first_id, first)), "");
  for (int i = 1; i < 127; ++i) profile_.write(session_dir() / (".tmp" + std::to_string(i)), "");
  ASSERT_EQ(error_of(publish_content_asset(profile(), "s1", "content-127", "x")), "");  // 127 entries before
  EXPECT_EQ(error_of(publish_content_asset(profile(), "s1", "content-128", "y")),
            "REPORT_CONTENT_CAPACITY: session content asset capacity reached");
  EXPECT_EQ(error_of(publish_content_asset(profile(), "s1", first_id, first)), "");
}

TEST_F(ContentAssetsTest, RegistrationPublishesAndRewritesTheResult) {
  json::Value result = registered(tool_result());
  ASSERT_EQ(result["reportContentStatus"], parse(R"({"status":"registered","version":1})")) << result.dump();
  EXPECT_FALSE(result["structuredContent"].contains("reportContent"));
  EXPECT_EQ(result["content"][0]["text"], kMirroredReportContentText);
  EXPECT_EQ(result["content"][1]["text"], "{\"other\":1}");
  ASSERT_EQ(result["contentAssets"].size(), 1u);
  json::Value asset = result["contentAssets"][0];
  std::string content_id = asset["contentId"];
  EXPECT_EQ(asset["blocks"], parse(R"([{"heading":"Summary","id":"p1","kind":"paragraph"},
                                         {"heading":"Sizes","id":"t1","kind":"table"}])"));
  fs::path file = session_dir() / (content_id + ".json");
  std::string bytes = profile_.read(file);
  EXPECT_EQ(content_id, "content-" + sha256_hex(bytes));
  EXPECT_TRUE(bytes.starts_with("{\"version\":1,\"workspaceId\":\"")) << bytes;

  // The same content of the same call gets the same id; another call another one.
  EXPECT_EQ(registered(tool_result())["contentAssets"][0]["contentId"], content_id);
  EXPECT_NE(registered(tool_result(), "call-2")["contentAssets"][0]["contentId"], content_id);

  // Selection: the snapshot, then the HTML of the cited blocks.
  json::Value input = json::Value{
      {"contentRefs", json::Value::array({json::Value{{"toolCallId", "call-1"}, {"contentId", content_id},
                                                      {"blockIds", json::Value::array({"t1", "p1"})}}})}};
  auto snapshot = validate_report_content_refs(workspace(), "s1", input, resolver());
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
  EXPECT_EQ((*snapshot)[0]["blockIds"], parse(R"(["t1","p1"])"));
  EXPECT_EQ((*snapshot)[0]["asset"], asset);
  std::vector<ContentRef> refs = *json::decode<std::vector<ContentRef>>(input["contentRefs"]);
  auto html = verified_report_content_html(workspace(), "s1", refs, *snapshot, resolver());
  ASSERT_TRUE(html.ok()) << html.error().message;
  EXPECT_EQ(*html,
            "<article class=\"report-section report-native-content\"><h3>Sizes</h3><div class=\"report-native-table\">"
            "<table><thead><tr><th>Name</th><th>Bytes</th></tr></thead><tbody><tr><td>text</td><td>12</td></tr>"
            "</tbody></table></div></article><article class=\"report-section report-native-content\"><h3>Summary</h3>"
            "<p>&lt;b&gt;ok&lt;/b&gt;</p></article>");
  json::Value changed = *snapshot;
  changed[0]["blockIds"] = parse(R"(["t1"])");
  EXPECT_EQ(error_of(verified_report_content_html(workspace(), "s1", refs, changed, resolver())),
            "REPORT_CONTENT_OWNERSHIP: accepted content snapshot is missing or changed");
  EXPECT_EQ(error_of(verified_report_content_html(workspace(), "s1", refs, std::nullopt, resolver())),
            "REPORT_CONTENT_OWNERSHIP: accepted content snapshot is missing or changed");

  // Wrong tool call, wrong block, moved workspace.
  auto select = [&](std::string call, std::vector<std::string> blocks, fs::path where) {
    return error_of(select_report_content_blocks(profile(), where, "s1", {ContentRef{call, content_id, blocks}}));
  };
  EXPECT_EQ(select("call-2", {"p1"}, workspace()),
            "REPORT_CONTENT_OWNERSHIP: content does not belong to this workspace, session, or tool call");
  EXPECT_EQ(select("call-1", {"p1", "zz"}, workspace()), "REPORT_CONTENT_REFERENCE_INVALID: selected block does not exist");
  fs::rename(workspace(), work_.path() / "Moved");
  EXPECT_EQ(select("call-1", {"p1"}, work_.path() / "Moved"),
            "REPORT_CONTENT_OWNERSHIP: content does not belong to this workspace, session, or tool call");
  fs::rename(work_.path() / "Moved", workspace());

  // One flipped byte in the asset file.
  std::string flipped = bytes;
  flipped[flipped.size() - 2] ^= 1;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  profile_.write(file, flipped);
  EXPECT_EQ(select("call-1", {"p1"}, workspace()), "REPORT_CONTENT_HASH_MISMATCH: content asset integrity check failed");
}

TEST_F(ContentAssetsTest, ChangedBodyUnderARecomputedNameIsCaught) {
  json::Value result = registered(tool_result());
  std::string content_id = result["contentAssets"][0]["contentId"];
  std::string bytes = profile_.read(session_dir() / (content_id + ".json"));
  std::string edited = bytes;
  edited.replace(edited.find("<b>ok</b>"), 9, "<b>no</b>");
  std::string edited_id = "content-" + sha256_hex(edited);
  profile_.write(session_dir() / (edited_id + ".json"), edited);
  EXPECT_EQ(error_of(select_report_content_blocks(profile(), workspace(), "s1", {ContentRef{"call-1", edited_id, {"p1"}}})),
            "REPORT_CONTENT_HASH_MISMATCH: content body integrity check failed");
}

TEST_F(ContentAssetsTest, RejectionsKeepTheDocumentOutOfTheResult) {
  struct Case {
    const char* name;
    json::Value result;
    std::string call;
    bool cancelled;
    const char* error;
  };
  json::Value failed = tool_result();
  failed["isError"] = true;
  failed["result"] = json::Value{{"success", true}};
  json::Value string_false = tool_result();
  string_false["success"] = "false";
  json::Value bad_document = tool_result(R"({"format":"mirel-ai-report-content-native","version":2,"title":"t","blocks":[]})");
  json::Value not_object = tool_result("\"text\"");
  const Case cases[] = {
      {"isError", failed, "call-1", false, "REPORT_CONTENT_NOT_REGISTERED: producer failed or generation was cancelled"},
      {"cancelled", tool_result(), "call-1", true, "REPORT_CONTENT_NOT_REGISTERED: producer failed or generation was cancelled"},
      {"string false counts as success", string_false, "call-1", false, ""},
      {"call id with trailing space", tool_result(), "call-1 ", false, "REPORT_CONTENT_INVALID: invalid runtime source identity"},
      {"version 2", bad_document, "call-1", false,
       "REPORT_CONTENT_VERSION_UNSUPPORTED: expected mirel-ai-report-content-native version 1"},
      {"not an object", not_object, "call-1", false,
       "REPORT_CONTENT_INVALID: document does not match the native v1 contract"},
  };
  for (const Case& c : cases) {
    json::Value result = registered(c.result, c.call, c.cancelled);
    EXPECT_FALSE(result["structuredContent"].contains("reportContent")) << c.name;
    EXPECT_EQ(result["content"][0]["text"], kMirroredReportContentText) << c.name;
    if (*c.error == '\0') {
      EXPECT_EQ(result["reportContentStatus"]["status"], "registered") << c.name;
      continue;
    }
    EXPECT_EQ(result["reportContentStatus"],
              (json::Value{{"error", c.error},
                           {"instruction", "Do not repeat the producer solely to attach content. Correct the report or omit this content."},
                           {"retryProducer", false},
                           {"status", "rejected"}}))
        << c.name;
    EXPECT_FALSE(result.contains("contentAssets")) << c.name;
  }
  EXPECT_FALSE(fs::exists(session_dir() / "x"));
}

TEST_F(ContentAssetsTest, NestedResultsAndResultsWithoutContent) {
  json::Value both = tool_result();
  both["result"] = json::Value{{"structuredContent", json::Value{{"reportContent", parse(kDocument)}}},
                               {"content", json::Value::array({json::Value{{"type", "text"}, {"text", "{}"}}})}};
  both = registered(both);
  EXPECT_EQ(both["reportContentStatus"]["status"], "registered");
  EXPECT_TRUE(both["result"]["structuredContent"].contains("reportContent"));

  json::Value nested = json::Value{{"result", json::Value{{"structuredContent", json::Value{{"reportContent", parse(kDocument)}}}}}};
  nested = registered(nested);
  EXPECT_EQ(nested["reportContentStatus"]["status"], "registered");

  json::Value plain = json::Value{{"contentAssets", json::Value::array({1})}, {"ok", true}};
  EXPECT_EQ(registered(plain), plain);
}

TEST_F(ContentAssetsTest, ReferenceListChecks) {
  std::string id = "content-" + std::string(64, 'a');
  auto ref = [&](std::string content, std::vector<std::string> blocks) { return ContentRef{"call-1", content, blocks}; };
  std::vector<ContentRef> seventeen;
  for (int i = 0; i < 17; ++i) seventeen.push_back(ref("content-" + std::string(63, 'a') + std::to_string(i % 10), {"a"}));
  struct Case {
    const char* name;
    std::vector<ContentRef> refs;
    const char* error;
  };
  const Case cases[] = {
      {"17 refs", seventeen, "REPORT_CONTENT_REFERENCE_INVALID: at most 16 content references are allowed"},
      {"upper-case id", {ref("content-" + std::string(64, 'A'), {"a"})},
       "REPORT_CONTENT_REFERENCE_INVALID: invalid or duplicate content reference"},
      {"id twice", {ref(id, {"a"}), ref(id, {"b"})}, "REPORT_CONTENT_REFERENCE_INVALID: invalid or duplicate content reference"},
      {"no blocks", {ref(id, {})}, "REPORT_CONTENT_REFERENCE_INVALID: invalid or duplicate content reference"},
      {"25 blocks", {ref(id, std::vector<std::string>(25, "a"))},
       "REPORT_CONTENT_REFERENCE_INVALID: invalid or duplicate content reference"},
      {"dotted block", {ref(id, {"a.b"})}, "REPORT_CONTENT_REFERENCE_INVALID: invalid or duplicate block ID"},
      {"block twice", {ref(id, {"a", "a"})}, "REPORT_CONTENT_REFERENCE_INVALID: invalid or duplicate block ID"},
      {"fine", {ref(id, {"a", "b"})}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(check_content_ref_list(c.refs)), c.error) << c.name;

  EXPECT_EQ(*validate_report_content_refs(workspace(), "s1", json::Value::object(), resolver()), json::Value::array());
  EXPECT_EQ(*validate_report_content_refs(workspace(), "s1", parse(R"({"contentRefs":[]})"), resolver()),
            json::Value::array());
  EXPECT_EQ(error_of(validate_report_content_refs(workspace(), "s1", parse(R"({"contentRefs":null})"), resolver())),
            "REPORT_CONTENT_REFERENCE_INVALID: invalid contentRefs");
  EXPECT_EQ(error_of(select_report_content_blocks(profile(), workspace(), "s1", {ref(id, {"a"})})),
            "REPORT_CONTENT_UNAVAILABLE: asset directory is unavailable");
}

}  // namespace
}  // namespace mirel::agent
