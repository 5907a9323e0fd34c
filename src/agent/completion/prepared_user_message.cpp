#include "agent/completion/prepared_user_message.h"

#include <string>

#include "base/utf.h"

namespace mirel::agent {
namespace {

constexpr std::string_view kEnglishLine = "Please answer in English unless the user explicitly asks for another language.";
constexpr std::string_view kChineseLine =
    "所有展示给用户的自然语言内容（包括可见思考过程和最终回答）均使用简体中文，除非用户明确要求其他语言。";

bool same_injection(const std::optional<::mirel::json::Value>& a, const std::optional<::mirel::json::Value>& b) {
  if (!a || !b) return !a && !b;
  return context_values_equal(*a, *b);
}

Result<AiConversationHistoryMessage> build_prepared_message(const AutomaticContext& context,
                                                            const std::vector<AiConversationHistoryMessage>& history,
                                                            std::string_view request_text,
                                                            std::string_view editor_context, bool english,
                                                            std::string_view message_id) {
  std::vector<std::string> parts;
  std::optional<PreparedContextDocument> document;
  if (!context.blocks.empty()) {
    MIREL_TRY_ASSIGN(document, build_context_document(context.blocks,
                                                      reconstruct_applied_context_state(history, context.scope_key)));
    if (document) parts.push_back(document->text);
  }
  if (context.additional_context && !context.additional_context->empty()) parts.push_back(*context.additional_context);
  std::string_view editor = editor_context;
  if (context.leading_text && !context.leading_text->empty() && editor.starts_with(*context.leading_text))
    editor.remove_prefix(context.leading_text->size());
  editor = trim_unicode_whitespace(editor);
  if (!editor.empty()) parts.emplace_back(editor);
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i == 0 ? "" : "\n") + parts[i];

  AiConversationHistoryMessage message;
  message.role = "user";
  const std::string_view language = english ? kEnglishLine : kChineseLine;
  message.content = trim_unicode_whitespace(joined).empty()
                        ? std::string(language) + "\n\nUser request:\n" + std::string(request_text)
                        : std::string(language) + "\n\nEditor context:\n" + joined + "\n\nUser request:\n" +
                              std::string(request_text);
  message.entry_id = context.user_message_id ? "message:" + *context.user_message_id + ":user"
                                             : "message:" + std::string(message_id) + ":prepared-user";
  if (document) {
    MIREL_TRY_ASSIGN(auto receipt,
                     build_context_injection_receipt(*document, context.scope_key, *message.entry_id, message.content));
    message.context_injection = std::move(receipt);
  }
  return message;
}

}  // namespace

Status add_prepared_user_message(std::optional<AutomaticContext>& context,
                                 std::vector<AiConversationHistoryMessage>& history, std::string_view request_text,
                                 std::string_view editor_context, bool english, std::string_view message_id) {
  if (!context || !context->user_message || request_text.empty()) return {};
  AutomaticContext& automatic = *context;
  if (!automatic.prepared_user_message) {
    MIREL_TRY_ASSIGN(auto message,
                     build_prepared_message(automatic, history, request_text, editor_context, english, message_id));
    automatic.prepared_user_message = std::move(message);
    automatic.prepared_from_text = std::string(request_text);
  }
  if (automatic.prepared_from_text != request_text) return {};
  const AiConversationHistoryMessage& prepared = *automatic.prepared_user_message;
  for (const auto& message : history) {
    if (message.entry_id != prepared.entry_id) continue;
    if (message.content == prepared.content && same_injection(message.context_injection, prepared.context_injection))
      return {};
    return fail("Prepared user input conflicts with retained history");
  }
  history.push_back(prepared);
  return {};
}

}  // namespace mirel::agent
