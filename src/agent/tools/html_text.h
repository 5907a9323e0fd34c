#pragma once
// A rough text view of an HTML page: scripts, styles and tags removed by patterns, white space
// normalised. Nothing is parsed, entities stay as written. Also the failure texts of the
// ui_snapshot and update_plan tools.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mirel::agent::tools {

struct HtmlText {
  std::string text;                  // at most `limit` characters
  std::optional<std::string> title;  // none when absent or blank
  std::string html_excerpt;          // the first `limit` characters of the input
};

HtmlText extract_html_text(std::string_view html, std::size_t limit);
inline HtmlText extract_html_preview(std::string_view html, std::size_t limit) { return extract_html_text(html, limit); }

std::string ui_snapshot_client_error(std::string_view error);  // "Unable to initialize UI snapshot client: {}"
std::string ui_snapshot_fetch_error(std::string_view error);   // "Unable to fetch UI snapshot URL: {}"
std::string ui_snapshot_read_error(std::string_view error);    // "Unable to read UI snapshot response: {}"
std::string plan_item_status_error();                          // "update_plan item requires status"
std::string plan_item_object_error();                          // "update_plan items must be JSON objects"

}  // namespace mirel::agent::tools
