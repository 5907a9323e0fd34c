#include "agent/context/tool_context.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNonPathApprovalPrefixes[] = {"command:", "mcp-call:", "plugin-runtime-tool-call:",
                                                         "window-capture:", "workspace-change:"};

// Opening and closing marks, in the order the message is scanned.
constexpr std::pair<char32_t, char32_t> kQuotePairs[] = {
    {U'"', U'"'}, {U'\'', U'\''}, {U'`', U'`'}, {U'\u201C', U'\u201D'}, {U'\u2018', U'\u2019'}};

constexpr std::u32string_view kPathEnd =
    U"!\"'(),;<>?[]`{|}\uFF01\uFF08\uFF09\uFF0C\uFF1A\uFF1B\uFF1F\u3002\u300A\u300B\u3010\u3011";
constexpr std::u32string_view kEdgePunctuation =
    U"!\"')\u002C.:;?]`}\uFF01\uFF09\uFF0C\uFF1A\uFF1B\uFF1F\u3002\u300B\u3011";
// Marks after which a "/" begins a path, besides white space and the end set.
constexpr std::u32string_view kOpeningMarks = U"\u201C\u2018";

struct CodePoint {
  char32_t value;
  std::size_t begin;  // byte offsets into the message
  std::size_t end;
};

std::vector<CodePoint> code_points(std::string_view text) {
  std::vector<CodePoint> points;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  for (std::int32_t i = 0; i < length;) {
    std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    points.push_back({c < 0 ? U'\uFFFD' : static_cast<char32_t>(c), static_cast<std::size_t>(start),
                      static_cast<std::size_t>(i)});
  }
  return points;
}

bool is_white(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

std::string_view trim_candidate(std::string_view text) {
  for (;;) {
    std::string_view before = text;
    text = trim_unicode_whitespace(text);
    std::vector<CodePoint> points = code_points(text);
    std::size_t first = 0;
    std::size_t last = points.size();
    while (first < last && in(kEdgePunctuation, points[first].value)) ++first;
    while (last > first && in(kEdgePunctuation, points[last - 1].value)) --last;
    text = first == last ? std::string_view() : text.substr(points[first].begin, points[last - 1].end - points[first].begin);
    if (text == before) return text;
  }
}

bool is_read_only(const AgentToolEntry& entry) {
  if (entry.writes) return false;
  return !(std::holds_alternative<AgentToolEntry::RuntimeTool>(entry.kind) && entry.approval_per_call);
}

std::vector<AgentToolEntry> read_only(std::vector<AgentToolEntry> entries) {
  std::erase_if(entries, [](const AgentToolEntry& entry) { return !is_read_only(entry); });
  return entries;
}

std::vector<AgentToolEntry> merged(std::vector<AgentToolEntry> first, std::vector<AgentToolEntry> second) {
  std::set<std::string> names;
  for (const AgentToolEntry& entry : second) names.insert(entry.function_name);
  std::erase_if(first, [&names](const AgentToolEntry& entry) { return names.count(entry.function_name) != 0; });
  for (AgentToolEntry& entry : second) first.push_back(std::move(entry));
  return first;
}

bool inside_workspace(const fs::path& candidate, const fs::path& root) {
  if (std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end()).first == root.end()) return true;
  std::string text = normalize_path_trim_slash(candidate);
  std::string root_text = normalize_path_trim_slash(root);
  return text == root_text || text.starts_with(root_text + "/");
}

std::vector<AgentToolEntry> loaded_or_none(const std::function<Result<std::vector<AgentToolEntry>>()>& load,
                                           std::string_view failure_prefix) {
  if (!load) return {};
  auto tools = load();
  if (tools) return std::move(*tools);
  write_diagnostic_log("WARN", std::string(failure_prefix) + tools.error().message);
  return {};
}

}  // namespace

std::vector<std::string> path_candidates(std::string_view message) {
  std::vector<CodePoint> points = code_points(message);
  std::vector<std::string> candidates;
  auto slice = [&](std::size_t from, std::size_t to) {
    // Code point indices [from, to) of the message.
    if (from >= to) return std::string_view();
    return message.substr(points[from].begin, points[to - 1].end - points[from].begin);
  };
  for (const auto& [open, close] : kQuotePairs) {
    std::size_t i = 0;
    for (;;) {
      while (i < points.size() && points[i].value != open) ++i;
      if (i == points.size()) break;
      std::size_t j = i + 1;
      while (j < points.size() && points[j].value != close) ++j;
      if (j == points.size()) break;
      candidates.emplace_back(trim_candidate(slice(i + 1, j)));
      i = j + 1;
    }
  }
  for (std::size_t i = 0; i < points.size();) {
    bool starts = points[i].value == U'/' &&
                  (i == 0 || is_white(points[i - 1].value) || in(kPathEnd, points[i - 1].value) ||
                   in(kOpeningMarks, points[i - 1].value));
    if (!starts) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < points.size() && !is_white(points[end].value) && !in(kPathEnd, points[end].value)) ++end;
    candidates.emplace_back(trim_candidate(slice(i, end)));
    i = end;
  }
  return candidates;
}

std::string normalize_path_trim_slash(const fs::path& path) {
  std::string text = utf8_lossy(path.native());
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

Result<std::string> normalize_approval_key(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  for (std::string_view prefix : kNonPathApprovalPrefixes) {
    if (trimmed.starts_with(prefix)) return std::string(trimmed);
  }
  if (trimmed.empty()) return fail("External file approval path cannot be empty");
  fs::path path{std::string(trimmed)};
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (!error && fs::exists(status)) {
    fs::path canonical = fs::canonical(path, error);
    if (error) return fail("Unable to resolve external file approval: " + error.message());
    return utf8_lossy(canonical.native());
  }
  fs::path parent = path.parent_path();
  if (parent.empty()) return fail("External file approval path has no parent directory");
  if (path.filename().empty()) return fail("External file approval path must include a file name");
  fs::path canonical_parent = fs::canonical(parent, error);
  if (error) return fail("Unable to resolve external file approval parent: " + error.message());
  return utf8_lossy((canonical_parent / path.filename()).native());
}

std::vector<AgentToolEntry> merge_agent_tool_lists(std::vector<AgentToolEntry> first, std::vector<AgentToolEntry> second,
                                                   bool write_tools_allowed) {
  if (!write_tools_allowed) {
    first = read_only(std::move(first));
    second = read_only(std::move(second));
  }
  return merged(std::move(first), std::move(second));
}

std::vector<AgentToolEntry> merge_runtime_agent_tools(std::vector<AgentToolEntry> base,
                                                      std::vector<AgentToolEntry> added, bool write_tools_allowed) {
  if (!write_tools_allowed) added = read_only(std::move(added));
  return merged(std::move(base), std::move(added));
}

std::optional<RuntimeToolContext> collect_runtime_tool_context(const RuntimeToolContextRequest& request,
                                                               const AgentToolSources& sources) {
  const AiContextPayload& payload = *request.payload;
  if (!payload.workspace_path) return std::nullopt;
  std::string_view workspace = trim_unicode_whitespace(*payload.workspace_path);
  if (workspace.empty()) return std::nullopt;
  std::error_code error;
  fs::path root = fs::canonical(fs::path(std::string(workspace)), error);
  if (error || !fs::is_directory(root, error) || error) return std::nullopt;

  RuntimeToolContext context;
  context.workspace_root = root;
  std::vector<std::string> candidates = path_candidates(request.message);
  for (const AiContextReference& reference : payload.references) candidates.push_back(reference.path);
  std::set<std::string> taken;
  for (const std::string& candidate : candidates) {
    std::string_view text = trim_candidate(candidate);
    if (text.empty()) continue;
    fs::path path{std::string(text)};
    if (!path.is_absolute()) continue;
    fs::path canonical = fs::canonical(path, error);
    if (error || inside_workspace(canonical, root)) continue;
    if (taken.insert(normalize_path_trim_slash(canonical)).second) {
      context.mentioned_external_paths.push_back(canonical);
    }
  }
  context.agent_tools = merge_agent_tool_lists(loaded_or_none(sources.plugin_tools, "Unable to load plugin Agent tools: "),
                                               loaded_or_none(sources.mcp_tools, "Unable to load plugin MCP Agent tools: "),
                                               request.write_tools_allowed);
  for (const std::string& approval : payload.external_file_approvals) {
    if (auto key = normalize_approval_key(approval)) context.approved_external_targets.push_back(std::move(*key));
  }
  context.web_search_broker = request.web_search_broker;
  context.provider_trust_context = request.provider_trust_context;
  context.write_tools_allowed = request.write_tools_allowed;
  context.caller_flag = request.caller_flag;
  context.english = request.english;
  context.file_access_mode = request.file_access_mode;
  return context;
}

Result<std::size_t> refresh_runtime_tool_context(RuntimeToolContext& context, const AgentToolSources& sources) {
  std::vector<AgentToolEntry> plugin_tools;
  std::vector<AgentToolEntry> mcp_tools;
  if (sources.plugin_tools) {
    MIREL_TRY_ASSIGN(plugin_tools, sources.plugin_tools());
  }
  if (sources.mcp_tools) {
    MIREL_TRY_ASSIGN(mcp_tools, sources.mcp_tools());
  }
  std::size_t usable = context.write_tools_allowed
                           ? mcp_tools.size()
                           : static_cast<std::size_t>(std::count_if(mcp_tools.begin(), mcp_tools.end(), is_read_only));
  std::vector<AgentToolEntry> fresh =
      merge_agent_tool_lists(std::move(plugin_tools), std::move(mcp_tools), context.write_tools_allowed);
  context.agent_tools = merge_runtime_agent_tools(std::move(fresh), std::move(context.agent_tools),
                                                  context.write_tools_allowed);
  return usable;
}

}  // namespace mirel::agent
