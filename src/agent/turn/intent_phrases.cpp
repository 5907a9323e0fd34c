#include "agent/turn/intent_phrases.h"

#include <algorithm>
#include <array>

#include "agent/provider/request_payloads/user_content.h"
#include "agent/tools/tool_text.h"
#include "base/utf.h"

namespace mirel::agent {
namespace {

using namespace std::string_view_literals;

constexpr std::array kNegationPhrases = {
    "没有正在执行"sv, "没有正在运行"sv, "没有正在进行"sv, "没有进行中的"sv, "没有要执行"sv, "没有待执行"sv,
    "未在执行"sv, "未在运行"sv, "不再执行"sv, "不再运行"sv, "不会执行"sv, "不会启动"sv, "不会继续"sv,
    "不继续执行"sv, "已停止"sv, "已经停止"sv, "停止执行"sv, "无需执行"sv, "无需运行"sv, "无需调用工具"sv,
    "不需要调用工具"sv, "无需使用工具"sv, "不需要使用工具"sv, "no operation is running"sv,
    "no operations are running"sv, "nothing is running"sv, "nothing is being executed"sv, "not executing"sv,
    "not running"sv, "isn't running"sv, "aren't running"sv, "will not"sv, "won't"sv, "do not need to"sv,
    "does not need to"sv, "no need to"sv, "stopped"sv,
};

constexpr std::array kToolIntentPhrases = {
    "i need to"sv, "i will"sv, "i'll"sv, "i’ll"sv, "let me"sv, "i am going to"sv, "i'm going to"sv,
    "i’m going to"sv, "i plan to"sv,
};

constexpr std::array kToolWords = {
    "mirel_ai_tool"sv, "workspace tool"sv, "tool call"sv, "tool request"sv, "use a tool"sv, "use the tool"sv,
    "use tools"sv, "call a tool"sv, "call the tool"sv, "invoke a tool"sv, "invoke the tool"sv, "subagent"sv,
    "sub-agent"sv, "read_file"sv, "read_pdf"sv, "read_xlsx"sv, "read_line"sv, "list_workspace"sv,
    "find_files"sv, "search_files"sv, "run_command"sv, "write_file"sv, "create_xlsx"sv, "edit_xlsx"sv,
    "replace_text"sv, "create_file"sv, "apply_patch"sv,
};

constexpr std::array kAnnouncementPhrases = {
    "我需要先"sv, "需要先"sv, "我先"sv, "让我先"sv, "我来先"sv, "我来"sv, "我将先"sv, "我会先"sv, "我现在"sv,
    "现在读取"sv, "现在查看"sv, "现在检查"sv, "现在查找"sv, "现在执行"sv, "现在运行"sv, "现在写入"sv,
    "现在创建"sv, "现在生成"sv, "现在保存"sv, "现在重新"sv, "现在基于"sv, "现在根据"sv, "正在读取"sv,
    "正在查看"sv, "正在检查"sv, "正在查找"sv, "正在执行"sv, "正在运行"sv, "正在写入"sv, "正在创建"sv,
    "正在生成"sv, "正在保存"sv, "正在搜索"sv, "接下来读取"sv, "接下来查看"sv, "接下来检查"sv,
    "接下来查找"sv, "接下来搜索"sv, "接下来写入"sv, "接下来创建"sv, "接下来生成"sv, "接下来保存"sv,
    "接下来我会"sv, "接下来我将"sv, "我会继续"sv, "我将继续"sv, "我需要再"sv, "需要再"sv, "同时读取"sv,
    "同时查看"sv, "同时检查"sv, "同时查找"sv, "重新检查"sv, "重新执行"sv, "继续读取"sv, "继续查看"sv,
    "继续检查"sv, "继续查找"sv, "继续执行"sv, "我用"sv, "我会用"sv, "先读取"sv, "先查看"sv, "先检查"sv,
    "先搜索"sv, "先执行"sv, "让我"sv, "让我重新"sv, "让我搜索"sv, "我重新"sv, "重新读取"sv, "重新查看"sv,
    "我先搜索"sv, "马上读取"sv, "立即读取"sv, "立即执行"sv, "i need to"sv, "i will"sv, "i'll"sv, "let me"sv,
    "i will use"sv, "i'll use"sv, "i should first"sv, "i am going to"sv,
};

constexpr std::array kChineseActionWords = {
    "读取"sv, "查看"sv, "检查"sv, "查找"sv, "执行"sv, "运行"sv, "处理"sv, "修改"sv, "提交"sv, "推送"sv, "构建"sv,
    "测试"sv, "验证"sv, "写入"sv, "创建"sv, "生成"sv, "定位"sv, "确认"sv, "重试"sv, "拟定"sv, "搜索"sv,
};

constexpr std::array kEnglishActionWords = {
    "run"sv, "read"sv, "find"sv, "edit"sv, "push"sv, "test"sv, "check"sv, "build"sv, "write"sv, "retry"sv,
    "rerun"sv, "search"sv, "modify"sv, "commit"sv, "verify"sv, "create"sv, "inspect"sv, "execute"sv, "generate"sv,
};

constexpr std::array kCasualRequestPhrases = {
    "推荐"sv, "建议些"sv, "不知道"sv, "选什么"sv, "哪个好"sv, "哪一个好"sv, "想吃"sv, "想喝"sv, "想看"sv, "想听"sv,
    "想玩"sv, "去哪"sv, "recommend"sv, "suggest"sv, "don't know"sv, "do not know"sv, "what should i"sv,
    "what could i"sv, "which should i"sv, "where should i"sv,
};

constexpr std::array kCasualTopicPhrases = {
    "吃什么"sv, "喝什么"sv, "饭菜"sv, "菜品"sv, "餐厅"sv, "外卖"sv, "口味"sv, "早餐"sv, "午餐"sv, "晚餐"sv, "夜宵"sv,
    "旅行"sv, "旅游"sv, "去哪玩"sv, "景点"sv, "目的地"sv, "电影"sv, "电视剧"sv, "综艺"sv, "动漫"sv, "音乐"sv,
    "歌曲"sv, "歌单"sv, "玩什么"sv, "穿搭"sv, "衣服"sv, "服装"sv, "发型"sv, "礼物"sv, "审美"sv, "配色"sv,
    "颜色偏好"sv, "视觉风格"sv, "what to eat"sv, "what should i eat"sv, "what to drink"sv, "which dish"sv,
    "which meal"sv, "which restaurant"sv, "meal recommendation"sv, "food recommendation"sv,
    "restaurant recommendation"sv, "recommend food"sv, "recommend a meal"sv, "recommend some meals"sv,
    "recommend a dish"sv, "recommend some dishes"sv, "recommend a restaurant"sv, "suggest food"sv,
    "suggest a meal"sv, "suggest some dishes"sv, "suggest a restaurant"sv, "breakfast"sv, "lunch"sv, "dinner"sv,
    "late-night snack"sv, "where to travel"sv, "travel destination"sv, "vacation destination"sv,
    "places to visit"sv, "where should i go on vacation"sv, "movie recommendation"sv, "film recommendation"sv,
    "recommend a movie"sv, "recommend movies"sv, "suggest a movie"sv, "what to watch"sv, "which movie would"sv,
    "music recommendation"sv, "song recommendation"sv, "recommend music"sv, "recommend a song"sv,
    "recommend songs"sv, "suggest a song"sv, "playlist"sv, "what to play"sv, "game recommendation"sv,
    "recommend a game"sv, "recommend games"sv, "which game would"sv, "outfit"sv, "clothes"sv, "fashion"sv,
    "what should i wear"sv, "hairstyle"sv, "gift recommendation"sv, "recommend a gift"sv,
    "aesthetic preference"sv, "color preference"sv, "colour preference"sv, "which color"sv, "which colour"sv,
    "visual style"sv, "which visual style"sv,
};
static_assert(kCasualTopicPhrases.size() == 94);
static_assert(kCasualRequestPhrases.size() == 20);

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [text](std::string_view phrase) { return text.find(phrase) != std::string_view::npos; });
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool has_english_action_word(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_ascii_alnum(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && is_ascii_alnum(text[i])) ++i;
    std::string_view word = text.substr(start, i - start);
    if (std::find(kEnglishActionWords.begin(), kEnglishActionWords.end(), word) != kEnglishActionWords.end()) {
      return true;
    }
  }
  return false;
}

template <class Accepts>
bool some_clause(std::span<const std::string> clauses, Accepts accepts) {
  for (const std::string& clause : clauses) {
    if (contains_any(clause, kNegationPhrases)) continue;
    if (accepts(clause)) return true;
  }
  return false;
}

}  // namespace

std::string normalize_text(std::string_view text) { return tools::collapse_whitespace(unicode_lowercase(text)); }

AiConversationHistoryMessage answer_language_user_message(std::string_view message,
                                                          std::string_view editor_context,
                                                          std::span<const AiImageAttachment> images,
                                                          bool answer_in_english) {
  AiConversationHistoryMessage result;
  result.role = "user";
  result.content = provider::user_turn_text(answer_in_english, editor_context, message);
  result.images.assign(images.begin(), images.end());
  return result;
}

bool action_verb_detector(std::string_view text) {
  return contains_any(text, kChineseActionWords) || has_english_action_word(text);
}

bool announces_tool_use(std::span<const std::string> clauses) {
  return some_clause(clauses, [](std::string_view clause) {
    return contains_any(clause, kToolIntentPhrases) && contains_any(clause, kToolWords);
  });
}

bool announces_action(std::span<const std::string> clauses) {
  return some_clause(clauses, [](std::string_view clause) {
    return contains_any(clause, kAnnouncementPhrases) && action_verb_detector(clause);
  });
}

bool mentions_casual_topic(std::string_view normalized_text) {
  return contains_any(normalized_text, kCasualTopicPhrases);
}

bool casual_topic_request(std::string_view user_text) {
  std::string normalized = normalize_text(user_text);
  return contains_any(normalized, kCasualRequestPhrases) && mentions_casual_topic(normalized);
}

UserChoiceDecisionScope user_choice_decision_scope(bool agent_action_requested, bool has_tool_results,
                                                   std::string_view user_text,
                                                   const UserChoiceRequest& request) {
  if (casual_topic_request(user_text)) return UserChoiceDecisionScope::user_preference;
  bool casual_question = mentions_casual_topic(normalize_text(request.question)) ||
                         std::any_of(request.options.begin(), request.options.end(), [](const UserChoiceOption& o) {
                           return mentions_casual_topic(normalize_text(o.label)) ||
                                  (o.description && mentions_casual_topic(normalize_text(*o.description)));
                         });
  if (casual_question) return UserChoiceDecisionScope::user_preference;
  if (agent_action_requested || has_tool_results) return UserChoiceDecisionScope::agent_execution;
  return UserChoiceDecisionScope::manual_decision;
}

}  // namespace mirel::agent
