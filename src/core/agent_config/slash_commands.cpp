#include "core/agent_config/slash_commands.h"

#include <cstdlib>

#include "core/agent_config/config_io.h"
#include "core/agent_config/skills.h"

namespace mirel::agent_config {
namespace {

struct Texts {
  std::string_view label;
  std::string_view description;
  std::string_view prompt;
};

struct BuiltinCommand {
  std::string_view name;
  bool allow_empty_message;
  Texts english;
  Texts chinese;
};

// Catalogue order; the knowledge-base row is dropped without a knowledge service.
constexpr BuiltinCommand kBuiltinCommands[] = {
    {"web-search",
     false,
     {"Web search", "Use Mirel AI web search for current public information.",
      R"TEXT(The user explicitly enabled web search for this request. Call `web_search` before answering to retrieve the external, current or public information. Do not answer from memory, training knowledge or unverified information. If `web_search` is unavailable, say so plainly that online verification cannot be completed.)TEXT"},
     {"联网搜索", "为本次请求启用联网搜索",
      R"TEXT(用户已为本次请求明确启用联网搜索。回答前请先调用 `web_search`，获取外部、最新或公开的信息；不要凭记忆、模型训练知识或未经核实的信息作答。如果 `web_search` 不可用，请直接说明无法完成联网核实。)TEXT"}},
    {"mirel-knowledge",
     false,
     {"Mirel knowledge base", "Query the Mirel online knowledge base for this request",
      R"TEXT(The user explicitly selected the Mirel online knowledge base for this request; this overrides the default local-documentation order. Call the provider-native `mirel_knowledge_search` tool and wait for its real result before answering. Send only one minimal, standalone technical question within the service's coverage: never send platform-document excerpts, source code, secrets, file contents, conversation history or private project details. If that tool is unavailable or the question is outside its coverage, state the concrete blocker instead of answering from memory.)TEXT"},
     {"Mirel 知识库", "为本次请求查询 Mirel 在线知识库",
      R"TEXT(用户已为本次请求明确选择 Mirel 在线知识库，这会覆盖默认的本地文档查询顺序。请调用服务商原生 `mirel_knowledge_search` 工具，并在得到真实结果后再作答。只发送服务覆盖范围内、最精简、可独立理解的技术问题；不要发送平台文档摘录、源代码、API 密钥、文件内容、对话历史或私有项目细节。如果该工具不可用，或问题超出其覆盖范围，请说明具体阻碍，而不是凭记忆作答。)TEXT"}},
    {"subagent",
     false,
     {"Subagent", "Use subagents to complete tasks in parallel.",
      R"TEXT(The user explicitly enabled subagents for this request. Before answering it directly, call the provider-native `delegate_subagents` tool with up to four independent, self-contained tasks. Do not write `mirel_ai_subagents` Markdown blocks. If the request cannot be split into useful subagent work, explain why.)TEXT"},
     {"Subagent", "Use subagents to complete tasks in parallel.",
      R"TEXT(The user explicitly enabled subagents for this request. Before answering it directly, call the provider-native `delegate_subagents` tool with up to four independent, self-contained tasks. Do not write `mirel_ai_subagents` Markdown blocks. If the request cannot be split into useful subagent work, explain why.)TEXT"}},
    {"init",
     true,
     {"Initialize", "Generate repository contributor guidelines.",
      R"TEXT(Generate a file named AGENTS.md that serves as a contributor guide for this repository. Make it clear, concise and well-structured, with actionable sections. Adapt the outline below to the project: add relevant sections and omit those that do not apply.

Document requirements:
- Title the document "Repository Guidelines".
- Use Markdown headings (#, ##, and so on) for structure.
- Keep the document to at most 2,000 words.
- Keep explanations short, direct and specific to this repository.
- Provide examples where helpful (commands, directory paths, naming patterns).
- Maintain a professional, instructional tone.
- Base every statement on what you find in the repository; do not invent tools, commands or conventions.

Recommended sections:

Project Structure & Module Organization
- Outline the project structure, including where the source code, tests and assets are located.

Build, Test, and Development Commands
- List the key commands for building, testing and running locally, and briefly explain each one.

Coding Style & Naming Conventions
- Specify the indentation rules, language-specific style preferences and naming patterns, and any formatting or linting tools used.

Testing Guidelines
- Identify the testing frameworks, the coverage requirements and the test naming conventions, and explain how to run the tests.

Commit & Pull Request Guidelines
- Summarise the commit message conventions found in the Git history, and describe the pull request requirements (descriptions, linked issues, screenshots where relevant).

(Optional) Add other sections if relevant, such as Security & Configuration Tips, Architecture Overview, or Agent-Specific Instructions.

Finally, reply to the user in English with a short summary of what you wrote.)TEXT"},
     {"初始化", "生成仓库贡献指南 AGENTS.md",
      R"TEXT(请为当前仓库生成名为 AGENTS.md 的贡献指南。文档应清晰、简洁、结构良好，各部分可直接执行。请按项目实际情况调整下面的大纲：补充相关部分，省略不适用部分。

文档要求：
- 使用 Markdown 标题（#、## 等）组织结构。
- 全文不超过 2,000 字。
- 说明简短直接，针对本仓库。
- 必要时给出示例（命令、目录路径、命名模式）。
- 保持专业、指导性的语气。
- 内容须以仓库实际情况为依据，不要编造工具、命令或约定。

建议的部分：

项目结构与模块组织
- 说明源代码、测试、资源、脚本和 AI 协作资产（如 .ai/ 目录）的位置。

构建、测试与开发命令
- 列出构建、测试和本地运行的关键命令及其用途；如果没有构建系统，说明如何验证文档改动。

代码风格与命名约定
- 说明缩进、风格偏好、命名模式和格式化或检查工具，并保留文件编码、字节顺序标记（BOM）和文件末尾换行的规则。

测试指南
- 说明测试框架、覆盖率要求、命名约定和运行方法；如果没有自动化测试，说明手动验证的步骤。

提交与拉取请求指南
- 总结 Git 历史中的提交约定，并要求拉取请求写明改动说明、验证结果和影响范围。

（可选）在相关时补充其他部分，例如安全与配置提示、架构概览或智能体专用说明。

完成后，请用简体中文向用户简要说明所写内容。)TEXT"}},
    {"compact",
     true,
     {"Compact context", "Explicitly ask the runtime to compact context before continuing.",
      R"TEXT()TEXT"},
     {"主动压缩", "由运行时显式压缩最早的已完成结果副本",
      R"TEXT()TEXT"}},
    {"create-skill",
     false,
     {"Create skill", "Create or update a workspace AI skill when appropriate.",
      R"TEXT(When the request is reusable as a project workflow, create or update a workspace AI skill under .ai/skills/<skill-name>/SKILL.md and keep related assets under .ai/.)TEXT"},
     {"创建技能", "创建或更新工作区 AI 技能",
      R"TEXT(When the request is reusable as a project workflow, create or update a workspace AI skill under .ai/skills/<skill-name>/SKILL.md and keep related assets under .ai/.)TEXT"}},
};

constexpr std::string_view kKnowledgeCommand = "mirel-knowledge";

bool knowledge_service_configured() {
  const char* address = std::getenv("MIREL_AI_KNOWLEDGE_BASE_URL");
  return address != nullptr && !trim_unicode(address).empty();
}

// The template with its two "{}" placeholders replaced by the skill's name and
// the path of its SKILL.md.
std::string format_skill_prompt(std::string_view text, const DiscoveredSkill& skill) {
  std::string out;
  const std::string values[] = {skill.name, path_text_lossy(skill.skill_file)};
  std::size_t next_value = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t placeholder = text.find("{}", at);
    if (placeholder == std::string_view::npos || next_value == std::size(values)) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, placeholder - at)).append(values[next_value++]);
    at = placeholder + 2;
  }
  return out;
}

AiSlashCommandSelection skill_command(const DiscoveredSkill& skill, AiSlashCommandDomain domain) {
  const bool workspace = domain == AiSlashCommandDomain::workspaceSkill;
  constexpr std::string_view kWorkspacePrompt =
      "Use the workspace AI skill `{}` for this request. Read its SKILL.md at `{}` before acting and follow its "
      "workflow and checks.";
  constexpr std::string_view kUserPrompt =
      "Use the user AI skill `{}` for this request when it applies. Read its SKILL.md at `{}` before acting and "
      "follow its workflow and checks.";
  return AiSlashCommandSelection{std::string(workspace ? "workspace-skill:" : "user-skill:") + skill.name,
                                 domain,
                                 skill.name,
                                 skill.label,
                                 skill.description.value_or("AI skill"),
                                 format_skill_prompt(workspace ? kWorkspacePrompt : kUserPrompt, skill),
                                 false};
}

}  // namespace

bool slash_command_locale_is_english(const std::optional<std::string>& locale) {
  return locale && (*locale == "en" || *locale == "en-US");
}

std::vector<AiSlashCommandSelection> slash_command_catalogue(const std::optional<std::filesystem::path>& workspace,
                                                             bool english) {
  std::vector<AiSlashCommandSelection> catalogue;
  const bool with_knowledge = knowledge_service_configured();
  for (const auto& command : kBuiltinCommands) {
    if (command.name == kKnowledgeCommand && !with_knowledge) continue;
    const Texts& texts = english ? command.english : command.chinese;
    catalogue.push_back({"internal:" + std::string(command.name), AiSlashCommandDomain::internal,
                         std::string(command.name), std::string(texts.label), std::string(texts.description),
                         std::string(texts.prompt), command.allow_empty_message});
  }
  if (workspace) {
    std::string_view trimmed = trim_unicode(workspace->native());
    if (!trimmed.empty()) {
      for (const auto& skill : discover_workspace_skills(std::filesystem::path(std::string(trimmed)))) {
        catalogue.push_back(skill_command(skill, AiSlashCommandDomain::workspaceSkill));
      }
    }
  }
  for (const auto& skill : discover_user_skills()) {
    catalogue.push_back(skill_command(skill, AiSlashCommandDomain::userSkill));
  }
  return catalogue;
}

}  // namespace mirel::agent_config
