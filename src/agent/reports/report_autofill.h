#pragma once
// Completes thin report tool calls before they are checked and run: a missing title, summary,
// conclusion or section is filled from the turn's own texts (the user's request and the
// assistant text so far), so that every report has something to show. Given texts stay.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/runtime_history.h"
#include "core/json/value.h"

namespace mirel::agent {

struct ReportTextParts {
  std::vector<std::string> paragraphs;
  std::vector<std::string> bullets;
};

// Markdown split into paragraphs and bullet items; fences, headings, image lines and empty lines
// end a paragraph and are dropped; emphasis markers removed.
ReportTextParts split_report_text(std::string_view markdown);

struct ReportAutofillContext {
  std::string user_request;
  std::optional<std::string> assistant_text;
  bool english = true;
};

json::Value default_report_section(std::string_view heading, const std::vector<std::string>& paragraphs,
                                   const std::vector<std::string>& bullets);

void autofill_agent_report(const ReportAutofillContext& context, std::vector<WorkspaceToolCall>& calls,
                           const std::set<std::string, std::less<>>& report_tool_names);

}  // namespace mirel::agent
