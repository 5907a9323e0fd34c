#include "agent/reports/report_writer.h"

#include <algorithm>

#include "agent/reports/content_refs.h"
#include "agent/reports/model_report.h"
#include "agent/reports/report_body.h"
#include "agent/reports/report_document.h"
#include "agent/reports/report_files.h"
#include "agent/reports/report_tool_listing.h"
#include "agent/tools/plugin_result_evidence.h"
#include "agent/tools/session_image_assets.h"
#include "base/base64.h"
#include "base/utf.h"
#include "core/agent_home.h"

namespace mirel::agent {
namespace {

using json::Value;

constexpr std::string_view kUserRequestMarker = "\nUser request:\n";
constexpr std::string_view kPngDataUrl = "data:image/png;base64,";
constexpr std::string_view kOwnershipChanged = "Agent report image ownership changed during rendering";

std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  out.replace(out.find("{}"), 2, value);
  return out;
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

bool is_model_renderer(AgentReportRenderer renderer) { return renderer != AgentReportRenderer::static_v1; }

std::vector<AiConversationReportToolResult> without_report_tools(std::vector<AiConversationReportToolResult> results,
                                                                 const ToolNameSet& report_tools) {
  std::erase_if(results, [&](const auto& result) { return report_tools.contains(result.name); });
  return results;
}

// The last assistant reply with text whose nearest earlier conversation message is the user's.
std::optional<std::pair<std::size_t, std::size_t>> previous_exchange(
    const std::vector<AiConversationHistoryMessage>& history) {
  for (std::size_t i = history.size(); i-- > 0;) {
    const auto& reply = history[i];
    if (reply.role != "assistant" || trim_unicode_whitespace(reply.content).empty()) continue;
    for (std::size_t j = i; j-- > 0;) {
      if (history[j].role == "user") return std::pair{j, i};
      if (history[j].role == "assistant") break;
    }
  }
  return std::nullopt;
}

std::string request_text(std::string_view content) {
  std::size_t marker = content.find(kUserRequestMarker);
  if (marker != std::string_view::npos) content.remove_prefix(marker + kUserRequestMarker.size());
  return trimmed(content);
}

// Images the report tool verified when it ran join the facts of the tool calls that returned them.
void add_verified_images(std::vector<AiConversationReportToolResult>& facts, const Value& tool_result,
                         const ImageEvidenceRules& rules) {
  auto list = tool_result.is_object() ? tool_result.find("verifiedReportImages") : tool_result.end();
  if (!tool_result.is_object() || list == tool_result.end() || !list->is_array()) return;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    auto text = [&](const char* key) -> std::optional<std::string> {
      auto it = item.find(key);
      if (it == item.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    auto tool = text("toolName"), call = text("toolCallId"), id = text("imageId"), name = text("name"),
         mime = text("mimeType");
    if (!tool || !call || !id || !name || !mime) continue;
    auto fact = std::find_if(facts.begin(), facts.end(),
                             [&](const auto& f) { return f.name == *tool && f.tool_call_id == *call; });
    if (fact == facts.end()) continue;
    bool known = std::any_of(fact->image_assets.begin(), fact->image_assets.end(),
                             [&](const auto& asset) { return asset.image_id == *id; });
    if (known) continue;
    auto evidence = item.find("evidence");
    std::optional<Value> raw;
    if (evidence != item.end() && !evidence->is_null()) raw = *evidence;
    fact->image_assets.push_back({validate_finite_image_evidence(raw, rules), *id, *name, *mime});
  }
}

const AiConversationReportImageAsset* owned_asset(const std::vector<AiConversationReportToolResult>& facts,
                                                  std::string_view call, std::string_view id) {
  for (const auto& fact : facts) {
    if (fact.tool_call_id != call) continue;
    for (const auto& asset : fact.image_assets) {
      if (asset.image_id == id) return &asset;
    }
  }
  return nullptr;
}

ReportImageOwnershipCheck ownership_check(const ImageEvidenceRules& rules) {
  return [&rules](const auto& facts, const auto& images) { return check_report_image_evidence(facts, images, rules); };
}

Result<std::vector<VerifiedReportImage>> verified_images(const ModelGeneratedReport& report,
                                                         const AgentReportSource& source,
                                                         const AgentReportContext& context,
                                                         const AgentReportServices& services) {
  auto refs = select_report_images(report, source.facts.tool_results);
  MIREL_TRY(validate_report_image_refs(source.facts.tool_results, refs, ownership_check(services.evidence_rules)));
  std::vector<VerifiedReportImage> images;
  if (refs.empty()) return images;
  std::vector<std::string> ids;
  for (const auto& ref : refs) ids.push_back(trimmed(ref.image_id));
  MIREL_TRY_ASSIGN(auto loaded, services.load_images(context.session_id, ids));
  auto find_loaded = [](const std::vector<AiPresentedImage>& list, std::string_view id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& image) { return image.id == id; });
    return it == list.end() ? nullptr : &*it;
  };
  for (const auto& ref : refs) {
    std::string id = trimmed(ref.image_id);
    const AiPresentedImage* image = find_loaded(loaded, id);
    if (image == nullptr) return fail(fill("Unable to resolve Agent report image asset `{}`", id));
    const AiConversationReportImageAsset* asset = owned_asset(source.facts.tool_results, trimmed(ref.tool_call_id), id);
    if (asset == nullptr) return fail(std::string(kOwnershipChanged));
    if (image->mime_type != asset->mime_type) {
      return fail(fill("Agent report image `{}` MIME type does not match the record", id));
    }
    VerifiedReportImage verified{id, image->name.empty() ? asset->name : image->name, image->data_url, ref.caption};
    if (asset->evidence) {
      if (!image->data_url.starts_with(kPngDataUrl)) {
        return fail(std::string(tools::kImageEvidenceInvalid) + ": expected PNG asset");
      }
      auto png = base64_decode(std::string_view(image->data_url).substr(kPngDataUrl.size()));
      if (!png) return fail(std::string(tools::kImageEvidenceInvalid) + ": invalid Base64 image data");
      MIREL_TRY_ASSIGN(std::string caption, services.check_evidence_png(*asset->evidence, *png));
      verified.caption = std::move(caption);
    }
    images.push_back(std::move(verified));
  }
  // The store is read once more just before the page is built: an image removed meanwhile is refused.
  MIREL_TRY_ASSIGN(auto again, services.load_images(context.session_id, ids));
  for (const auto& id : ids) {
    if (find_loaded(again, id) == nullptr) return fail(std::string(kOwnershipChanged));
  }
  return images;
}

Result<std::int64_t> unix_millis(const AgentReportServices& services) {
  auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(services.now().time_since_epoch());
  if (since_epoch.count() < 0) {
    return fail("System clock is before the Unix epoch: the clock reads " + std::to_string(-since_epoch.count()) +
                " ms before 1970-01-01 00:00:00 UTC");
  }
  return since_epoch.count();
}

}  // namespace

AgentReportServices program_report_services(AgentReportDefinitionLister list_definitions) {
  AgentReportServices services;
  services.list_definitions = std::move(list_definitions);
  services.load_images = [](std::string_view session_id, const std::vector<std::string>& ids) {
    return tools::load_session_images(session_id, ids);
  };
  services.profile_folder = [] { return resolve_agent_home_dir(); };
  services.evidence_rules.parse = [](const Value& evidence) -> Result<Value> {
    MIREL_TRY_ASSIGN(tools::ImageEvidence parsed, tools::parse_image_evidence(evidence));
    return tools::serialize_image_evidence(parsed);
  };
  services.evidence_rules.check_requirement = [](const Value& evidence, const Value& requirements) -> Status {
    MIREL_TRY_ASSIGN(tools::ImageEvidence parsed, tools::parse_image_evidence(evidence));
    MIREL_TRY_ASSIGN(tools::Requirements wanted, json::decode<tools::Requirements>(requirements));
    return tools::check_report_image_requirement(parsed, wanted);
  };
  services.check_evidence_png = [](const Value& evidence, std::string_view png) -> Result<std::string> {
    MIREL_TRY_ASSIGN(tools::ImageEvidence parsed, tools::parse_image_evidence(evidence));
    MIREL_TRY(tools::verify_png_against_evidence(parsed, png));
    return tools::describe_plugin_output_facts(parsed);
  };
  services.now = [] { return std::chrono::system_clock::now(); };
  return services;
}

AgentReportSource choose_report_source(const AgentReportContext& context, const ToolNameSet& report_tools,
                                       const ImageEvidenceRules& rules) {
  bool called_report = false;
  for (const auto& name : successful_tool_names(context.events)) called_report |= report_tools.contains(name);
  bool earlier = context.modified_files.empty() && called_report && !has_substantive_event(context.events, report_tools);
  auto exchange = earlier ? previous_exchange(context.history) : std::nullopt;
  if (!exchange) {
    return {{context.modified_files, report_tool_results_from_events(context.events, report_tools, rules),
             report_subagent_facts(context.events), context.answer, context.message_id},
            context.user_request};
  }
  const auto& reply = context.history[exchange->second];
  AgentReportSource source;
  source.user_request = request_text(context.history[exchange->first].content);
  source.facts.final_answer = trimmed(reply.content);
  source.facts.message_id = context.message_id;
  if (reply.report_facts) {
    source.facts.modified_files = reply.report_facts->modified_files;
    source.facts.tool_results = without_report_tools(reply.report_facts->tool_results, report_tools);
    source.facts.subagents = reply.report_facts->subagents;
    source.facts.message_id = reply.report_facts->source_message_id;
  }
  return source;
}

Result<AgentReportFile> write_agent_report(const std::filesystem::path& folder, const AgentReportDefinition& definition,
                                           const AgentReportContext& context, const ToolNameSet& report_tools,
                                           const AgentReportServices& services) {
  MIREL_TRY_ASSIGN(std::int64_t millis, unix_millis(services));
  std::optional<Value> tool_result = find_report_tool_result(definition, context.events);
  std::optional<ModelGeneratedReport> report;
  if (is_model_renderer(definition.renderer)) {
    const Value* input = nullptr;
    if (tool_result && tool_result->is_object()) {
      auto it = tool_result->find("input");
      if (it != tool_result->end()) input = &*it;
    }
    if (input == nullptr) {
      return fail(fill("Model-generated Agent report `{}` is missing its structured tool input", definition.contribution_id));
    }
    MIREL_TRY_ASSIGN(report, parse_model_generated_report_value(*input));
  }

  AgentReportSource source = choose_report_source(context, report_tools, services.evidence_rules);
  if (tool_result) add_verified_images(source.facts.tool_results, *tool_result, services.evidence_rules);

  if (definition.renderer == AgentReportRenderer::model_v2) {
    if (!report->tool_activities) {
      return fail(fill("Model-generated Agent report `{}` is missing required toolActivities", definition.contribution_id));
    }
    MIREL_TRY(validate_report_tool_activities(source.facts.tool_results, *report->tool_activities));
    MIREL_TRY(validate_report_image_refs(source.facts.tool_results, report->images.value_or(std::vector<ModelGeneratedReportImage>{}),
                                         ownership_check(services.evidence_rules)));
  }

  std::optional<std::string> model_title = report ? std::optional(report->title) : std::nullopt;
  std::string title = choose_report_title(model_title, source.user_request, definition.title);

  std::optional<std::string> body;
  if (report) {
    MIREL_TRY_ASSIGN(auto images, verified_images(*report, source, context, services));
    std::optional<Value> snapshot;
    if (tool_result && tool_result->is_object() && tool_result->contains("verifiedReportContents")) {
      snapshot = (*tool_result)["verifiedReportContents"];
    }
    MIREL_TRY_ASSIGN(std::string contents, verified_report_content_html(context.workspace, context.session_id,
                                                                        report->content_refs, snapshot,
                                                                        services.profile_folder));
    body = render_model_report_body(*report, images, context.english ? "Evidence images" : "证据图片", contents);
  }

  std::set<std::string> excluded(report_tools.begin(), report_tools.end());
  ReportDocumentFacts facts = source.facts;
  facts.tool_results = report_tool_result_facts(source.facts.tool_results, excluded, services.evidence_rules);
  ReportContribution contribution{definition.plugin_id, definition.plugin_name, definition.plugin_version,
                                  definition.contribution_id, definition.renderer};
  ReportRunFacts run{context.english, context.model, context.reasoning_effort, context.session_id};
  std::string page = render_report_html_document(contribution, run, facts, title,
                                                 format_report_time(millis / 1000, context.english),
                                                 report ? &*report : nullptr, body);
  MIREL_TRY_ASSIGN(CreatedReportFile file, create_report_file(folder, millis, report_file_slug(title), page));
  return AgentReportFile{file.path.string(), file.name, title, definition.plugin_id, definition.plugin_name,
                         definition.contribution_id};
}

Result<std::vector<AgentReportFile>> write_agent_reports(const AgentReportContext& context,
                                                         const AgentReportServices& services) {
  MIREL_TRY_ASSIGN(auto definitions, services.list_definitions());
  ToolNameSet called = successful_tool_names(context.events);
  std::erase_if(definitions, [&](const auto& definition) { return !called.contains(agent_report_tool_name(definition)); });
  std::vector<AgentReportFile> written;
  if (definitions.empty()) return written;
  MIREL_TRY_ASSIGN(std::filesystem::path folder, prepare_report_folder(context.workspace));
  ToolNameSet report_tools;
  for (const auto& definition : definitions) report_tools.insert(agent_report_tool_name(definition));
  for (const auto& definition : definitions) {
    MIREL_TRY_ASSIGN(AgentReportFile file, write_agent_report(folder, definition, context, report_tools, services));
    written.push_back(std::move(file));
  }
  return written;
}

}  // namespace mirel::agent
