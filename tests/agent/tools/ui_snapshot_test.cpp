// ui_snapshot against a loopback web server of our own and against workspace files.

#include "agent/tools/ui_snapshot.h"

#include <gtest/gtest.h>

#include "agent/tools/image_fixtures.h"
#include "agent/tools/tool_workspace.h"
#include "core/json/json.h"
#include "support/python_peer.h"

namespace mirel::agent::tools {
namespace {

using testing::ToolWorkspace;

json::Value snapshot(const WorkspaceToolContext& context, const std::string& arguments, std::string* summary = nullptr,
                     std::chrono::milliseconds timeout = kUiSnapshotTimeout) {
  auto output = run_ui_snapshot_tool(context, json::parse(arguments).value(), timeout);
  if (!output.ok()) return "error: " + output.error().message;
  if (summary) *summary = output->summary;
  return output->result;
}

class UiSnapshotUrl : public ::testing::Test {
 protected:
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(peer_.port()) + path; }
  testing::PythonPeer peer_{"ui_pages.py", {}};
  WorkspaceToolContext context_;
};

TEST_F(UiSnapshotUrl, FetchesLoopbackPagesWithTheirStatus) {
  std::string summary;
  json::Value page = snapshot(context_, R"({"url":")" + url("/page") + R"(","maxChars":100000})", &summary);
  ASSERT_TRUE(page.is_object()) << page;
  EXPECT_EQ(page["status"], 200);
  EXPECT_EQ(page["title"], "Dev Page");
  EXPECT_EQ(page["textPreview"], "Dev Page Hello world");
  EXPECT_EQ(page["evidenceKind"], "source_text");
  EXPECT_EQ(page["visuallyInspected"], false);
  EXPECT_EQ(page["url"], url("/page"));
  EXPECT_EQ(summary, "Workspace tool result: ui_snapshot fetched " + url("/page") + " with status 200");

  json::Value missing = snapshot(context_, R"({"url":")" + url("/missing") + R"("})");
  EXPECT_EQ(missing["status"], 404);
  EXPECT_EQ(missing["textPreview"], "Not here No such page");

  json::Value local = snapshot(context_, R"({"url":"http://LOCALHOST:)" + std::to_string(peer_.port()) + R"(/to-page"})");
  EXPECT_EQ(local["status"], 200);
  EXPECT_EQ(local["title"], "Dev Page");
  EXPECT_EQ(local["url"], "http://localhost:" + std::to_string(peer_.port()) + "/to-page");

  json::Value away = snapshot(context_, R"({"url":")" + url("/away") + R"("})");
  EXPECT_EQ(away["status"], 302);  // the answer of the loopback server itself
  EXPECT_EQ(away["textPreview"], "moved away");

  json::Value large = snapshot(context_, R"({"url":")" + url("/large") + R"(","maxChars":5})");
  EXPECT_EQ(large["status"], 200);
  EXPECT_EQ(large["htmlPreview"], "<p>xx");

  json::Value slow = snapshot(context_, R"({"url":")" + url("/slow?s=3") + R"("})", nullptr, std::chrono::milliseconds(300));
  ASSERT_TRUE(slow.is_string());
  EXPECT_TRUE(slow.get<std::string>().starts_with("error: Unable to fetch UI snapshot URL: ")) << slow;
}

TEST(UiSnapshot, RefusesOtherHostsAndBadArguments) {
  ToolWorkspace ws;
  ws.write("index.html", "<title>File</title><h1>Hi</h1>");
  ws.write("node_modules/x/index.html", "<p>x</p>");
  ws.write("shot.PNG", testing::kPngBytes);
  struct Case {
    const char* arguments;
    const char* expected;
  } cases[] = {
      {R"({"url":"http://192.168.1.10/"})", "error: ui_snapshot only supports localhost URLs"},
      {R"({"url":"http://localhost.example.com/"})", "error: ui_snapshot only supports localhost URLs"},
      {R"({"url":"file:///etc/passwd"})", "error: ui_snapshot only supports localhost URLs"},
      {R"({"url":"not a url"})", "error: ui_snapshot url is invalid: invalid URL"},
      {R"({"url":3})", "error: Workspace tool argument `url` must be a string"},
      {R"({"maxChars":-5,"path":"index.html"})", "error: Workspace tool argument `maxChars` must be a positive integer"},
      {R"({"maxChars":2.5,"path":"index.html"})", "error: Workspace tool argument `maxChars` must be a positive integer"},
      {R"({})", "error: ui_snapshot requires url or path"},
      {R"({"url":null})", "error: ui_snapshot requires url or path"},
      {R"({"path":"."})", "error: ui_snapshot path target is not a file"},
      {R"({"path":"node_modules/x/index.html"})", "error: Workspace tool access to ignored directories is not allowed"},
  };
  for (const auto& c : cases) EXPECT_EQ(snapshot(ws.context, c.arguments), c.expected) << c.arguments;

  // The IPv6 loopback host is allowed; nothing listens on port 1, so the fetch itself fails.
  json::Value ipv6 = snapshot(ws.context, R"({"url":"http://[::1]:1/"})");
  ASSERT_TRUE(ipv6.is_string());
  EXPECT_TRUE(ipv6.get<std::string>().starts_with("error: Unable to fetch UI snapshot URL: ")) << ipv6;

  std::string summary;
  json::Value file = snapshot(ws.context, R"({"url":null,"path":"index.html","maxChars":0})", &summary);
  EXPECT_EQ(file["path"], "index.html");
  EXPECT_EQ(file["title"], "File");
  EXPECT_EQ(file["textPreview"], "F");
  EXPECT_EQ(summary, "Workspace tool result: ui_snapshot read HTML file");

  json::Value refused = snapshot(ws.context, R"({"path":"shot.PNG"})");
  ASSERT_TRUE(refused.is_string());
  ws.context.model_accepts_images = true;
  json::Value image = snapshot(ws.context, R"({"path":"shot.PNG"})");
  EXPECT_EQ(image["kind"], "image");
  EXPECT_EQ(image["mimeType"], "image/png");
}

}  // namespace
}  // namespace mirel::agent::tools
