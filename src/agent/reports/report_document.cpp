#include "agent/reports/report_document.h"

#include "agent/reports/report_html_text.h"
#include "base/utf.h"

namespace mirel::agent {
namespace {

constexpr ReportLabels kEnglish = {
    "en-US",
    "Generated from structured content submitted by the Agent model through the report plugin and verified runtime facts.",
    "Created", "Model", "Plugin", "Agent task completed successfully",
    "The Agent model composes the report body in the plugin tool call; Mirel AI only escapes it, adds runtime facts, and writes static HTML.",
    "Changed files", "Added lines", "Deleted lines", "Tools passed/failed", "Subagents", "Report content",
    "Extended information", "File changes, tool and Subagent activity, and run metadata", "File changes",
    "Tool activity", "Subagent activity", "Run metadata", "Session ID", "Message ID", "Reasoning effort", "Renderer",
    "Plugin contribution", "Path", "Status", "Line changes", "Tool", "Activity", "Source", "Details", "Purpose",
    "Result", "Failure reason", "Subagent", "Role", "Added", "Modified", "Deleted", "Renamed", "Succeeded", "Failed",
    "Mirel AI host", "Not specified", "This task did not produce displayable final text.",
    "No file changes were recorded for this task.", "No tool results were recorded for this task.",
    "No subagents were used for this task.",
    "The Agent model generated this report body through the plugin tool, and the Mirel AI host safely escaped it into local static HTML with no scripts or external resources."};

constexpr ReportLabels kChinese = {
    "zh-CN", "由 Agent 模型通过报告插件提交结构化内容，并结合经验证的运行事实生成。", "生成时间", "模型", "插件",
    "Agent 任务已成功完成",
    "报告正文由 Agent 模型在插件工具调用中生成；Mirel AI 仅进行安全转义、补充运行事实并写入静态 HTML。", "变更文件",
    "新增行", "删除行", "工具成功/失败", "Subagent", "报告正文", "扩展信息", "文件变更、工具与 Subagent 活动、运行元数据",
    "文件变更", "工具活动", "Subagent 活动", "运行元数据", "会话 ID", "消息 ID", "思考强度", "渲染器", "插件贡献", "路径",
    "状态", "行变更", "工具", "活动", "来源", "详情", "目的", "结果", "失败原因", "Subagent", "角色", "新增", "修改", "删除",
    "重命名", "成功", "失败", "Mirel AI 宿主", "未指定", "本次任务未产生可展示的最终文本。", "本次任务没有记录到文件变更。",
    "本次任务没有记录到工具结果。", "本次任务没有调用 Subagent。",
    "本报告正文由 Agent 模型通过插件工具生成，并由 Mirel AI 宿主安全转义为本地静态 HTML；不包含脚本或外部资源。"};

constexpr std::string_view kStyle = R"(<style>
:root{--ink:#172033;--muted:#637083;--line:#dce4ef;--paper:#fff;--canvas:#edf2f7;--brand:#174ea6;--brand2:#0e7490;--good:#147d55;--bad:#b42318;--soft:#f6f9fc}
*{box-sizing:border-box}
body{margin:0;padding:24px 0;background:var(--canvas);color:var(--ink);font:15px/1.72 "Microsoft YaHei","PingFang SC","Segoe UI",Arial,sans-serif}
code,pre{font-family:Consolas,monospace}
pre{white-space:pre-wrap;word-break:break-word;background:var(--soft);border:1px solid var(--line);border-radius:8px;padding:10px;margin:0}
article.page{width:min(1120px,100% - 32px);margin:0 auto;background:var(--paper);border-radius:16px;overflow:hidden;box-shadow:0 12px 32px rgba(23,32,51,.12)}
header{padding:32px 36px;background:linear-gradient(135deg,#0f2a5c,var(--brand) 60%,var(--brand2));color:#fff}
header h1{margin:8px 0}
.eyebrow{font-size:12px;letter-spacing:.12em;opacity:.85}
.subtitle{margin:0 0 12px;opacity:.9}
.meta{display:flex;flex-wrap:wrap;gap:8px 24px;font-size:13px;opacity:.9}
main{padding:28px 36px}
footer{padding:18px 36px;border-top:1px solid var(--line);color:var(--muted);font-size:13px}
section{margin:0 0 24px}
h2{font-size:19px;margin:0 0 12px;color:var(--brand)}
.result{display:flex;gap:12px;align-items:flex-start;padding:16px;border:1px solid var(--line);border-radius:12px;background:var(--soft)}
.check{color:var(--good);font-weight:700;font-size:20px}
.muted{color:var(--muted)}
.card{padding:14px 16px;border:1px solid var(--line);border-radius:12px;background:var(--soft)}
.metrics{display:grid;grid-template-columns:repeat(5,minmax(0,1fr));gap:12px;margin:0 0 24px}
.metric{padding:14px;border:1px solid var(--line);border-radius:12px;background:var(--soft)}
.metric b{display:block;font-size:22px}
.metric span{color:var(--muted);font-size:13px}
table{width:100%;border-collapse:collapse;margin:8px 0}
th,td{border:1px solid var(--line);padding:8px 10px;text-align:left;vertical-align:top}
th{background:var(--soft)}
.status-good{color:var(--good);font-weight:700}
.status-bad{color:var(--bad);font-weight:700}
.tool-id{display:block;color:var(--muted);font-size:12px}
.tool-detail-row{margin:0 0 6px}
.tool-detail-label{font-weight:700;color:var(--muted);font-size:12px}
.tool-detail-row p{margin:0}
details.report-extra{margin:0 36px 28px;border:1px solid var(--line);border-radius:12px}
details.report-extra summary{cursor:pointer;padding:14px 16px}
.report-extra-title{font-weight:700;margin-right:12px}
.report-extra-hint{color:var(--muted);font-size:13px}
.report-extra-content{padding:0 16px 16px}
.report-section{margin:0 0 20px}
.report-conclusion{padding:14px 16px;border-left:4px solid var(--brand);background:var(--soft);border-radius:8px}
.report-images{display:grid;grid-template-columns:repeat(auto-fill,minmax(280px,1fr));gap:12px}
.report-image{margin:0;border:1px solid var(--line);border-radius:10px;padding:8px}
.report-image img{max-width:100%;height:auto;display:block}
.report-native-table{overflow-x:auto}
.report-native-content{margin:12px 0}
.lead{font-size:16px}
@media (max-width:820px){.metrics{grid-template-columns:repeat(2,minmax(0,1fr))}}
@media print{body{padding:0;background:var(--paper)}article.page{width:100%;box-shadow:none;border-radius:0}}
</style>)";

std::string status_cell(const ReportLabels& l, bool ok) {
  return std::string("<td class=\"") + (ok ? "status-good" : "status-bad") + "\">" + std::string(ok ? l[40] : l[41]) +
         "</td>";
}

std::string_view source_of(const ReportLabels& l, const AiConversationReportToolResult& result) {
  return result.plugin_name ? std::string_view(*result.plugin_name) : l[42];
}

std::string table(const std::vector<std::string_view>& columns, const std::string& rows) {
  std::string out = "<table><thead><tr>";
  for (auto column : columns) out += "<th>" + std::string(column) + "</th>";
  return out + "</tr></thead><tbody>" + rows + "</tbody></table>";
}

std::string card(std::string_view text) { return "<div class=\"card muted\">" + std::string(text) + "</div>"; }

std::string_view file_status_label(const ReportLabels& l, AiModifiedFileStatus status) {
  switch (status) {
    case AiModifiedFileStatus::added: return l[36];
    case AiModifiedFileStatus::modified: return l[37];
    case AiModifiedFileStatus::deleted: return l[38];
    case AiModifiedFileStatus::renamed: return l[39];
  }
  return l[37];
}

std::string detail_row(std::string_view label, std::string_view text) {
  return "<div class=\"tool-detail-row\"><span class=\"tool-detail-label\">" + std::string(label) + "</span><p>" +
         join_lines_with_br(text) + "</p></div>";
}

std::string metric(const std::string& value, std::string_view label) {
  return "<div class=\"metric\"><b>" + value + "</b><span>" + std::string(label) + "</span></div>";
}

}  // namespace

const ReportLabels& report_labels(bool english) { return english ? kEnglish : kChinese; }

std::string_view renderer_id(AgentReportRenderer renderer) {
  switch (renderer) {
    case AgentReportRenderer::static_v1: return kStaticReportRenderer;
    case AgentReportRenderer::model_v1: return kModelReportRendererV1;
    case AgentReportRenderer::model_v2: return kModelReportRendererV2;
  }
  return kStaticReportRenderer;
}

std::string render_tool_result_row(const ReportLabels& l, const AiConversationReportToolResult& result) {
  std::string detail = trim_unicode_whitespace(result.detail).empty()
                           ? std::string(l[43])
                           : "<pre><code>" + escape_html(result.detail) + "</code></pre>";
  return "<tr><td><code>" + escape_html(result.name) + "</code></td><td>" + escape_html(source_of(l, result)) +
         "</td>" + status_cell(l, result.ok) + "<td>" + detail + "</td></tr>";
}

std::string render_subagent_row(const ReportLabels& l, const AiConversationReportSubagent& subagent) {
  std::string_view role = subagent.role ? std::string_view(*subagent.role) : l[43];
  return "<tr><td>" + escape_html(subagent.name) + "</td><td>" + escape_html(role) + "</td>" +
         status_cell(l, subagent.ok) + "</tr>";
}

std::optional<std::string> render_tool_activity_row(const std::vector<AiConversationReportToolResult>& results,
                                                    std::vector<bool>& used, const ReportLabels& l,
                                                    const ModelGeneratedToolActivity& activity) {
  used.resize(results.size(), false);
  auto index = match_tool_activity_result(results, activity, used);
  if (!index) return std::nullopt;
  used[*index] = true;
  const auto& result = results[*index];
  std::string detail = "<div class=\"tool-detail\">" + detail_row(l[31], activity.purpose) + detail_row(l[32], activity.result);
  if (!result.ok && !trim_unicode_whitespace(activity.failure_reason).empty()) {
    detail += detail_row(l[33], activity.failure_reason);
  }
  detail += "</div>";
  return "<tr><td><strong>" + join_lines_with_br(activity.activity) + "</strong><span class=\"tool-id\"><code>" +
         escape_html(result.name) + "</code></span></td><td>" + escape_html(source_of(l, result)) + "</td>" +
         status_cell(l, result.ok) + "<td>" + detail + "</td></tr>";
}

std::string render_report_html_document(const ReportContribution& contribution, const ReportRunFacts& run,
                                        const ReportDocumentFacts& facts, std::string_view title,
                                        std::string_view created, const ModelGeneratedReport* model_report,
                                        const std::optional<std::string>& body) {
  const ReportLabels& l = report_labels(run.english);
  auto L = [&](std::size_t n) { return std::string(l[n]); };
  std::string out;
  out += "<!doctype html>\n<html lang=\"" + L(0) + "\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<meta name=\"mirel_ai_agent_report\" content=\"1\">\n";
  out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
         "img-src data:; font-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\">\n";
  out += "<title>" + escape_html(title) + "</title>\n" + std::string(kStyle) + "\n</head>\n<body>\n";
  out += "<article class=\"page\">\n<header><span class=\"eyebrow\">MIREL_AI · AGENT REPORT</span><h1>" +
         escape_html(title) + "</h1><p class=\"subtitle\">" + L(1) + "</p><div class=\"meta\"><span>" + L(2) + ": " +
         escape_html(created) + "</span><span>" + L(3) + ": " + escape_html(run.model) + "</span><span>" + L(4) +
         ": " + escape_html(contribution.plugin_name) + " " + escape_html(contribution.plugin_version) +
         "</span></div></header>\n";

  out += "<main>\n<section><div class=\"result\"><span class=\"check\">✓</span><div><strong>" + L(5) +
         "</strong><div class=\"muted\">" + L(6) + "</div></div></div></section>\n";
  out += "<section><h2>" + L(12) + "</h2><div class=\"content\">";
  if (body) {
    out += *body;
  } else if (!trim_unicode_whitespace(facts.final_answer).empty()) {
    out += markdown_to_report_html(facts.final_answer);
  } else {
    out += "<p class=\"muted\">" + L(44) + "</p>";
  }
  out += "</div></section>\n</main>\n";

  std::size_t additions = 0, deletions = 0, passed = 0;
  for (const auto& file : facts.modified_files) additions += file.additions, deletions += file.deletions;
  for (const auto& result : facts.tool_results) passed += result.ok ? 1 : 0;
  std::size_t failed = facts.tool_results.size() - passed;

  out += "<details class=\"report-extra\" id=\"report-extended-information\"><summary><span "
         "class=\"report-extra-title\">" + L(13) + "</span><span class=\"report-extra-hint\">" + L(14) +
         "</span></summary><div class=\"report-extra-content\">\n<div class=\"metrics\">";
  out += metric(std::to_string(facts.modified_files.size()), l[7]);
  out += metric("+" + std::to_string(additions), l[8]);
  out += metric("-" + std::to_string(deletions), l[9]);
  out += metric(std::to_string(passed) + "/" + std::to_string(failed), l[10]);
  out += metric(std::to_string(facts.subagents.size()), l[11]);
  out += "</div>\n";

  out += "<section><h2>" + L(15) + "</h2>";
  if (facts.modified_files.empty()) {
    out += card(l[45]);
  } else {
    std::string rows;
    for (const auto& file : facts.modified_files) {
      rows += "<tr><td><code>" + escape_html(file.path) + "</code></td><td>" +
              std::string(file_status_label(l, file.status)) + "</td><td>+" + std::to_string(file.additions) +
              " / -" + std::to_string(file.deletions) + "</td></tr>";
    }
    out += table({l[24], l[25], l[26]}, rows);
  }
  out += "</section>\n<section><h2>" + L(16) + "</h2>";
  std::string rows;
  std::vector<std::string_view> columns;
  if (contribution.renderer == AgentReportRenderer::model_v2 && model_report && model_report->tool_activities) {
    columns = {l[28], l[29], l[25], l[30]};
    std::vector<bool> used(facts.tool_results.size(), false);
    for (const auto& activity : *model_report->tool_activities) {
      if (auto row = render_tool_activity_row(facts.tool_results, used, l, activity)) rows += *row;
    }
  } else {
    columns = {l[27], l[29], l[25], l[30]};
    for (const auto& result : facts.tool_results) rows += render_tool_result_row(l, result);
  }
  out += rows.empty() ? card(l[46]) : table(columns, rows);
  out += "</section>\n<section><h2>" + L(17) + "</h2>";
  if (facts.subagents.empty()) {
    out += card(l[47]);
  } else {
    std::string subagent_rows;
    for (const auto& subagent : facts.subagents) subagent_rows += render_subagent_row(l, subagent);
    out += table({l[34], l[35], l[25]}, subagent_rows);
  }
  out += "</section>\n<section><h2>" + L(18) + "</h2><div class=\"card\"><table><tbody>";
  out += "<tr><th>" + L(19) + "</th><td><code>" + escape_html(run.session_id) + "</code></td></tr>";
  out += "<tr><th>" + L(20) + "</th><td><code>" + escape_html(facts.message_id) + "</code></td></tr>";
  out += "<tr><th>" + L(21) + "</th><td>" + escape_html(run.reasoning_effort) + "</td></tr>";
  out += "<tr><th>" + L(22) + "</th><td><code>" + std::string(renderer_id(contribution.renderer)) + "</code></td></tr>";
  out += "<tr><th>" + L(23) + "</th><td><code>" + escape_html(contribution.plugin_id) + ":" +
         escape_html(contribution.contribution_id) + "</code></td></tr>";
  out += "</tbody></table></div></section>\n</div></details>\n";
  out += "<footer>" + L(48) + "</footer>\n</article>\n</body>\n</html>\n";
  return out;
}

}  // namespace mirel::agent
