import { describe, expect, it } from "vitest";
import { localizeError } from "./localizeError";

const M = "The model repeatedly returned workspace tool calls that failed with the same correctable argument or schema error. Mirel AI stopped the tool loop to avoid repeating failed actions.";
const STAGNATION = "Agent loop stagnation detected: kind=";
const BUDGET_TAIL = "; no oversized request was sent. Original history is preserved. Reduce required input or adjust the context/output budget before retrying.";
const NO_PREFIX_TAIL = ", but no older complete conversation prefix can be summarized while retaining a valid recent turn and tool request/result boundary.";

// One back-end message per runtime pattern and its Chinese form; English shows it unchanged.
const CASES: ReadonlyArray<readonly [message: string, zh: string]> = [
  [`${STAGNATION}repeated_action_result; the same completed action/result pair repeated 3 consecutive batches; actions=read_file,search_text`,
    "检测到 Agent 循环停滞（类型=repeated_action_result）：相同的已完成操作/结果组合连续重复了 3 批；操作=read_file,search_text"],
  [`${STAGNATION}alternating_action_result; two completed action/result pairs alternated without change for 3 cycles (6 batches); actions=edit_file`,
    "检测到 Agent 循环停滞（类型=alternating_action_result）：两组已完成的操作/结果组合交替出现且没有变化，共 3 个循环（6 批）；操作=edit_file"],
  [`${STAGNATION}consecutive_no_progress; 12 consecutive completed action batches produced no new file state, successful validation, plan advancement, or inspection/subagent evidence; last_actions=runtime_outcome`,
    "检测到 Agent 循环停滞（类型=consecutive_no_progress）：连续 12 批已完成的操作没有产生新的文件状态、成功的验证、计划进展或检查/子代理证据；最近操作=runtime_outcome"],
  [`${STAGNATION}empty_subagent_batch; provider-native subagent request contained no tasks`,
    "检测到 Agent 循环停滞（类型=empty_subagent_batch）：提供商原生子代理请求不包含任何任务"],
  [`${STAGNATION}repeated_correctable_failure; PLUGIN_FAILURE_BUDGET_EXHAUSTED: tool \`Flash Target\` repeated the same target business failure across 4 model rounds; report the unmet requirement.`,
    "检测到 Agent 循环停滞（类型=repeated_correctable_failure）：PLUGIN_FAILURE_BUDGET_EXHAUSTED：工具 `Flash Target` 在 4 轮模型调用中重复出现相同的目标业务失败；请说明未满足的要求。"],
  ["PLUGIN_FAILURE_BUDGET_EXHAUSTED: repeated business failure; choose the suggested alternative or report the unmet requirement",
    "PLUGIN_FAILURE_BUDGET_EXHAUSTED：业务失败重复出现；请选择建议的替代方案，或说明未满足的要求"],
  [`${STAGNATION}repeated_correctable_failure; ${M} Tool \`edit_file\` failed 3 times with the same arguments.`,
    "检测到 Agent 循环停滞（类型=repeated_correctable_failure）：模型反复返回因相同的可纠正参数或架构错误而失败的工作区工具调用。Mirel AI 已停止工具循环，以免重复失败的操作。工具 `edit_file` 使用相同参数失败了 3 次。"],
  ["Provider native OpenAI Chat tool `read_file` returned empty arguments", "提供商原生 OpenAI Chat 工具 `read_file` 返回了空参数"],
  ["Provider native OpenAI Chat tool `read_file` omitted arguments", "提供商原生 OpenAI Chat 工具 `read_file` 缺少参数"],
  ["Provider native user choice tool `request_user_choice` arguments do not match Mirel AI schema: arguments must be a JSON object",
    "提供商原生用户选择工具 `request_user_choice` 的参数不符合 Mirel AI 架构：参数必须是 JSON 对象"],
  ["Provider native workspace tool `grep` arguments do not match Mirel AI schema: arguments must be a JSON object",
    "提供商原生工作区工具 `grep` 的参数不符合 Mirel AI 架构：参数必须是 JSON 对象"],
  ["Provider native user choice requires 2 to 4 options", "提供商原生用户选择需要 2 到 4 个选项"],
  ["User choice option 2 id cannot be empty", "用户选择的第 2 个选项 ID 不能为空"],
  ["User choice option 3 id must use only ASCII letters, numbers, hyphens, or underscores", "用户选择的第 3 个选项 ID 只能使用 ASCII 字母、数字、连字符或下划线"],
  ["User choice option 1 label cannot be empty", "用户选择的第 1 个选项标签不能为空"],
  ["User choice option id `keep-api` is duplicated", "用户选择的选项 ID `keep-api` 重复"],
  ["Provider native user choice recommendedOptionId must match one option id", "提供商原生用户选择的推荐选项 ID 必须与某个选项 ID 一致"],
  ["Provider native subagent tool supports at most 4 tasks", "提供商原生子代理工具最多支持 4 个任务"],
  ["Subagent task 2 prompt cannot be empty", "第 2 个子代理任务的提示不能为空"],
  ["Provider response stream was reset repeatedly after long reasoning in this session. Compact the context or start a new session before retrying.",
    "本会话中提供商响应流在长时间推理后多次被重置。请先压缩上下文或新建会话，然后重试。"],
  ["Unable to decode provider response stream after receiving 20480 bytes and 17 text deltas: invalid chunk header",
    "收到 20480 字节和 17 个文本增量后，无法解码提供商响应流：invalid chunk header"],
  ["Agent context compaction failed: summarization chunk 2/5 failed: upstream closed", "Agent 上下文压缩失败：第 2/5 个摘要分块失败：upstream closed"],
  ["Agent context compaction failed: summarization chunk 3/3 returned an empty checkpoint.", "Agent 上下文压缩失败：第 3/3 个摘要分块返回了空的检查点。"],
  [`Agent context compaction failed: current input 250000 exceeds the configured input budget 200000${BUDGET_TAIL}`,
    "Agent 上下文压缩失败：当前输入 250000 超出配置的输入预算 200000；未发送超限请求。原始历史已保留。请减少必需的输入，或调整上下文/输出预算后重试。"],
  [`Agent context compaction failed: current request body 9000000 bytes exceeds the configured transport budget 8388608${BUDGET_TAIL}`,
    "Agent 上下文压缩失败：当前请求体 9000000 字节超出配置的传输预算 8388608；未发送超限请求。原始历史已保留。请减少必需的输入，或调整上下文/输出预算后重试。"],
  [`Agent context compaction failed: the request crossed the proactive context threshold${NO_PREFIX_TAIL}`,
    "Agent 上下文压缩失败：请求已超过主动压缩的上下文阈值，但在保留有效的最近一轮及工具请求/结果边界的前提下，没有可摘要的较早完整对话前缀。"],
  ["Agent context compaction failed: required input and summary allowance cannot fit before compaction.", "Agent 上下文压缩失败：压缩前无法容纳必需的输入和摘要额度。"],
  ["Agent context compaction failed: required automatic context and output cannot fit after compaction.", "Agent 上下文压缩失败：压缩后仍无法容纳必需的自动上下文和输出。"],
  ["Agent context compaction failed: no closed history selection fits the retained input budget.", "Agent 上下文压缩失败：没有符合保留输入预算的已闭合历史选择。"],
  ["Delegated subagent cannot continue because external write requires main-session approval: /etc/hosts (outside workspace)",
    "委派的子代理无法继续：外部write需要主会话批准：/etc/hosts（outside workspace）"],
  ["Unable to poll command `make -j4`: No child processes", "无法轮询命令 `make -j4`：No child processes"],
  ["Unable to wait for terminated command `ninja`: Interrupted system call", "无法等待已终止的命令 `ninja`：Interrupted system call"],
];

describe("agent runtime messages", () => {
  it.each(CASES)("%s", (message, zh) => {
    expect(localizeError(message, "zh-CN")).toBe(zh);
    expect(localizeError(message, "en-US")).toBe(message);
  });

  it("localises inner messages through the whole chain", () => {
    const message = "Unable to decode provider response stream after receiving 10 bytes and 0 text deltas: Unable to list directory: Path is not a file";
    expect(localizeError(message, "zh-CN")).toBe(`收到 10 字节和 0 个文本增量后，无法解码提供商响应流：${localizeError("Unable to list directory: Path is not a file", "zh-CN")}`);
    expect(localizeError(message, "zh-CN")).toContain("路径不是文件");
    expect(localizeError(message, "en-US")).toBe(message);
  });

  it("stops localising nested parts at a fixed depth", () => {
    const deep = "Unable to poll command `a`: ".repeat(40) + "Path is not a file";
    const zh = localizeError(deep, "zh-CN");
    expect(zh.startsWith("无法轮询命令 `a`：无法轮询命令 `a`：")).toBe(true);
    expect(zh).toContain("Unable to poll command `a`: ");
    expect(zh).not.toContain("路径不是文件");
  });
});
