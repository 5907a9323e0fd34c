#include "agent/tools/html_text.h"

#include <re2/re2.h>

#include "agent/tools/tool_text.h"
#include "base/utf.h"

namespace mirel::agent::tools {
namespace {

// Compiled once; RE2 objects may be shared between threads.
struct HtmlPatterns {
  RE2 title{"(?is)<title[^>]*>(.*?)</title>"};
  RE2 script{"(?is)<script[^>]*>.*?</script>"};
  RE2 style{"(?is)<style[^>]*>.*?</style>"};
  RE2 tag{"(?is)<[^>]+>"};
};

const HtmlPatterns& patterns() {
  static const HtmlPatterns compiled;
  return compiled;
}

}  // namespace

HtmlText extract_html_text(std::string_view html, std::size_t limit) {
  HtmlText result;
  re2::StringPiece title;
  if (RE2::PartialMatch(html, patterns().title, &title)) {
    std::string normalised = collapse_whitespace(std::string_view(title.data(), title.size()));
    if (!normalised.empty()) result.title = std::move(normalised);
  }
  std::string text(html);
  RE2::GlobalReplace(&text, patterns().script, " ");
  RE2::GlobalReplace(&text, patterns().style, " ");
  RE2::GlobalReplace(&text, patterns().tag, " ");
  result.text = std::string(take_scalars(collapse_whitespace(text), limit));
  result.html_excerpt = std::string(take_scalars(html, limit));
  return result;
}

std::string ui_snapshot_client_error(std::string_view error) {
  return "Unable to initialize UI snapshot client: " + std::string(error);
}
std::string ui_snapshot_fetch_error(std::string_view error) { return "Unable to fetch UI snapshot URL: " + std::string(error); }
std::string ui_snapshot_read_error(std::string_view error) {
  return "Unable to read UI snapshot response: " + std::string(error);
}
std::string plan_item_status_error() { return "update_plan item requires status"; }
std::string plan_item_object_error() { return "update_plan items must be JSON objects"; }

}  // namespace mirel::agent::tools
