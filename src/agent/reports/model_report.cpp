#include "agent/reports/model_report.h"

#include "agent/reports/content_refs.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "base/utf.h"

namespace mirel::agent {

namespace {

using json::Value;

std::string_view trim(std::string_view text) { return trim_unicode_whitespace(text); }

std::string cut(std::string_view text, std::size_t limit) { return std::string(take_scalars(trim(text), limit)); }

bool is_blank_string(const Value& value) {
  return value.is_string() && trim(value.get_ref<const std::string&>()).empty();
}

// Aliases are removed; the first present, non-null alias fills a missing, null or blank key.
void fold_aliases(Value& object, const char* key, std::initializer_list<const char*> aliases) {
  std::optional<Value> replacement;
  for (const char* alias : aliases) {
    auto it = object.find(alias);
    if (it == object.end()) continue;
    if (!replacement && !it->is_null()) replacement = std::move(*it);
    object.erase(alias);
  }
  auto current = object.find(key);
  bool missing = current == object.end() || current->is_null() || is_blank_string(*current);
  if (missing && replacement) object[key] = std::move(*replacement);
}

void keep_only(Value& object, std::initializer_list<const char*> keys) {
  for (auto it = object.begin(); it != object.end();) {
    bool kept = std::any_of(keys.begin(), keys.end(), [&](const char* key) { return it.key() == key; });
    it = kept ? std::next(it) : object.erase(it);
  }
}

void clamp(Value& object, const char* key, std::size_t limit) {
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) *it = cut(it->get_ref<const std::string&>(), limit);
}

Value text_list(const Value* value, std::size_t item_limit, std::size_t count_limit) {
  Value list = Value::array();
  if (value == nullptr) return list;
  if (value->is_string()) {
    if (!is_blank_string(*value)) list.push_back(cut(value->get_ref<const std::string&>(), item_limit));
    return list;
  }
  if (!value->is_array()) return list;
  for (const Value& item : *value) {
    if (list.size() == count_limit) break;
    if (item.is_string() && !is_blank_string(item)) list.push_back(cut(item.get_ref<const std::string&>(), item_limit));
  }
  return list;
}

void rebuild_list(Value& section, const char* key, std::initializer_list<const char*> aliases, std::size_t item_limit,
                  std::size_t count_limit) {
  fold_aliases(section, key, aliases);
  auto it = section.find(key);
  section[key] = text_list(it == section.end() ? nullptr : &*it, item_limit, count_limit);
}

void normalize_table(Value& section) {
  auto it = section.find("table");
  if (it == section.end()) return;
  if (!it->is_object()) {
    section.erase("table");
    return;
  }
  Value& table = *it;
  keep_only(table, {"columns", "rows"});
  Value columns = Value::array();
  if (auto found = table.find("columns"); found != table.end() && found->is_array()) {
    for (const Value& column : *found) {
      if (columns.size() == 8) break;
      if (column.is_string() && !is_blank_string(column)) columns.push_back(cut(column.get_ref<const std::string&>(), 160));
    }
  }
  if (columns.empty()) {
    section.erase("table");
    return;
  }
  Value rows = Value::array();
  if (auto found = table.find("rows"); found != table.end() && found->is_array()) {
    for (const Value& row : *found) {
      if (rows.size() == 50) break;
      if (!row.is_array()) continue;
      Value cells = Value::array();
      for (const Value& cell : row) {
        if (cells.size() == 8) break;
        if (cell.is_string()) cells.push_back(std::string(take_scalars(cell.get_ref<const std::string&>(), 2000)));
      }
      if (!cells.empty()) rows.push_back(std::move(cells));
    }
  }
  table["columns"] = std::move(columns);
  table["rows"] = std::move(rows);
}

std::optional<std::uint64_t> parse_index_text(std::string_view text) {
  text = trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void normalize_activity(Value& activity) {
  if (!activity.is_object()) activity = Value::object();
  fold_aliases(activity, "toolName", {"tool", "tool_name"});
  fold_aliases(activity, "toolCallId", {"callId", "call_id", "tool_call_id"});
  fold_aliases(activity, "failureReason", {"failure_reason"});
  fold_aliases(activity, "toolResultIndex", {"tool_result_index", "index"});
  if (auto it = activity.find("toolResultIndex"); it != activity.end()) {
    if (it->is_null()) {
      activity.erase(it);
    } else if (it->is_string()) {
      if (auto index = parse_index_text(it->get_ref<const std::string&>())) *it = *index;
    }
  }
  for (const char* key : {"toolName", "toolCallId"}) {
    auto it = activity.find(key);
    if (it == activity.end()) continue;
    if (it->is_string() && !is_blank_string(*it)) {
      *it = std::string(trim(it->get_ref<const std::string&>()));
    } else {
      activity.erase(it);
    }
  }
  for (auto [key, limit] : {std::pair{"activity", 240}, std::pair{"purpose", 2000}, std::pair{"result", 4000}}) {
    auto it = activity.find(key);
    if (it == activity.end()) continue;
    if (it->is_string() && !is_blank_string(*it)) {
      *it = cut(it->get_ref<const std::string&>(), static_cast<std::size_t>(limit));
    } else {
      activity.erase(it);
    }
  }
  if (auto it = activity.find("failureReason"); it != activity.end()) {
    if (it->is_string()) {
      *it = cut(it->get_ref<const std::string&>(), 4000);
    } else {
      activity.erase(it);
    }
  }
  keep_only(activity, {"toolResultIndex", "toolCallId", "toolName", "activity", "purpose", "result", "failureReason"});
}

// An image reference of the top-level list: aliases folded, caption cut, other keys dropped.
std::optional<Value> normalize_report_image_ref(const Value& image) {
  if (!image.is_object()) return std::nullopt;
  Value ref = image;
  fold_aliases(ref, "toolCallId", {"tool_call_id", "callId", "call_id"});
  fold_aliases(ref, "imageId", {"image_id"});
  clamp(ref, "caption", 500);
  keep_only(ref, {"toolCallId", "imageId", "caption"});
  return ref;
}

Failure policy_error(std::string_view message) { return fail("REPORT_IMAGE_POLICY_INVALID: " + std::string(message)); }

}  // namespace

void normalize_report_section(Value& section) {
  clamp(section, "heading", 160);
  rebuild_list(section, "paragraphs", {"body"}, 4000, 12);
  rebuild_list(section, "bullets", {"items", "points"}, 2000, 24);
  normalize_table(section);
  keep_only(section, {"heading", "paragraphs", "bullets", "table", "images"});
}

Value normalize_report_arguments(const Value& arguments) {
  if (!arguments.is_object()) return arguments;
  Value out = arguments;
  fold_aliases(out, "toolActivities", {"tool_activities"});
  keep_only(out, {"title", "summary", "sections", "conclusion", "toolActivities", "images", "imagePolicy", "contentRefs"});
  clamp(out, "title", 120);
  clamp(out, "summary", 2000);
  clamp(out, "conclusion", 4000);
  bool section_images = out.contains("imagePolicy");
  if (auto sections = out.find("sections"); sections != out.end() && sections->is_array()) {
    for (const Value& section : *sections) section_images = section_images || (section.is_object() && section.contains("images"));
    if (!section_images && sections->size() > 12) sections->erase(sections->begin() + 12, sections->end());
    for (Value& section : *sections) {
      if (section.is_object()) normalize_report_section(section);
    }
  }
  if (auto activities = out.find("toolActivities"); activities != out.end()) {
    if (!activities->is_array()) {
      out.erase(activities);
    } else {
      if (activities->size() > 64) activities->erase(activities->begin() + 64, activities->end());
      for (Value& activity : *activities) normalize_activity(activity);
    }
  }
  if (!section_images) {
    if (auto images = out.find("images"); images != out.end()) {
      if (!images->is_array()) {
        out.erase(images);
      } else {
        Value kept = Value::array();
        for (const Value& image : *images) {
          if (kept.size() == kMaxReportImages) break;
          if (auto ref = normalize_report_image_ref(image)) kept.push_back(std::move(*ref));
        }
        *images = std::move(kept);
      }
    }
  }
  return out;
}

Result<ModelGeneratedReport> parse_model_generated_report_value(const Value& arguments) {
  auto report = json::decode<ModelGeneratedReport>(arguments);
  if (!report) return fail("Invalid model-generated Agent report content: " + report.error().message);
  if (auto policy = arguments.find("imagePolicy"); policy != arguments.end() && policy->is_null()) {
    return policy_error("imagePolicy cannot be null");
  }
  if (auto refs = check_content_ref_list(report->content_refs); !refs) return refs.failure();
  std::size_t images = report->images ? report->images->size() : 0;
  for (const auto& section : report->sections) images += section.images.size();
  if (images > kMaxReportImages) return policy_error("at most 16 images may be selected");
  if (report->image_policy == ReportImagePolicy::none && images > 0) {
    return policy_error("none cannot include image references");
  }
  if (report->image_policy == ReportImagePolicy::selected && images == 0) {
    return policy_error("selected requires at least one image reference");
  }
  return std::move(*report);
}

std::vector<ModelGeneratedReportImage> select_report_images(const ModelGeneratedReport& report,
                                                            const std::vector<AiConversationReportToolResult>& facts) {
  if (report.image_policy == ReportImagePolicy::none) return {};
  std::vector<ModelGeneratedReportImage> images;
  for (const auto& section : report.sections) images.insert(images.end(), section.images.begin(), section.images.end());
  if (!images.empty()) {
    if (report.images) images.insert(images.end(), report.images->begin(), report.images->end());
    return images;
  }
  if (report.images && !report.images->empty()) return *report.images;
  if (report.image_policy == ReportImagePolicy::selected) return {};
  std::vector<std::string> taken;
  for (const auto& fact : facts) {
    if (!fact.ok || !fact.tool_call_id) continue;
    for (const auto& asset : fact.image_assets) {
      if (std::find(taken.begin(), taken.end(), asset.image_id) != taken.end()) continue;
      taken.push_back(asset.image_id);
      images.push_back(ModelGeneratedReportImage{*fact.tool_call_id, asset.image_id, std::nullopt});
      if (images.size() == kMaxReportImages) return images;
    }
  }
  return images;
}

Status validate_report_image_refs(const std::vector<AiConversationReportToolResult>& facts,
                                  const std::vector<ModelGeneratedReportImage>& images,
                                  const ReportImageOwnershipCheck& ownership) {
  if (ownership) MIREL_TRY(ownership(facts, images));
  std::vector<std::string> seen;
  for (const auto& image : images) {
    std::string call(trim(image.tool_call_id));
    std::string id(trim(image.image_id));
    if (call.empty() || id.empty()) return fail("Model-generated report image requires exact toolCallId and imageId values");
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
      return fail("Model-generated report image `" + id + "` is referenced more than once");
    }
    seen.push_back(id);
    auto fact = std::find_if(facts.begin(), facts.end(), [&](const auto& f) { return f.tool_call_id == call; });
    if (fact == facts.end()) return fail("Model-generated report image `" + id + "` does not match a recorded tool call");
    bool returned = std::any_of(fact->image_assets.begin(), fact->image_assets.end(),
                                [&](const auto& asset) { return asset.image_id == id; });
    if (!returned) return fail("Model-generated report image `" + id + "` was not returned by tool call `" + call + "`");
  }
  return {};
}

std::optional<std::size_t> match_tool_activity_result(const std::vector<AiConversationReportToolResult>& facts,
                                                     const ModelGeneratedToolActivity& activity,
                                                     const std::vector<bool>& claimed) {
  std::string_view call = activity.tool_call_id ? trim(*activity.tool_call_id) : std::string_view();
  auto fits = [&](std::size_t i) {
    return !claimed[i] && facts[i].name == activity.tool_name && (call.empty() || facts[i].tool_call_id == call);
  };
  if (activity.tool_result_index) {
    if (*activity.tool_result_index < facts.size() && fits(*activity.tool_result_index)) return *activity.tool_result_index;
    return std::nullopt;
  }
  for (std::size_t i = 0; i < facts.size(); ++i) {
    if (fits(i)) return i;
  }
  return std::nullopt;
}

Status validate_report_tool_activities(const std::vector<AiConversationReportToolResult>& facts,
                                       const std::vector<ModelGeneratedToolActivity>& activities) {
  std::vector<bool> claimed(facts.size(), false);
  for (const auto& activity : activities) {
    std::optional<std::size_t> match = match_tool_activity_result(facts, activity, claimed);
    if (!match) {
      return fail("Model-generated tool activity `" + activity.tool_name + "` does not match a unique recorded tool result");
    }
    claimed[*match] = true;
    bool blank_reason = trim(activity.failure_reason).empty();
    if (facts[*match].ok && !blank_reason) {
      return fail("Successful tool activity `" + activity.tool_name + "` must use an empty failureReason");
    }
    if (!facts[*match].ok && blank_reason) {
      return fail("Failed tool activity `" + activity.tool_name + "` must provide a failureReason");
    }
  }
  return {};
}

std::string strip_markdown_emphasis(std::string_view text) {
  std::string out(text);
  for (std::string_view marker : {std::string_view("**"), std::string_view("`"), std::string_view("__")}) {
    for (std::size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at)) out.erase(at, marker.size());
  }
  return std::string(trim(out));
}

std::string tail_with_omission_marker(std::string_view text, std::size_t limit) {
  std::size_t count = count_scalars(text);
  if (count <= limit) return std::string(text);
  std::size_t keep = limit == 0 ? 0 : limit - 1;
  std::string_view tail = text;
  for (std::size_t skip = count - keep; skip > 0 && !tail.empty(); --skip) {
    std::size_t next = 1;
    while (next < tail.size() && (static_cast<unsigned char>(tail[next]) & 0xC0) == 0x80) ++next;
    tail.remove_prefix(next);
  }
  return "... earlier output omitted ...\n" + std::string(tail);
}

std::string tool_activity_failure_reason(const AiConversationReportToolResult& fact) {
  if (fact.ok) return {};
  std::string reason = strip_markdown_emphasis(fact.detail);
  return reason.empty() ? "The recorded tool result failed without a detailed runtime reason." : reason;
}

}  // namespace mirel::agent
