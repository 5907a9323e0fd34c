#include "agent/reports/content_refs.h"

#include <algorithm>

#include "agent/reports/content_assets.h"
#include "agent/reports/report_html_text.h"
#include "base/sha256.h"
#include "core/json/reader.h"
#include "core/json/record.h"

namespace mirel::agent {

namespace {

Error reference_invalid(std::string_view message) { return content_error("REFERENCE_INVALID", message); }

// Reads the stored record of one asset file; white space after the value is allowed.
Result<StoredContent> read_stored_content(std::string_view bytes) {
  auto stored = json::decode_text<StoredContent>(bytes);
  if (!stored) return content_error("INVALID", "stored content is invalid");
  return std::move(*stored);
}

Result<SelectedReportContent> select_one(const std::filesystem::path& profile, const std::filesystem::path& workspace,
                                         std::string_view session_id, const ContentRef& ref, std::size_t& total) {
  MIREL_TRY_ASSIGN(std::filesystem::path folder, content_asset_dir(profile, session_id, false));
  MIREL_TRY_ASSIGN(std::string bytes, read_content_asset(folder / (ref.content_id + ".json")));
  if ("content-" + sha256_hex(bytes) != ref.content_id) {
    return content_error("HASH_MISMATCH", "content asset integrity check failed");
  }
  MIREL_TRY_ASSIGN(StoredContent stored, read_stored_content(bytes));
  MIREL_TRY(validate_content_document(stored.document));
  if (stored.version != 1) {
    return content_error("OWNERSHIP", "content does not belong to this workspace, session, or tool call");
  }
  MIREL_TRY_ASSIGN(std::string workspace_id, content_workspace_id(workspace));
  if (stored.workspace_id != workspace_id || stored.session_id != session_id ||
      stored.tool_call_id != ref.tool_call_id || !is_valid_content_identity(stored.plugin_id) ||
      !is_valid_content_identity(stored.tool_name)) {
    return content_error("OWNERSHIP", "content does not belong to this workspace, session, or tool call");
  }
  if (sha256_hex(serialize_report_content_document(stored.document)) != stored.sha256) {
    return content_error("HASH_MISMATCH", "content body integrity check failed");
  }
  SelectedReportContent selected;
  for (const std::string& block_id : ref.block_ids) {
    auto block = std::find_if(stored.document.blocks.begin(), stored.document.blocks.end(),
                              [&](const ContentBlock& candidate) { return candidate.id() == block_id; });
    if (block == stored.document.blocks.end()) return reference_invalid("selected block does not exist");
    total += serialize_content_block(*block).size();
    if (total > kMaxSelectedContentBytes) {
      return content_error("TOO_LARGE", "selected report content exceeds 2 MiB");
    }
    selected.blocks.push_back(*block);
  }
  selected.asset = build_content_asset_metadata(stored, ref.content_id);
  selected.tool_call_id = stored.tool_call_id;
  selected.tool_name = stored.tool_name;
  selected.plugin_id = stored.plugin_id;
  return selected;
}

json::Value snapshot_of(const std::vector<SelectedReportContent>& selection) {
  json::Value array = json::Value::array();
  for (const auto& selected : selection) array.push_back(selected_content_json(selected));
  return array;
}

}  // namespace

json::Value selected_content_json(const SelectedReportContent& selected) {
  json::Value block_ids = json::Value::array();
  for (const ContentBlock& block : selected.blocks) block_ids.push_back(block.id());
  return json::Value{{"asset", json::encode(selected.asset)},
                     {"blockIds", std::move(block_ids)},
                     {"pluginId", selected.plugin_id},
                     {"toolCallId", selected.tool_call_id},
                     {"toolName", selected.tool_name}};
}

Status check_content_ref_list(const std::vector<ContentRef>& refs) {
  if (refs.size() > 16) return reference_invalid("at most 16 content references are allowed");
  std::vector<std::string_view> content_ids;
  for (const ContentRef& ref : refs) {
    if (!is_content_id(ref.content_id) || !is_valid_content_identity(ref.tool_call_id) ||
        std::find(content_ids.begin(), content_ids.end(), ref.content_id) != content_ids.end() ||
        ref.block_ids.empty() || ref.block_ids.size() > 24) {
      return reference_invalid("invalid or duplicate content reference");
    }
    content_ids.push_back(ref.content_id);
    for (auto id = ref.block_ids.begin(); id != ref.block_ids.end(); ++id) {
      if (!is_content_block_id(*id) || std::find(ref.block_ids.begin(), id, *id) != id) {
        return reference_invalid("invalid or duplicate block ID");
      }
    }
  }
  return {};
}

Result<std::vector<SelectedReportContent>> select_report_content_blocks(const std::filesystem::path& profile,
                                                                        const std::filesystem::path& workspace,
                                                                        std::string_view session_id,
                                                                        const std::vector<ContentRef>& refs) {
  MIREL_TRY(check_content_ref_list(refs));
  std::size_t total = 0;
  std::vector<SelectedReportContent> selection;
  for (const ContentRef& ref : refs) {
    MIREL_TRY_ASSIGN(SelectedReportContent selected, select_one(profile, workspace, session_id, ref, total));
    selection.push_back(std::move(selected));
  }
  return selection;
}

Result<json::Value> validate_report_content_refs(const std::filesystem::path& workspace, std::string_view session_id,
                                                 const json::Value& input,
                                                 const ProfileFolderResolver& profile_folder) {
  if (!input.is_object() || !input.contains("contentRefs")) return json::Value::array();
  auto refs = json::decode<std::vector<ContentRef>>(input["contentRefs"]);
  if (!refs) return reference_invalid("invalid contentRefs");
  if (refs->empty()) return json::Value::array();
  MIREL_TRY_ASSIGN(std::filesystem::path profile, profile_folder());
  MIREL_TRY_ASSIGN(auto selection, select_report_content_blocks(profile, workspace, session_id, *refs));
  return snapshot_of(selection);
}

Result<std::string> verified_report_content_html(const std::filesystem::path& workspace, std::string_view session_id,
                                                 const std::vector<ContentRef>& refs,
                                                 const std::optional<json::Value>& snapshot,
                                                 const ProfileFolderResolver& profile_folder) {
  if (refs.empty()) return std::string();
  MIREL_TRY_ASSIGN(std::filesystem::path profile, profile_folder());
  MIREL_TRY_ASSIGN(auto selection, select_report_content_blocks(profile, workspace, session_id, refs));
  if (!snapshot || snapshot_of(selection) != *snapshot) {
    return content_error("OWNERSHIP", "accepted content snapshot is missing or changed");
  }
  std::vector<std::vector<ContentBlock>> blocks;
  for (auto& selected : selection) blocks.push_back(std::move(selected.blocks));
  return render_selected_content_blocks(blocks);
}

}  // namespace mirel::agent
