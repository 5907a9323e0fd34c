#include "agent/reports/tool_activities.h"

#include <charconv>
#include <optional>

#include "agent/reports/model_report.h"
#include "base/utf.h"

namespace mirel::agent {

namespace {

using json::Value;

constexpr std::size_t kMaxActivities = 64;

std::string first_chars(std::string_view text, std::size_t count) { return std::string(take_scalars(text, count)); }

std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  out.replace(out.find("{}"), 2, value);
  return out;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string reduce_tool_name(std::string name) {
  if (name.size() >= 7 && name.starts_with("plugin_")) name.erase(0, 7);
  std::size_t last = name.rfind('_');
  if (last != std::string::npos) {
    std::string_view suffix = std::string_view(name).substr(last + 1);
    if (count_scalars(suffix) >= 12 && std::all_of(suffix.begin(), suffix.end(), is_hex)) name.erase(last);
  }
  return name;
}

struct BuiltinTitle {
  std::string_view name, english, chinese;
};
constexpr BuiltinTitle kBuiltinTitles[] = {
    {"read_file", "Read file", "读取文件"},
    {"read_many", "Read files", "读取多个文件"},
    {"web_search", "Search the web", "联网搜索"},
    {"search_text", "Search text", "搜索文本"},
    {"apply_patch", "Apply code patch", "应用代码补丁"},
    {"run_command", "Run command", "运行命令"},
    {"replace_text", "Update file text", "修改文件文本"},
    {"open_mirelscope_project", "Open MirelScope project", "打开 MirelScope 工程"},
};

bool usable(const Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && !it->is_null() &&
         !(it->is_string() && trim_unicode_whitespace(it->get_ref<const std::string&>()).empty());
}

void fold(Value& object, const char* key, std::initializer_list<const char*> aliases) {
  bool key_usable = usable(object, key);
  std::optional<Value> replacement;
  for (const char* alias : aliases) {
    auto it = object.find(alias);
    if (it == object.end()) continue;
    if (!replacement && !it->is_null()) replacement = *it;
    object.erase(alias);
  }
  if (!key_usable && replacement) object[key] = std::move(*replacement);
}

std::optional<std::string> nonblank_string(const Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string_view text = trim_unicode_whitespace(it->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::uint64_t> read_index(const Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  if (!value.is_string()) return std::nullopt;
  std::string_view text = trim_unicode_whitespace(value.get_ref<const std::string&>());
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t index = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return index;
}

class Binder {
 public:
  explicit Binder(const ToolActivityContext& context) : context_(context), used_(context.tool_results.size(), false) {}

  std::optional<std::size_t> first_free(std::size_t preferred) const {
    if (preferred < used_.size() && !used_[preferred]) return preferred;
    for (std::size_t i = 0; i < used_.size(); ++i) {
      if (!used_[i]) return i;
    }
    return std::nullopt;
  }

  // Binds and completes one element; an error text when it cannot be bound.
  Status bind(Value& element, std::size_t position) {
    if (!element.is_object()) {
      auto free = first_free(position);
      if (!free) return {};
      element = derive_tool_activity(context_, *free);
    }
    fold(element, "toolName", {"tool", "tool_name"});
    fold(element, "toolCallId", {"callId", "call_id", "tool_call_id"});
    fold(element, "failureReason", {"failure_reason"});
    fold(element, "toolResultIndex", {"tool_result_index", "index"});
    MIREL_TRY_ASSIGN(std::size_t index, find_result(element, position));
    used_[index] = true;
    complete(element, index);
    return {};
  }

 private:
  Result<std::size_t> find_result(const Value& element, std::size_t position) const {
    const auto& results = context_.tool_results;
    auto call = nonblank_string(element, "toolCallId");
    if (auto it = element.find("toolResultIndex"); it != element.end() && !it->is_null()) {
      auto index = read_index(*it);
      if (!index) return fail("Agent report toolResultIndex must be a non-negative integer");
      std::string number = std::to_string(*index);
      if (*index >= results.size()) return fail("Agent report toolResultIndex " + number + " does not match a recorded tool result");
      if (used_[*index]) return fail("Agent report toolResultIndex " + number + " was referenced more than once");
      if (call && results[*index].tool_call_id != *call) {
        return fail("Agent report toolResultIndex " + number + " conflicts with toolCallId `" + *call + "`");
      }
      return static_cast<std::size_t>(*index);
    }
    if (call) {
      for (std::size_t i = 0; i < results.size(); ++i) {
        if (!used_[i] && results[i].tool_call_id == *call) return i;
      }
      return fail("Agent report toolCallId `" + *call + "` does not match a recorded tool result");
    }
    if (auto name = nonblank_string(element, "toolName")) {
      for (std::size_t i = 0; i < results.size(); ++i) {
        if (!used_[i] && results[i].name == *name) return i;
      }
      return fail("Agent report toolName `" + *name + "` does not match a recorded tool result");
    }
    if (auto free = first_free(position)) return *free;
    return fail("Agent report tool activity requires toolResultIndex, toolCallId, or toolName");
  }

  void complete(Value& element, std::size_t index) const {
    const auto& result = context_.tool_results[index];
    element["toolResultIndex"] = index;
    element["toolName"] = result.name;
    if (result.tool_call_id) {
      element["toolCallId"] = *result.tool_call_id;
    } else {
      element.erase("toolCallId");
    }
    std::string reason;
    if (!result.ok) {
      auto given = element.find("failureReason");
      std::string cleaned = given != element.end() && given->is_string()
                                ? strip_markdown_emphasis(given->get_ref<const std::string&>())
                                : std::string();
      reason = cleaned.empty() ? tool_activity_failure_reason(result) : cleaned;
    }
    element["failureReason"] = reason;
    auto text_or = [&](const char* key, std::string derived, std::size_t limit) {
      auto given = nonblank_string(element, key);
      element[key] = first_chars(given ? *given : derived, limit);
    };
    text_or("activity", derive_tool_activity_title(context_, result), 240);
    text_or("purpose", derive_tool_activity_purpose(context_, result), 2000);
    text_or("result", derive_tool_activity_result(context_.english, result), 4000);
    for (auto it = element.begin(); it != element.end();) {
      static constexpr std::string_view kept[] = {"toolResultIndex", "toolCallId", "toolName", "activity",
                                                  "purpose", "result", "failureReason"};
      bool keep = std::find(std::begin(kept), std::end(kept), it.key()) != std::end(kept);
      it = keep ? std::next(it) : element.erase(it);
    }
  }

  const ToolActivityContext& context_;
  std::vector<bool> used_;
};

}  // namespace

std::string derive_tool_activity_title(const ToolActivityContext& context, const AiConversationReportToolResult& result) {
  if (auto registered = context.registered_tools.find(result.name); registered != context.registered_tools.end()) {
    std::string title = strip_markdown_emphasis(registered->second.title);
    if (!title.empty() && title != result.name) return first_chars(title, 240);
  }
  if (result.plugin_name) {
    std::string plugin = strip_markdown_emphasis(*result.plugin_name);
    if (!plugin.empty()) return (context.english ? "Use " : "使用 ") + plugin;
  }
  std::string reduced = reduce_tool_name(result.name);
  for (const auto& builtin : kBuiltinTitles) {
    if (builtin.name == reduced) return std::string(context.english ? builtin.english : builtin.chinese);
  }
  std::string words;
  std::size_t start = 0;
  while (start <= reduced.size()) {
    std::size_t end = reduced.find('_', start);
    if (end == std::string::npos) end = reduced.size();
    if (end > start) words += (words.empty() ? "" : " ") + reduced.substr(start, end - start);
    start = end + 1;
  }
  if (words.empty()) return context.english ? "Run tool" : "执行工具";
  if (!context.english) return "执行 " + words;
  if (words[0] >= 'a' && words[0] <= 'z') words[0] = static_cast<char>(words[0] - 'a' + 'A');
  return words;
}

std::string derive_tool_activity_purpose(const ToolActivityContext& context, const AiConversationReportToolResult& result) {
  if (auto registered = context.registered_tools.find(result.name); registered != context.registered_tools.end()) {
    std::string description = strip_markdown_emphasis(registered->second.description);
    if (!description.empty()) return first_chars(description, 2000);
  }
  std::string title = derive_tool_activity_title(context, result);
  return context.english ? fill("Run {} for the current task and capture a verifiable runtime result.", title)
                         : fill("为当前任务执行“{}”，并取得可核验的运行时结果。", title);
}

std::string derive_tool_activity_result(bool english, const AiConversationReportToolResult& result) {
  std::string detail = strip_markdown_emphasis(result.detail);
  if (!detail.empty()) return first_chars(detail, 4000);
  if (result.ok) return english ? "The tool completed successfully." : "工具执行成功。";
  return english ? "The tool failed without additional runtime detail." : "工具执行失败，运行时未返回更多详情。";
}

Value derive_tool_activity(const ToolActivityContext& context, std::size_t index) {
  const auto& result = context.tool_results[index];
  Value activity{{"toolResultIndex", index},
                 {"toolName", result.name},
                 {"activity", derive_tool_activity_title(context, result)},
                 {"purpose", derive_tool_activity_purpose(context, result)},
                 {"result", derive_tool_activity_result(context.english, result)},
                 {"failureReason", tool_activity_failure_reason(result)}};
  if (result.tool_call_id) activity["toolCallId"] = *result.tool_call_id;
  return activity;
}

Value derive_tool_activities(const ToolActivityContext& context, std::size_t start, std::size_t end) {
  Value list = Value::array();
  for (std::size_t i = start; i < end; ++i) list.push_back(derive_tool_activity(context, i));
  return list;
}

Result<Value> parse_report_tool_activities(const ToolActivityContext& context, AgentReportRenderer renderer,
                                           const Value& arguments, const ImageEvidenceRules& rules) {
  if (renderer != AgentReportRenderer::model_v2) return arguments;
  Value prepared = normalize_report_arguments(arguments);
  if (prepared.is_object()) {
    auto activities = prepared.find("toolActivities");
    if (activities == prepared.end() || !activities->is_array()) {
      prepared["toolActivities"] =
          derive_tool_activities(context, 0, std::min(context.tool_results.size(), kMaxActivities));
    } else {
      if (activities->size() > kMaxActivities) activities->erase(activities->begin() + kMaxActivities, activities->end());
      Binder binder(context);
      for (std::size_t position = 0; position < activities->size(); ++position) {
        MIREL_TRY(binder.bind((*activities)[position], position));
      }
    }
  }
  MIREL_TRY_ASSIGN(ModelGeneratedReport report, parse_model_generated_report_value(prepared));
  if (!report.tool_activities) return fail("Model-generated Agent report is missing required toolActivities");
  MIREL_TRY(validate_report_tool_activities(context.tool_results, *report.tool_activities));
  auto images = select_report_images(report, context.tool_results);
  MIREL_TRY(validate_report_image_refs(context.tool_results, images, [&](const auto& facts, const auto& list) {
    return check_report_image_evidence(facts, list, rules);
  }));
  if (!images.empty()) {
    if (!prepared.is_object()) return fail("Model-generated Agent report content must be an object");
    prepared["images"] = json::encode(images);
  }
  return prepared;
}

}  // namespace mirel::agent
