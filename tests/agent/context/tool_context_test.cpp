#include "agent/context/tool_context.h"

#include <gtest/gtest.h>

#include "core/diagnostic_log/diagnostic_log.h"
#include "support/logged_lines.h"
#include "support/temp_dir.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

AgentToolEntry tool(std::string name, bool writes, bool runtime = false, bool per_call = false) {
  AgentToolEntry entry;
  entry.function_name = std::move(name);
  entry.writes = writes;
  entry.approval_per_call = per_call;
  if (runtime) entry.kind = AgentToolEntry::RuntimeTool{};
  return entry;
}

std::vector<std::string> names(const std::vector<AgentToolEntry>& tools) {
  std::vector<std::string> out;
  for (const auto& entry : tools) out.push_back(entry.function_name);
  return out;
}

TEST(ToolContext, FindsAbsolutePathsOutsideTheWorkspaceOnce) {
  testing::TempDir dir;
  fs::path base = fs::canonical(dir.path());
  dir.write("ws/src/a.c", "x");
  dir.write("outside/notes.txt", "x");
  dir.write("outside/other.txt", "x");
  fs::create_symlink(base / "ws", base / "link-to-ws");
  const std::string ws = (base / "ws").string();
  const std::string notes = (base / "outside/notes.txt").string();
  const std::string other = (base / "outside/other.txt").string();

  AiContextPayload payload;
  payload.workspace_path = " " + ws + " ";
  AiContextReference reference;
  reference.kind = "file";
  reference.path = other;
  payload.references.push_back(reference);
  payload.external_file_approvals = {" command:git push ", notes, (base / "outside/new.txt").string(), "",
                                     (base / "missing/x.txt").string()};
  RuntimeToolContextRequest request;
  const std::string message = "Compare \"" + notes + "\". Also see " + ws + "/src/a.c, " + ws + "\\ and " + ws +
                              "/ and 【" + other + "】 and \"src/a.c\" and " + (base / "link-to-ws").string() +
                              "/src/a.c";
  request.message = message;
  request.payload = &payload;
  int plugin_loads = 0;
  AgentToolSources sources;
  sources.plugin_tools = [&plugin_loads]() -> Result<std::vector<AgentToolEntry>> {
    ++plugin_loads;
    return std::vector<AgentToolEntry>{tool("shared", false), tool("plugin_write", true)};
  };
  sources.mcp_tools = []() -> Result<std::vector<AgentToolEntry>> { return fail("mcp.json is broken"); };
  auto context = collect_runtime_tool_context(request, sources);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->workspace_root, base / "ws");
  EXPECT_EQ(context->mentioned_external_paths, (std::vector<fs::path>{notes, other}));
  EXPECT_EQ(context->approved_external_targets,
            (std::vector<std::string>{"command:git push", notes, (base / "outside/new.txt").string()}));
  EXPECT_EQ(names(context->agent_tools), std::vector<std::string>{"shared"});
  ASSERT_TRUE(flush_diagnostic_log(std::chrono::seconds(5)));
  EXPECT_FALSE(testing::profile_lines_with("Unable to load plugin MCP Agent tools: mcp.json is broken").empty());

  // Refreshing keeps the tools already in the context over fresh ones of the same name.
  context->agent_tools = {tool("shared", false), tool("kept", false)};
  context->agent_tools[0].title = "from the session";
  sources.mcp_tools = []() -> Result<std::vector<AgentToolEntry>> {
    return std::vector<AgentToolEntry>{tool("mcp_read", false), tool("mcp_write", true)};
  };
  auto usable = refresh_runtime_tool_context(*context, sources);
  ASSERT_TRUE(usable);
  EXPECT_EQ(*usable, 1u);
  EXPECT_EQ(names(context->agent_tools), (std::vector<std::string>{"mcp_read", "shared", "kept"}));
  EXPECT_EQ(context->agent_tools[1].title, "from the session");
  sources.mcp_tools = []() -> Result<std::vector<AgentToolEntry>> { return fail("gone"); };
  EXPECT_EQ(refresh_runtime_tool_context(*context, sources).error().message, "gone");
  EXPECT_EQ(context->agent_tools.size(), 3u);

  for (const std::string& unusable : {std::string("  "), (base / "ws/src/a.c").string(), (base / "nowhere").string()}) {
    payload.workspace_path = unusable;
    EXPECT_FALSE(collect_runtime_tool_context(request, sources)) << unusable;
  }
}

TEST(ToolContext, PathCandidatesAndPathTexts) {
  EXPECT_EQ(path_candidates("see \"/a b/c.txt\". and /d/e.c, or (/f/g) x/y"),
            (std::vector<std::string>{"/a b/c.txt", "/a", "/d/e.c", "/f/g"}));
  // Curly closing quotes do not end an unquoted path; the quoted form names it.
  EXPECT_EQ(path_candidates("“/q/r”"), (std::vector<std::string>{"/q/r", "/q/r”"}));
  EXPECT_EQ(normalize_path_trim_slash("/a\\b//"), "/a\\b");
  EXPECT_EQ(normalize_path_trim_slash("///"), "");

  EXPECT_EQ(normalize_approval_key(" ").error().message, "External file approval path cannot be empty");
  EXPECT_EQ(normalize_approval_key("relative.txt").error().message, "External file approval path has no parent directory");
  EXPECT_EQ(normalize_approval_key("/nowhere/at/all.txt").error().message.substr(0, 46),
            "Unable to resolve external file approval paren");
  EXPECT_EQ(*normalize_approval_key("mcp-call:x"), "mcp-call:x");
}

TEST(ToolContext, MergingToolLists) {
  std::vector<AgentToolEntry> plugin = {tool("same", false), tool("p_write", true), tool("p_read", false)};
  std::vector<AgentToolEntry> mcp = {tool("same", true), tool("m_read", false)};
  EXPECT_EQ(names(merge_agent_tool_lists(plugin, mcp, true)),
            (std::vector<std::string>{"p_write", "p_read", "same", "m_read"}));
  // Without writes the plugin tool of the shared name goes, and so does the writing MCP one.
  EXPECT_EQ(names(merge_agent_tool_lists(plugin, mcp, false)), (std::vector<std::string>{"same", "p_read", "m_read"}));
  std::vector<AgentToolEntry> runtime = {tool("r_approval", false, true, true), tool("r_read", false, true)};
  EXPECT_EQ(names(merge_runtime_agent_tools(plugin, runtime, false)),
            (std::vector<std::string>{"same", "p_write", "p_read", "r_read"}));
}

}  // namespace
}  // namespace mirel::agent
