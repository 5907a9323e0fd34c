#include "agent/reports/report_html_text.h"

#include <gtest/gtest.h>

#include "agent/reports/text_outline.h"

namespace mirel::agent {
namespace {

TEST(ReportHtmlText, EscapingAndInlineSpans) {
  EXPECT_EQ(escape_html("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&#39;");
  EXPECT_EQ(join_lines_with_br("a<\nb"), "a&lt;<br>b");
  struct Case {
    const char* in;
    const char* out;
  };
  const Case bold[] = {
      {"**x**", "<strong>x</strong>"}, {"a __b__ c", "a <strong>b</strong> c"}, {"****", "****"},
      {"**", "**"}, {"<b>", "&lt;b&gt;"}, {"**a** and **b", "<strong>a</strong> and **b"},
  };
  for (const Case& c : bold) EXPECT_EQ(render_bold_markdown(c.in), c.out) << c.in;
  const Case spans[] = {
      {"a`b`c", "a<code>b</code>c"}, {"a`b", "a<code>b</code>"}, {"``", "<code></code>"},
      {"`<**x**>`", "<code>&lt;**x**&gt;</code>"}, {"**a**`b`", "<strong>a</strong><code>b</code>"},
  };
  for (const Case& c : spans) EXPECT_EQ(render_code_spans(c.in), c.out) << c.in;
}

TEST(ReportHtmlText, Tables) {
  EXPECT_EQ(render_report_table_body(2, {{"x"}, {"x", "y", "z"}}),
            "<tr><td>x</td><td></td></tr><tr><td>x</td><td>y</td></tr>");
  EXPECT_EQ(render_report_table_body(0, {{"x"}, {}}), "<tr></tr><tr></tr>");
  EXPECT_EQ(render_report_table_body(1, {}), "");
  EXPECT_EQ(render_report_table_head({"a\nb"}), "<th>a<br>b</th>");
  EXPECT_EQ(render_markdown_table_body({{"1", "2", "3"}}), "<tr><td>1</td><td>2</td><td>3</td></tr>");
  EXPECT_EQ(render_selected_content_blocks({}), "");
}

TEST(ReportHtmlText, MarkdownSubset) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"# Title", "<h3>Title</h3>"},
      {"### Sub", "<h4>Sub</h4>"},
      {"#Tag", "<p>#Tag</p>"},
      {"one\ntwo\n\nthree", "<p>one two</p><p>three</p>"},
      {"- a\n- b\npara", "<ul><li>a</li><li>b</li></ul><p>para</p>"},
      {"- a\n1. b", "<ul><li>a</li></ul><ol><li>b</li></ol>"},
      {"1) x", "<p>1) x</p>"},
      {"> q\n> r", "<blockquote>q</blockquote><blockquote>r</blockquote>"},
      {"```c\n  int <x>;\n**b**", "<pre><code>  int &lt;x&gt;;\n**b**</code></pre>"},
      {"| a | b |\n|---|:---:|\n| 1 | `2` |\nafter",
       "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td><code>2</code></td></tr></tbody></table>"
       "<p>after</p>"},
      {"| a | b |\n|--|--|\n| 1 | 2 |", "<p>| a | b | |--|--| | 1 | 2 |</p>"},
      {"a\r\nb", "<p>a b</p>"},
      {"<script>", "<p>&lt;script&gt;</p>"},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_to_report_html(c.in), c.out) << c.in;
}

TEST(ReportTextOutline, ParagraphsAndItems) {
  struct Case {
    const char* in;
    TextOutline out;
  };
  const Case cases[] = {
      {"one\ntwo\n\nthree", {{"one two", "three"}, {}}},
      {"1. first\n2) not\n-word", {{"2) not -word"}, {"first"}}},
      {"a\n```\n- hidden\n# h\n```\nb", {{"a", "b"}, {}}},
      {"a\n```\nnever closed\n- x", {{"a"}, {}}},
      {"a\n# h\nb", {{"a", "b"}, {}}},
      {"a\n![img](x.png)\nb", {{"a b"}, {}}},
      {"> quoted **bold**\n>>>", {{"quoted bold"}, {}}},
      {"- ``\n* `x`", {{}, {"x"}}},
      {"a\r\nb\r\n", {{"a b"}, {}}},
      {"", {{}, {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_text_outline(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mirel::agent
