#include "agent/reports/report_tool_schema.h"

namespace mirel::agent {

namespace {

using json::Value;

constexpr std::string_view kFinalAction =
    "Before writing the final answer, evaluate whether the completed task produced substantive, reusable results "
    "such as code or file changes, verified builds or tests, deployment work, evidence-backed investigation, or "
    "another multi-step deliverable. If it did, call this provider-native tool as the final tool action. Its runtime "
    "result confirms that the report content was accepted; the host writes the HTML artifact before the Agent turn "
    "completes and emits a separate report_created event with the real path. Do not claim a report path from tool "
    "acceptance alone. Do not call it for greetings, casual conversation, simple factual answers, brief "
    "clarification, blocked or failed work, or any turn where a persistent report would add little value.";

Value text(int min_length, int max_length, const char* description = nullptr) {
  Value schema{{"type", "string"}, {"maxLength", max_length}};
  if (min_length > 0) schema["minLength"] = min_length;
  if (description != nullptr) schema["description"] = description;
  return schema;
}

Value object(Value properties, Value required) {
  Value schema{{"type", "object"}, {"additionalProperties", false}, {"properties", std::move(properties)}};
  if (!required.is_null()) schema["required"] = std::move(required);
  return schema;
}

Value image_list(const char* description) {
  Value image = object(
      Value{{"toolCallId", text(1, 256, "Exact runtime tool call ID that returned the image.")},
            {"imageId", Value{{"type", "string"},
                              {"pattern", "^image-[0-9a-fA-F]{64}$"},
                              {"description", "Exact imageId from that tool result's imageAssets array."}}},
            {"caption", text(0, 500, "Optional concise caption in the user's language, with no Markdown or HTML.")}},
      Value::array({"toolCallId", "imageId"}));
  return Value{{"type", "array"}, {"maxItems", 16}, {"items", std::move(image)}, {"description", description}};
}

Value core_schema(bool version2) {
  Value table = object(
      Value{{"columns", Value{{"type", "array"}, {"minItems", 1}, {"maxItems", 8}, {"items", text(1, 160)}}},
            {"rows", Value{{"type", "array"},
                           {"maxItems", 50},
                           {"items", Value{{"type", "array"}, {"minItems", 1}, {"maxItems", 8}, {"items", text(0, 2000)}}}}}},
      Value::array({"columns", "rows"}));
  Value section_properties{
      {"heading", text(1, 160)},
      {"paragraphs", Value{{"type", "array"},
                           {"maxItems", 12},
                           {"default", Value::array()},
                           {"items", text(1, 4000)},
                           {"description", "Plain-text paragraphs. Use an empty array when this section has no paragraphs."}}},
      {"bullets", Value{{"type", "array"},
                        {"maxItems", 24},
                        {"default", Value::array()},
                        {"items", text(1, 2000)},
                        {"description", "Plain-text bullet items. Use an empty array when this section has no bullets."}}},
      {"table", std::move(table)}};
  if (version2) {
    section_properties["images"] = image_list(
        "Optional inline evidence for this section. Exact toolCallId/imageId pairs only; no duplicate image across "
        "sections and top-level images. A total of at most 16 images is allowed.");
  }
  Value section = object(std::move(section_properties), Value::array({"heading", "paragraphs", "bullets"}));
  Value properties{
      {"title", text(1, 120, "Concise report title in the user's language, with no Markdown or HTML.")},
      {"summary", text(1, 2000, "Executive summary of the outcome and its value, with no Markdown or HTML.")},
      {"sections", Value{{"type", "array"}, {"minItems", 1}, {"maxItems", 12}, {"items", std::move(section)}}},
      {"conclusion", text(1, 4000, "Final conclusion and any important follow-up, with no Markdown or HTML.")}};
  if (version2) {
    Value activity = object(
        Value{{"toolResultIndex",
               Value{{"type", "integer"},
                     {"minimum", 0},
                     {"description", "Preferred exact index from availableToolResults. The host uses it to bind this "
                                     "activity to the recorded tool result."}}},
              {"toolCallId", text(0, 256, "Optional exact runtime tool call ID from availableToolResults.")},
              {"toolName", text(1, 256, "Exact runtime tool name from availableToolResults. The host replaces it with "
                                        "the verified recorded name after binding.")},
              {"activity", text(1, 240, "Short human-readable activity name in the user's language, with no Markdown or HTML.")},
              {"purpose", text(1, 2000, "Why this tool activity was needed for the task, written for a human reader.")},
              {"result", text(1, 4000, "What the tool actually established or changed, written for a human reader.")},
              {"failureReason", [] {
                 Value reason = text(0, 4000,
                                     "Optional human-readable failure reason. The host forces an empty value for "
                                     "successful tools and derives the recorded runtime failure when this value is "
                                     "omitted, empty, or null.");
                 reason["default"] = "";
                 return reason;
               }()}},
        Value());
    properties["toolActivities"] =
        Value{{"type", "array"},
              {"maxItems", 64},
              {"items", std::move(activity)},
              {"description", "Human-readable descriptions of report-relevant tool results from this turn, in execution "
                              "order. Use an empty array only when no tool result belongs in the report."}};
    properties["images"] = image_list(
        "Optional evidence-image selection and captions. Reference only exact toolCallId and imageId pairs listed in "
        "availableToolResults.imageAssets. When omitted or empty, the host automatically embeds up to 16 verified "
        "images returned by real tools in this turn. Never pass a path, URL, data URL, Base64 payload, or invented ID.");
    properties["imagePolicy"] =
        Value{{"type", "string"},
              {"enum", Value::array({"auto", "selected", "none"})},
              {"description", "Native report content v1. Omit/auto preserves legacy selection (explicit images when "
                              "provided, otherwise automatic). selected requires explicit top-level or section images. "
                              "none attaches no images and forbids non-empty image references."}};
    Value content_ref = object(
        Value{{"toolCallId", text(1, 256)},
              {"contentId", Value{{"type", "string"}, {"pattern", "^content-[0-9a-f]{64}$"}}},
              {"blockIds", Value{{"type", "array"},
                                 {"minItems", 1},
                                 {"maxItems", 24},
                                 {"items", Value{{"type", "string"}, {"pattern", "^[A-Za-z0-9_-]{1,64}$"}}}}}},
        Value::array({"toolCallId", "contentId", "blockIds"}));
    properties["contentRefs"] =
        Value{{"type", "array"},
              {"maxItems", 16},
              {"items", std::move(content_ref)},
              {"description", "Native report content v1: select host-issued contentAssets without transcribing table "
                              "cells. Blocks render after model sections in reference/blockIds order. Omitted or empty "
                              "means no native content. Never invent IDs, pass file paths, or repeat a producer only to "
                              "generate a report."}};
  }
  return object(std::move(properties), Value::array({"title", "summary", "sections", "conclusion"}));
}

std::string model_description(bool version2) {
  std::string out = "Compose the report content yourself and submit it as structured plain text through this plugin tool.";
  if (version2) {
    out += " Native content contract v1 additionally supports contentRefs, imagePolicy, and section images: select real "
           "contentAssets IDs to embed exact producer tables and text without rewriting them; none means no images.";
  }
  out += " Do not copy the final Markdown answer into the report, and do not place Markdown or HTML syntax inside any "
         "string. Reorganize the completed work into a concise title, executive summary, evidence-based sections, "
         "optional tables, and a conclusion.";
  if (version2) {
    out += " For each report-relevant tool result from this turn, add a toolActivities entry in execution order. Prefer "
           "the exact toolResultIndex from availableToolResults; exact toolCallId and toolName may also be supplied. "
           "Then explain the human-readable activity, its purpose, and its actual result. failureReason may be omitted "
           "because the host derives verified success or failure details from the recorded result. Exclude this report "
           "tool itself. The host binds each submitted activity to a real recorded tool result and never trusts "
           "model-written tool identity or status over runtime facts. Valid model-written prose is preserved; when a "
           "local or API model omits or structurally misformats report prose, the host fills only the missing fields "
           "from the saved final-answer candidate, registered tool metadata, and verified runtime results before the "
           "first plugin execution.";
  }
  out += " When availableToolResults includes imageAssets, you may select useful evidence and add captions in images "
         "using only exact toolCallId and imageId pairs; never submit a local path, URL, data URL, Base64 payload, or "
         "invented identifier. ";
  out += version2 ? "With imagePolicy omitted or auto and no explicit section images, omitted or empty top-level images "
                    "automatically selects up to 16 verified tool images. Explicit section/top-level images are the "
                    "entire selection; selected requires at least one reference; none never attaches images."
                  : "If images is omitted or empty, the host automatically embeds up to 16 verified tool images.";
  out += " The selected model does not need image-input support for report attachment, so do not call image-reading "
         "tools solely to add these assets to the report. The host verifies image ownership, embeds the corresponding "
         "session asset into the static HTML, escapes submitted strings, adds verified metadata, writes the file, and "
         "opens its preview. ";
  out += kFinalAction;
  return out;
}

}  // namespace

ReportToolDefinition build_report_tool_schema(AgentReportRenderer renderer) {
  switch (renderer) {
    case AgentReportRenderer::static_v1:
      return {"Request a host-rendered HTML report for this Agent turn. " + std::string(kFinalAction),
              Value{{"type", "object"}, {"properties", Value::object()}, {"additionalProperties", false}}};
    case AgentReportRenderer::model_v1: return {model_description(false), core_schema(false)};
    case AgentReportRenderer::model_v2: break;
  }
  return {model_description(true), core_schema(true)};
}

}  // namespace mirel::agent
