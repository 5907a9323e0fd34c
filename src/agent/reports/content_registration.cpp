#include "agent/reports/content_registration.h"

#include "agent/reports/content_assets.h"
#include "agent/reports/content_records.h"
#include "base/sha256.h"
#include "core/agent_home.h"
#include "core/json/reader.h"
#include "core/json/record.h"

namespace mirel::agent {

namespace {

bool flag_is(const json::Value& object, const char* key, bool wanted) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>() == wanted;
}

bool producer_failed(const json::Value& result, bool cancelled) {
  if (flag_is(result, "success", false) || flag_is(result, "isError", true)) return true;
  if (result.is_object()) {
    auto inner = result.find("result");
    if (inner != result.end() && (flag_is(*inner, "success", false) || flag_is(*inner, "isError", true))) return true;
  }
  return cancelled;
}

// The items of the content list that mirror the whole structured content as JSON text give way
// to a fixed note, so the document does not reach the model through them either.
void replace_mirrored_items(json::Value* content, const json::Value& structured) {
  if (content == nullptr || !content->is_array()) return;
  for (json::Value& item : *content) {
    if (!item.is_object()) continue;
    auto type = item.find("type");
    auto text = item.find("text");
    if (type == item.end() || *type != "text" || text == item.end() || !text->is_string()) continue;
    auto parsed = json::parse(text->get_ref<const std::string&>());
    if (!parsed || *parsed != structured) continue;
    item = json::Value{{"type", "text"}, {"text", std::string(kMirroredReportContentText)}};
  }
}

json::Value* at_pointer(json::Value& root, const char* pointer) {
  json::Value::json_pointer path(pointer);
  return root.contains(path) ? &root[path] : nullptr;
}

// Steps 4 to 12: the metadata of the registered asset, or the rejection text.
Result<ContentAssetMetadata> register_document(const std::filesystem::path& workspace,
                                               const ContentSourceIdentity& source, const ContentProducer& producer,
                                               const json::Value& result, bool cancelled,
                                               const json::Value& document_value,
                                               const ProfileFolderResolver& profile_folder) {
  if (producer_failed(result, cancelled)) {
    return content_error("NOT_REGISTERED", "producer failed or generation was cancelled");
  }
  MIREL_TRY_ASSIGN(std::filesystem::path profile, profile_folder());
  for (const std::string* identity :
       {&source.session_id, &source.message_id, &source.tool_call_id, &producer.plugin_id, &producer.tool_name}) {
    if (!is_valid_content_identity(*identity)) return content_error("INVALID", "invalid runtime source identity");
  }
  MIREL_TRY_ASSIGN(ContentDocument document, parse_report_content_document(document_value));
  StoredContent stored;
  stored.sha256 = sha256_hex(serialize_report_content_document(document));
  MIREL_TRY_ASSIGN(stored.workspace_id, content_workspace_id(workspace));
  stored.version = 1;
  stored.session_id = source.session_id;
  stored.message_id = source.message_id;
  stored.tool_call_id = source.tool_call_id;
  stored.plugin_id = producer.plugin_id;
  stored.tool_name = producer.tool_name;
  stored.document = std::move(document);
  std::string bytes = serialize_stored_content(stored);
  std::string content_id = "content-" + sha256_hex(bytes);
  MIREL_TRY(publish_content_asset(profile, source.session_id, content_id, bytes));
  return build_content_asset_metadata(stored, content_id);
}

}  // namespace

void extract_report_content(const std::filesystem::path& workspace, const ContentSourceIdentity& source,
                            const ContentProducer& producer, json::Value& result, bool cancelled,
                            const ProfileFolderResolver& profile_folder) {
  const char* base_pointer = nullptr;
  const char* content_pointer = nullptr;
  if (at_pointer(result, "/structuredContent/reportContent") != nullptr) {
    base_pointer = "/structuredContent";
    content_pointer = "/content";
  } else if (at_pointer(result, "/result/structuredContent/reportContent") != nullptr) {
    base_pointer = "/result/structuredContent";
    content_pointer = "/result/content";
  } else {
    return;
  }
  json::Value& structured = *at_pointer(result, base_pointer);
  json::Value original = structured;
  json::Value document_value;
  if (structured.is_object()) {
    document_value = std::move(structured["reportContent"]);
    structured.erase("reportContent");
  }
  replace_mirrored_items(at_pointer(result, content_pointer), original);

  auto registered = register_document(workspace, source, producer, result, cancelled, document_value, profile_folder);
  if (!result.is_object()) return;
  result.erase("contentAssets");
  if (registered) {
    result["contentAssets"] = json::Value::array({json::encode(*registered)});
    result["reportContentStatus"] = json::Value{{"status", "registered"}, {"version", 1}};
  } else {
    result["reportContentStatus"] = json::Value{
        {"error", registered.error().message},
        {"instruction", "Do not repeat the producer solely to attach content. Correct the report or omit this content."},
        {"retryProducer", false},
        {"status", "rejected"}};
  }
}

void extract_report_content(const std::filesystem::path& workspace, const ContentSourceIdentity& source,
                            const ContentProducer& producer, json::Value& result, bool cancelled) {
  extract_report_content(workspace, source, producer, result, cancelled, [] { return resolve_agent_home_dir(); });
}

}  // namespace mirel::agent
