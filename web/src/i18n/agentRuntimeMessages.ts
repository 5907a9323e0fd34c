// Agent runtime failures carry counts, tool names and nested error texts inside fixed English
// sentences. In Chinese they are rewritten sentence by sentence with those values carried over;
// groups listed in `inner` are messages of their own and are localised again by the caller.

interface RuntimePattern {
  pattern: RegExp;
  // `{n}` is replaced by capture group n (localised again when n is listed in `inner`).
  zh: string;
  inner?: readonly number[];
  // Fixed English words captured by a group, with their Chinese forms.
  words?: Readonly<Record<number, Readonly<Record<string, string>>>>;
}

const FIX_INPUT_OR_BUDGET = "未发送超限请求。原始历史已保留。请减少必需的输入，或调整上下文/输出预算后重试。";

const RUNTIME_PATTERNS: readonly RuntimePattern[] = [
  {
    pattern: /^Agent loop stagnation detected: kind=([A-Za-z0-9_]+); ([\s\S]+)$/,
    zh: "检测到 Agent 循环停滞（类型={1}）：{2}",
    inner: [2],
  },
  {
    pattern: /^the same completed action\/result pair repeated (\d+) consecutive batches; actions=(.*)$/,
    zh: "相同的已完成操作/结果组合连续重复了 {1} 批；操作={2}",
  },
  {
    pattern: /^two completed action\/result pairs alternated without change for (\d+) cycles \((\d+) batches\); actions=(.*)$/,
    zh: "两组已完成的操作/结果组合交替出现且没有变化，共 {1} 个循环（{2} 批）；操作={3}",
  },
  {
    pattern: /^(\d+) consecutive completed action batches produced no new file state, successful validation, plan advancement, or inspection\/subagent evidence; last_actions=(.*)$/,
    zh: "连续 {1} 批已完成的操作没有产生新的文件状态、成功的验证、计划进展或检查/子代理证据；最近操作={2}",
  },
  {
    pattern: /^provider-native subagent request contained no tasks$/,
    zh: "提供商原生子代理请求不包含任何任务",
  },
  {
    pattern: /^PLUGIN_FAILURE_BUDGET_EXHAUSTED: tool `([^`]*)` repeated the same target business failure across (\d+) model rounds; report the unmet requirement\.$/,
    zh: "PLUGIN_FAILURE_BUDGET_EXHAUSTED：工具 `{1}` 在 {2} 轮模型调用中重复出现相同的目标业务失败；请说明未满足的要求。",
  },
  {
    pattern: /^PLUGIN_FAILURE_BUDGET_EXHAUSTED: repeated business failure; choose the suggested alternative or report the unmet requirement$/,
    zh: "PLUGIN_FAILURE_BUDGET_EXHAUSTED：业务失败重复出现；请选择建议的替代方案，或说明未满足的要求",
  },
  {
    pattern: /^The model repeatedly returned workspace tool calls that failed with the same correctable argument or schema error\. Mirel AI stopped the tool loop to avoid repeating failed actions\. Tool `([^`]*)` failed (\d+) times with the same arguments\.$/,
    zh: "模型反复返回因相同的可纠正参数或架构错误而失败的工作区工具调用。Mirel AI 已停止工具循环，以免重复失败的操作。工具 `{1}` 使用相同参数失败了 {2} 次。",
  },
  {
    pattern: /^Provider native OpenAI Chat tool `([^`]*)` returned empty arguments$/,
    zh: "提供商原生 OpenAI Chat 工具 `{1}` 返回了空参数",
  },
  {
    pattern: /^Provider native OpenAI Chat tool `([^`]*)` omitted arguments$/,
    zh: "提供商原生 OpenAI Chat 工具 `{1}` 缺少参数",
  },
  {
    pattern: /^Provider native (workspace|subagent|user choice) tool `([^`]*)` arguments do not match Mirel AI schema: arguments must be a JSON object$/,
    zh: "提供商原生{1}工具 `{2}` 的参数不符合 Mirel AI 架构：参数必须是 JSON 对象",
    words: { 1: { workspace: "工作区", subagent: "子代理", "user choice": "用户选择" } },
  },
  {
    pattern: /^Provider native user choice requires (\d+) to (\d+) options$/,
    zh: "提供商原生用户选择需要 {1} 到 {2} 个选项",
  },
  {
    pattern: /^User choice option (\d+) id cannot be empty$/,
    zh: "用户选择的第 {1} 个选项 ID 不能为空",
  },
  {
    pattern: /^User choice option (\d+) id must use only ASCII letters, numbers, hyphens, or underscores$/,
    zh: "用户选择的第 {1} 个选项 ID 只能使用 ASCII 字母、数字、连字符或下划线",
  },
  {
    pattern: /^User choice option (\d+) label cannot be empty$/,
    zh: "用户选择的第 {1} 个选项标签不能为空",
  },
  {
    pattern: /^User choice option id `([^`]*)` is duplicated$/,
    zh: "用户选择的选项 ID `{1}` 重复",
  },
  {
    pattern: /^Provider native user choice recommendedOptionId must match one option id$/,
    zh: "提供商原生用户选择的推荐选项 ID 必须与某个选项 ID 一致",
  },
  {
    pattern: /^Provider native subagent tool supports at most (\d+) tasks$/,
    zh: "提供商原生子代理工具最多支持 {1} 个任务",
  },
  {
    pattern: /^Subagent task (\d+) prompt cannot be empty$/,
    zh: "第 {1} 个子代理任务的提示不能为空",
  },
  {
    pattern: /^Provider response stream was reset repeatedly after long reasoning in this session\. Compact the context or start a new session before retrying\.$/,
    zh: "本会话中提供商响应流在长时间推理后多次被重置。请先压缩上下文或新建会话，然后重试。",
  },
  {
    pattern: /^Unable to decode provider response stream after receiving (\d+) bytes and (\d+) text deltas: ([\s\S]*)$/,
    zh: "收到 {1} 字节和 {2} 个文本增量后，无法解码提供商响应流：{3}",
    inner: [3],
  },
  {
    pattern: /^Agent context compaction failed: summarization chunk (\d+)\/(\d+) failed: ([\s\S]*)$/,
    zh: "Agent 上下文压缩失败：第 {1}/{2} 个摘要分块失败：{3}",
    inner: [3],
  },
  {
    pattern: /^Agent context compaction failed: summarization chunk (\d+)\/(\d+) returned an empty checkpoint\.$/,
    zh: "Agent 上下文压缩失败：第 {1}/{2} 个摘要分块返回了空的检查点。",
  },
  {
    pattern: /^Agent context compaction failed: current input (\d+) exceeds the configured input budget (\d+); no oversized request was sent\. Original history is preserved\. Reduce required input or adjust the context\/output budget before retrying\.$/,
    zh: `Agent 上下文压缩失败：当前输入 {1} 超出配置的输入预算 {2}；${FIX_INPUT_OR_BUDGET}`,
  },
  {
    pattern: /^Agent context compaction failed: current request body (\d+) bytes exceeds the configured transport budget (\d+); no oversized request was sent\. Original history is preserved\. Reduce required input or adjust the context\/output budget before retrying\.$/,
    zh: `Agent 上下文压缩失败：当前请求体 {1} 字节超出配置的传输预算 {2}；${FIX_INPUT_OR_BUDGET}`,
  },
  {
    pattern: /^Agent context compaction failed: (.+), but no older complete conversation prefix can be summarized while retaining a valid recent turn and tool request\/result boundary\.$/,
    zh: "Agent 上下文压缩失败：{1}，但在保留有效的最近一轮及工具请求/结果边界的前提下，没有可摘要的较早完整对话前缀。",
    inner: [1],
  },
  {
    pattern: /^the request crossed the proactive context threshold$/,
    zh: "请求已超过主动压缩的上下文阈值",
  },
  {
    pattern: /^Agent context compaction failed: required input and summary allowance cannot fit before compaction\.$/,
    zh: "Agent 上下文压缩失败：压缩前无法容纳必需的输入和摘要额度。",
  },
  {
    pattern: /^Agent context compaction failed: required automatic context and output cannot fit after compaction\.$/,
    zh: "Agent 上下文压缩失败：压缩后仍无法容纳必需的自动上下文和输出。",
  },
  {
    pattern: /^Agent context compaction failed: no closed history selection fits the retained input budget\.$/,
    zh: "Agent 上下文压缩失败：没有符合保留输入预算的已闭合历史选择。",
  },
  {
    pattern: /^Delegated subagent cannot continue because external (.+?) requires main-session approval: (.*) \(([^()]*)\)$/,
    zh: "委派的子代理无法继续：外部{1}需要主会话批准：{2}（{3}）",
  },
  {
    pattern: /^Unable to poll command `([^`]*)`: ([\s\S]*)$/,
    zh: "无法轮询命令 `{1}`：{2}",
    inner: [2],
  },
  {
    pattern: /^Unable to wait for terminated command `([^`]*)`: ([\s\S]*)$/,
    zh: "无法等待已终止的命令 `{1}`：{2}",
    inner: [2],
  },
];

// Returns the Chinese text of a known agent runtime message, or null when no pattern matches.
export function rewriteAgentRuntimeMessage(message: string, localizeInner: (inner: string) => string): string | null {
  for (const { pattern, zh, inner, words } of RUNTIME_PATTERNS) {
    const match = pattern.exec(message);
    if (!match) continue;
    return zh.replace(/\{(\d)\}/g, (_, digit: string) => {
      const index = Number(digit);
      const value = match[index] ?? "";
      if (inner?.includes(index)) return localizeInner(value);
      return words?.[index]?.[value] ?? value;
    });
  }
  return null;
}
