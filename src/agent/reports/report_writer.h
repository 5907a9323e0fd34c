#pragma once
// The end-of-turn report writer: for every report contribution whose report tool the model called
// successfully in the turn, one self-contained HTML page in the workspace's `.ai/docs/report`,
// with the model's report checked again against what the turn recorded, verified evidence images
// embedded and cited content re-read from its assets. The caller logs a failure and goes on.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/completion/agent_stream_events.h"
#include "agent/records/history_message.h"
#include "agent/records/images.h"
#include "agent/records/report_facts.h"
#include "agent/reports/content_registration.h"
#include "agent/reports/report_document.h"
#include "agent/reports/report_events.h"
#include "agent/reports/report_images.h"
#include "base/result.h"
#include "core/json/record.h"
#include "core/plugins/agent_report_definitions.h"

namespace mirel::agent {

struct AgentReportFile {
  std::string path;
  std::string name;
  std::string title;
  std::string plugin_id;
  std::string plugin_name;
  std::string contribution_id;
  friend bool operator==(const AgentReportFile&, const AgentReportFile&) = default;
};
MIREL_RECORD(AgentReportFile, "AgentReportFile", field(&AgentReportFile::path, "path", required),
             field(&AgentReportFile::name, "name", required), field(&AgentReportFile::title, "title", required),
             field(&AgentReportFile::plugin_id, "pluginId", required),
             field(&AgentReportFile::plugin_name, "pluginName", required),
             field(&AgentReportFile::contribution_id, "contributionId", required));

// What the turn hands over at its end.
struct AgentReportContext {
  std::filesystem::path workspace;
  std::string session_id;
  std::string message_id;                             // the current assistant message
  std::vector<AiAgentStreamEvent> events;             // the turn's events in order
  std::vector<AiConversationHistoryMessage> history;  // the conversation before this turn
  std::string user_request;
  std::string answer;
  std::vector<AiConversationReportModifiedFile> modified_files;
  bool english = false;
  std::string model;
  std::string reasoning_effort;
};

// What a report describes: the current turn, or the exchange before it (its answer and source
// message id are the facts' final answer and message id).
struct AgentReportSource {
  ReportDocumentFacts facts;
  std::string user_request;
};

// The services the writer reads; program_report_services gives the program's own.
struct AgentReportServices {
  AgentReportDefinitionLister list_definitions;
  // The session image store: the found images of the given ids (an error text fails the report).
  std::function<Result<std::vector<AiPresentedImage>>(std::string_view session_id, const std::vector<std::string>& ids)>
      load_images;
  ProfileFolderResolver profile_folder;
  ImageEvidenceRules evidence_rules;
  // Checks PNG bytes against an image's evidence; gives the figure caption (the plotted ranges).
  std::function<Result<std::string>(const json::Value& evidence, std::string_view png)> check_evidence_png;
  std::function<std::chrono::system_clock::time_point()> now;
};

AgentReportServices program_report_services(AgentReportDefinitionLister list_definitions);

// The current turn, or, when it changed no file and did nothing of substance but call a report
// tool, the previous exchange of the conversation.
AgentReportSource choose_report_source(const AgentReportContext& context, const ToolNameSet& report_tools,
                                       const ImageEvidenceRules& rules);

// The files written, in definition order; the first failure ends the run (files written before it
// stay and are not listed).
Result<std::vector<AgentReportFile>> write_agent_reports(const AgentReportContext& context,
                                                         const AgentReportServices& services);

Result<AgentReportFile> write_agent_report(const std::filesystem::path& folder, const AgentReportDefinition& definition,
                                           const AgentReportContext& context, const ToolNameSet& report_tools,
                                           const AgentReportServices& services);

}  // namespace mirel::agent
