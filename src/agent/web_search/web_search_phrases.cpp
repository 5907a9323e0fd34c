#include "agent/web_search/web_search_phrases.h"

#include <array>
#include <string>

#include "agent/tools/tool_text.h"
#include "base/utf.h"

namespace mirel::agent {
namespace {

constexpr std::array<std::string_view, 11> kExplicitWebWords = {
    "web search", "search the web", "internet", "online", "public web", "official site", "official website",
    "联网",       "网上",           "在线",     "官网"};

// "cmake" and "gtk" name the build tool and the application framework of this program's own
// code base: asking about them is local work.
constexpr std::array<std::string_view, 19> kLocalWorkWords = {
    "workspace", "repository", "codebase", "directory", "folder", ".ai/", "agents.md", "skills", "cmake", "pnpm",
    "gtk",       "工作区",     "仓库",     "代码",      "文件",   "技能", "构建",      "测试",   "项目"};

constexpr std::array<std::string_view, 8> kLocalWholeWords = {"repo",  "local", "file", "files",
                                                              "skill", "build", "test", "tests"};

constexpr std::array<std::string_view, 8> kFreshnessWords = {
    "look up", "latest", "release notes", "official docs", "official documentation", "public information", "最新",
    "公开信息"};

constexpr std::array<std::string_view, 25> kNoToolClaims = {
    "no available web search tool",
    "no web search tool",
    "no web search tool was provided",
    "no web search tool was presented",
    "web search tool is unavailable",
    "web_search tool is unavailable",
    "web_search is unavailable",
    "cannot perform web search",
    "cannot search the web",
    "can't search the web",
    "unable to perform web search",
    "unable to search the web",
    "do not have access to web search",
    "don't have access to web search",
    "没有可用的联网搜索工具",
    "没有可用联网搜索工具",
    "没有可用的网络搜索工具",
    "没有提供联网搜索工具",
    "没有呈现任何 `web_search` 联网搜索工具",
    "无法进行联网查询",
    "无法执行联网搜索",
    "无法真正执行联网确认",
    "无法进行网络搜索",
    "联网搜索不可用",
    "web_search 不可用"};

constexpr std::array<std::string_view, 23> kPromisePhrases = {
    "支持联网搜索",    "支持 web search", "我支持联网",    "我可以查",     "可以帮你查",     "我现在就",
    "现在就可以",      "立即查",          "马上查",        "我来查",       "我去查",         "让我查",
    "让我立即查",      "稍等",            "i support web search", "i can search", "i can look up", "let me search",
    "let me look up",  "i will search",   "i'll search",   "i will look up", "i'll look up"};

// A deferring answer is short: a promise inside a long answer is part of a real reply.
constexpr std::size_t kDeferringAnswerChars = 261;

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool has_whole_word(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_token_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && is_token_char(text[i])) ++i;
    std::string_view token = text.substr(start, i - start);
    for (std::string_view word : kLocalWholeWords) {
      if (token == word) return true;
    }
  }
  return false;
}

bool has_link(std::string_view text) {
  return text.find("http://") != std::string_view::npos || text.find("https://") != std::string_view::npos;
}

std::string normalized(std::string_view text) { return unicode_lowercase(tools::collapse_whitespace(text)); }

}  // namespace

bool asks_for_web_search(std::string_view text) {
  std::string lower = unicode_lowercase(text);
  if (contains_any(lower, kExplicitWebWords)) return true;
  if (contains_any(lower, kLocalWorkWords) || has_whole_word(lower)) return false;
  return contains_any(lower, kFreshnessWords);
}

bool answer_says_no_web_search(std::string_view normalized_text) {
  return contains_any(normalized_text, kNoToolClaims);
}

bool answer_defers_web_search(std::string_view text) {
  std::string lower = normalized(text);
  bool defers = (contains_any(lower, kPromisePhrases) && count_scalars(lower) < kDeferringAnswerChars) ||
                answer_says_no_web_search(lower);
  return defers && !has_link(lower);
}

bool web_search_fallback_allowed(WebSearchMode mode, const WebSearchBrokerSettings& settings,
                                 std::string_view request_text) {
  if (mode != WebSearchMode::on && mode != WebSearchMode::automatic) return false;
  bool broker_reachable = (settings.enabled || settings.login_required) &&
                          settings.fallback_mode != WebSearchFallbackMode::never;
  if (mode == WebSearchMode::on) return broker_reachable;
  return broker_reachable && asks_for_web_search(request_text);
}

bool answer_lacks_web_evidence(WebSearchMode mode, std::string_view answer_text) {
  std::string lower = normalized(answer_text);
  if (has_link(lower)) return false;
  if (mode == WebSearchMode::off) return answer_says_no_web_search(lower);
  return true;
}

}  // namespace mirel::agent
