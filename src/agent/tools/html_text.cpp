#include "agent/tools/html_text.h"

#include <re2/re2.h>

#include <map>
#include <memory>
#include <mutex>

#include "agent/tools/tool_text.h"
#include "base/utf.h"

namespace mirel::agent::tools {
namespace {

const RE2& pattern(const char* source) {
  // Built once per pattern; RE2 objects are safe to share between threads.
  static std::mutex mutex;
  static std::map<const char*, std::unique_ptr<RE2>> cache;
  std::lock_guard lock(mutex);
  auto& slot = cache[source];
  if (!slot) slot = std::make_unique<RE2>(source);
  return *slot;
}

constexpr char kTitle[] = "(?is)<title[^>]*>(.*?)</title>";
constexpr char kScript[] = "(?is)<script[^>]*>.*?</script>";
constexpr char kStyle[] = "(?is)<style[^>]*>.*?</style>";
constexpr char kTag[] = "(?is)<[^>]+>";

}  // namespace

HtmlText extract_html_text(std::string_view html, std::size_t limit) {
  HtmlText result;
  re2::StringPiece title;
  if (RE2::PartialMatch(html, pattern(kTitle), &title)) {
    std::string normalised = collapse_whitespace(std::string_view(title.data(), title.size()));
    if (!normalised.empty()) result.title = std::move(normalised);
  }
  std::string text(html);
  RE2::GlobalReplace(&text, pattern(kScript), " ");
  RE2::GlobalReplace(&text, pattern(kStyle), " ");
  RE2::GlobalReplace(&text, pattern(kTag), " ");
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
