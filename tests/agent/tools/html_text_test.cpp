#include "agent/tools/html_text.h"

#include <gtest/gtest.h>

#include "agent/tools/plan_tool.h"
#include "core/json/json.h"

namespace mirel::agent::tools {
namespace {

TEST(HtmlText, ExtractsTitleAndText) {
  struct Case {
    std::string html;
    std::size_t limit;
    std::optional<std::string> title;
    std::string text;
  } cases[] = {
      {"<title>  </title><p>x</p>", 100, std::nullopt, "x"},
      {"<TITLE> My\n Page </TITLE><SCRIPT>\nvar a = 1;\n</SCRIPT><STYLE>p{}</STYLE>body", 100, "My Page",
       "My Page body"},
      {"<p>a</p><p>b</p>", 100, std::nullopt, "a b"},
      {"<script>open code", 100, std::nullopt, "open code"},
      {"a &amp; b<!-- x > y -->", 100, std::nullopt, "a &amp; b y -->"},
      {"<p>abcdef</p>", 3, std::nullopt, "abc"},
      {"<p>abc</p>", 0, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    HtmlText extracted = extract_html_text(c.html, c.limit);
    EXPECT_EQ(extracted.title, c.title) << c.html;
    EXPECT_EQ(extracted.text, c.text) << c.html;
    EXPECT_EQ(extracted.html_excerpt, c.html.substr(0, c.limit));
  }
}

TEST(UpdatePlan, NormalisesItemsAndRefusesBadOnes) {
  WorkspaceToolContext context;
  struct Case {
    const char* arguments;
    const char* expected;  // result JSON or "error: …"
  } cases[] = {
      {R"({"items":[{"step":"  Read  ","status":"In_Progress"}]})",
       R"({"items":[{"status":"in_progress","step":"Read"}],"summary":null})"},
      {R"({"items":[{"step":"a","status":"completed"}],"summary":"s"})",
       R"({"items":[{"status":"completed","step":"a"}],"summary":"s"})"},
      {R"([])", "error: Workspace tool arguments must be a JSON object"},
      {R"({})", "error: update_plan requires an items array"},
      {R"({"items":[]})", "error: update_plan items cannot be empty"},
      {R"({"items":[1]})", "error: update_plan items must be JSON objects"},
      {R"({"items":[{"step":"   ","status":"pending"}]})", "error: update_plan item requires step"},
      {R"({"items":[{"step":1,"status":"pending"}]})", "error: Workspace tool argument `step` must be a string"},
      {R"({"items":[{"step":"a"}]})", "error: update_plan item requires status"},
      {R"({"items":[{"step":"a","status":" completed"}]})",
       "error: update_plan status must be pending, in_progress, or completed"},
      {R"({"items":[{"step":"a","status":"pending"}],"summary":3})",
       "error: Workspace tool argument `summary` must be a string"},
  };
  for (const auto& c : cases) {
    auto output = run_update_plan_tool(context, json::parse(c.arguments).value());
    std::string got = output.ok() ? json::write_compact(output->result) : "error: " + output.error().message;
    EXPECT_EQ(got, c.expected) << c.arguments;
  }
  auto one = run_update_plan_tool(context, json::parse(R"({"items":[{"step":"a","status":"pending"}]})").value());
  EXPECT_EQ(one->summary, "Workspace tool result: update_plan recorded 1 items");
}

}  // namespace
}  // namespace mirel::agent::tools
