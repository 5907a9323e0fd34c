#include "agent/turn/intent_phrases.h"

#include <gtest/gtest.h>

#include "agent/turn/runtime_text.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

struct ClauseCase {
  const char* text;
  bool tool_use;
  bool action;
};

TEST(IntentPhrases, ClauseTestsReadOneClauseAtATime) {
  const ClauseCase cases[] = {
      {"Now I'll call the read_file tool on main.c.", true, true},
      {"I'll call the read_file tool, but I won't change anything.", false, false},
      {"I'll explain first; the read_file tool can wait.", false, false},
      {"I’m going to invoke the tool now.", true, false},
      {"现在读取 main.c。", false, true},
      {"我来解释一下。", false, false},
      {"我来检查一下配置", false, true},
      {"没有正在执行的操作，我来检查", false, false},
      {"Let me check the build output.", false, true},
      {"Let me think about it.", false, false},
      {"No need to run anything; let me read it", false, true},
      {"No need to run anything, let me read it", false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> clauses = clause_pieces(c.text);
    EXPECT_EQ(announces_tool_use(clauses), c.tool_use) << c.text;
    EXPECT_EQ(announces_action(clauses), c.action) << c.text;
  }
}

TEST(IntentPhrases, ActionWordsAreWholeAsciiWordsOrChineseWords) {
  const std::pair<const char*, bool> cases[] = {
      {"please rerun it", true},     {"force-push the branch", true}, {"it is running", false},
      {"we pushed yesterday", false}, {"Run it", false},              {"先构建", true},
      {"x=run;", true},              {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(action_verb_detector(text), expected) << text;
}

TEST(IntentPhrases, NormalisationLowerCasesAndCollapsesSpace) {
  EXPECT_EQ(normalize_text("  Hello\t\n  WORLD  "), "hello world");
  EXPECT_EQ(normalize_text("ÄBC\u3000Ω"), "äbc ω");
  EXPECT_EQ(normalize_text(" \n "), "");
}

UserChoiceRequest choice(std::string question, std::vector<UserChoiceOption> options = {}) {
  UserChoiceRequest request;
  request.tool_call_id = "call-1";
  request.question = std::move(question);
  request.options = std::move(options);
  return request;
}

TEST(IntentPhrases, DecisionScopeReadsTasteBeforeTheFlags) {
  using enum UserChoiceDecisionScope;
  struct Case {
    const char* user;
    UserChoiceRequest request;
    bool action, results;
    UserChoiceDecisionScope expected;
  };
  const Case cases[] = {
      {"help me", choice("Which restaurant should we pick?"), true, true, user_preference},
      {"help me", choice("Which build configuration?"), false, false, manual_decision},
      {"help me", choice("Which build configuration?"), true, false, agent_execution},
      {"help me", choice("Which build configuration?"), false, true, agent_execution},
      {"I don't know what to eat", choice("Which build configuration?"), true, true, user_preference},
      {"I know what to eat", choice("Which build configuration?"), false, false, manual_decision},
      {"help", choice("Pick one", {{"a", "Debug", "for lunch"}}), true, false, user_preference},
      {"help", choice("Pick one", {{"a", "PLAYLIST", std::nullopt}}), true, false, user_preference},
      {"不知道吃什么", choice("选哪个？"), true, true, user_preference},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_choice_decision_scope(c.action, c.results, c.user, c.request), c.expected) << c.request.question;
  }
}

TEST(IntentPhrases, OpeningUserMessageCarriesLanguageContextAndImages) {
  AiImageAttachment image;
  image.mime_type = "image/png";
  image.data_url = "data:image/png;base64,AA==";
  AiConversationHistoryMessage english = answer_language_user_message("fix it", "  main.c:3  ", {&image, 1}, true);
  EXPECT_EQ(english.role, "user");
  EXPECT_EQ(english.content,
            "Please answer in English unless the user explicitly asks for another language.\n\nEditor context:\n"
            "main.c:3\n\nUser request:\nfix it");
  ASSERT_EQ(english.images.size(), 1u);
  AiConversationHistoryMessage chinese = answer_language_user_message("修复", "   ", {}, false);
  EXPECT_EQ(chinese.content,
            "所有展示给用户的自然语言内容（包括可见思考过程和最终回答）均使用简体中文，除非用户明确要求其他语言。"
            "\n\nUser request:\n修复");
}

TEST(RuntimeText, MemberNameKeys) {
  for (const char* name : {"Created-At", "created_at", "createdAt"}) EXPECT_EQ(member_name_key(name), "createdat");
  EXPECT_EQ(member_name_key("名字"), "");
  EXPECT_EQ(member_name_key("ELAPSED-MS 2"), "elapsedms2");
}

TEST(RuntimeText, ClausePiecesSplitAtTerminators) {
  EXPECT_EQ(clause_pieces("no terminators here"), std::vector<std::string>{"no terminators here"});
  EXPECT_EQ(clause_pieces("Yes. No!"), (std::vector<std::string>{"yes", "no"}));
  EXPECT_EQ(clause_pieces("好的。继续！为什么？\r\n:;"), (std::vector<std::string>{"好的", "继续", "为什么"}));
  EXPECT_TRUE(clause_pieces("...").empty());
}

TEST(RuntimeText, StreamedAnswerTextJoinsDeltas) {
  std::vector<AiAgentStreamEvent> events(4);
  events[0].type = "delta";
  events[0].text = "Hel";
  events[1].type = "thinking_delta";
  events[1].text = "hmm";
  events[2].type = "delta";
  events[3].type = "delta";
  events[3].text = "lo";
  EXPECT_EQ(streamed_answer_text(events), "Hello");
}

TEST(RuntimeText, DiffersApartFromContent) {
  auto parse = [](const char* text) { return *json::parse(text); };
  json::Value a = parse(R"({"role":"assistant","content":"a","meta":{"x":[1,2]}})");
  EXPECT_FALSE(differs_apart_from_content(a, parse(R"({"role":"assistant","content":"b","meta":{"x":[1,2]}})")));
  EXPECT_FALSE(differs_apart_from_content(a, parse(R"({"role":"assistant","content":"b","meta":{"x":[1.0,2]},"y":1})")));
  EXPECT_TRUE(differs_apart_from_content(a, parse(R"({"role":"assistant","content":"a","meta":{"x":[1,3]}})")));
  EXPECT_TRUE(differs_apart_from_content(a, parse(R"({"role":"assistant","content":"a"})")));
}

}  // namespace
}  // namespace mirel::agent
