#pragma once
// The text-to-HTML pieces of report pages: escaping, line breaks, bold and code spans, the small
// Markdown subset of final answers, report and Markdown tables, and cited content blocks. Every
// text reaches the output escaped, so no input can add markup.

#include <string>
#include <string_view>
#include <vector>

#include "agent/reports/content_records.h"

namespace mirel::agent {

// & < > " ' as &amp; &lt; &gt; &quot; &#39;.
std::string escape_html(std::string_view text);
// Each line escaped (a carriage return before its line feed dropped), joined with "<br>".
std::string join_lines_with_br(std::string_view text);
// "**x**" and "__x__" bold, everything else escaped; unpaired markers stay literal.
std::string render_bold_markdown(std::string_view text);
// Text between backquotes as <code>, the rest through render_bold_markdown.
std::string render_code_spans(std::string_view text);
// The Markdown subset of final answers: fences, headings (h3/h4), lists, quotes, tables, paragraphs.
std::string markdown_to_report_html(std::string_view text);

// A report table (columns and rows of a model-written report): rows padded or cut to the columns.
std::string render_report_table_head(const std::vector<std::string>& columns);
std::string render_report_table_body(std::size_t column_count, const std::vector<std::vector<std::string>>& rows);
// A Markdown table: every row keeps exactly its own cells.
std::string render_markdown_table_head(const std::vector<std::string>& cells);
std::string render_markdown_table_body(const std::vector<std::vector<std::string>>& rows);

std::string render_content_block_html(const ContentBlock& block);
// The blocks of every selected content, in order, joined with nothing between them.
std::string render_selected_content_blocks(const std::vector<std::vector<ContentBlock>>& selected);

}  // namespace mirel::agent
