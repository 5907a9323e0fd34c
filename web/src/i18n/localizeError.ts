import { rewriteAgentRuntimeMessage } from "./agentRuntimeMessages";
import { ERROR_PREFIX_ROWS, ERROR_TEXT_ROWS, type ErrorTextRow } from "./errorTables";
import { hasTranslation, translate, type Locale } from "./translate";

// Back-end errors arrive as English texts or codes; this turns them into texts of the current
// locale. Known messages and codes are translated, messages with a known prefix keep their detail
// inside a translated template, everything else is shown as it came. Never throws.

const DEBUG_LOG_LABELS: Record<Locale, string> = { "en-US": "Debug log: ", "zh-CN": "调试日志：" };

type Bilingual = { zh: string; en: string };

const CANCELLATION_LABELS: Record<string, Bilingual> = {
  user_stop: { en: "You stopped generation.", zh: "你已停止生成。" },
  workspace_switch: { en: "Generation stopped after switching workspaces.", zh: "切换工作区后已停止生成。" },
  remote_stop: { en: "A remote request stopped generation.", zh: "远程请求已停止生成。" },
  session_delete: { en: "Generation stopped when the conversation was deleted.", zh: "删除对话时已停止生成。" },
  app_shutdown: { en: "Generation stopped during app shutdown.", zh: "应用关闭时已停止生成。" },
  superseded: { en: "A newer request superseded this generation.", zh: "较新的请求已取代本次生成。" },
};
const CANCELLATION_FALLBACK: Bilingual = { en: "Generation stopped; the reason was not recorded.", zh: "生成已停止；未记录原因。" };

const PROVIDER_PROTOCOL_TEXTS: Record<string, string> = {
  "The model returned an unexecuted tool format instead of an answer. Retry this request or select another model.":
    "模型返回了未执行的工具格式，而不是回答。请重试此请求或选择其他模型。",
  "The model could not correct its tool response within the repair limit. Partial output and completed actions were preserved.":
    "模型未能在修复次数限制内纠正其工具响应。已保留部分输出和已完成的操作。",
  "Provider response ended without a confirmed completion. Partial output was preserved; retry or continue explicitly.":
    "提供商响应在未确认完成的情况下结束。已保留部分输出；请重试或明确继续。",
  "Provider ended with a tool-call reason but no native call. No tool was executed.":
    "提供商以工具调用原因结束，但没有原生调用。未执行任何工具。",
};
const UNFINISHED_PROVIDER_RESPONSE_ZH = "提供商响应未正常结束。已保留部分输出；已完成的操作不会重复执行。";

const TOOL_TRANSPORT_TEXT: Bilingual = {
  en: "The selected model endpoint could not perform the required tool operation. Retry, or choose a tool-enabled model or endpoint in AI Settings.",
  zh: "所选模型端点无法执行所需的工具操作。请重试，或在 AI 设置中选择支持工具的模型或端点。",
};
const RPM_EXHAUSTED_ZH = "提供商的每分钟请求数（RPM）已达上限。请稍后重试，或在提供商处提高限额。";

const HISTORY_CODES: Record<string, string> = {
  source_conflict: "ai.history.sourceConflict",
  source_missing: "ai.history.sourceMissing",
  revision_conflict: "ai.history.revisionConflict",
  storage_write_failed: "ai.history.saveFailed",
  persistence_wait_timeout: "ai.history.waitTimeout",
  cancelled: "ai.status.cancelled",
};

const PLUGIN_RUNTIME_PREFIXES = [
  "Plugin runtime start failed:",
  "Plugin Extension Host",
  "Plugin runtime ",
  "Unable to start plugin Extension Host",
  "Unable to create plugin runtime thread",
  "Unable to create QuickJS",
  "Unable to resolve plugin module",
  "Unable to read plugin runtime module",
  "Plugin module ",
];

// Nested messages (a prefix's detail, a runtime message's inner error) are localised again only
// this many levels deep; deeper parts are shown as they came.
const MAX_NESTING = 4;

const pick = (texts: Bilingual, locale: Locale) => (locale === "zh-CN" ? texts.zh : texts.en);

function rowText(row: ErrorTextRow, locale: Locale): string {
  return locale === "zh-CN" ? row.zh : (row.en ?? row.key);
}

const rowsByKey = new Map(ERROR_TEXT_ROWS.map((row) => [row.key, row]));
const rowsByText = new Map<string, ErrorTextRow>();
for (const row of ERROR_TEXT_ROWS) {
  for (const text of [row.zh, row.en ?? row.key]) if (!rowsByText.has(text)) rowsByText.set(text, row);
}

function pluginRuntimeKey(message: string): string | null {
  const runtime = PLUGIN_RUNTIME_PREFIXES.some((prefix) => message.startsWith(prefix));
  const head = (message.split("\n")[0] ?? "").replace(/^(?:(?:Error|InternalError|RangeError):\s*)+/, "");
  const lower = message.toLowerCase();
  if (head === "Maximum call stack size exceeded" || (runtime && (message.includes("Maximum call stack size exceeded") || lower.includes("stack overflow")))) {
    return "plugins.errors.stackLimit";
  }
  if (head === "out of memory" || head === "allocation failed" ||
      (runtime && (lower.includes("out of memory") || lower.includes("allocation failed")))) {
    return "plugins.errors.memoryLimit";
  }
  if (runtime && (lower.includes("timed out") || lower.includes("timeout") || lower.includes("interrupted"))) {
    return "plugins.errors.timeout";
  }
  if (runtime && ["stopped before responding", "stopped after a failure", "terminated unexpectedly", "exited"].some((t) => message.includes(t))) {
    return "plugins.errors.workerStopped";
  }
  if (message.startsWith("Enabled Manifest V1.5 runtime plugin") || /Plugin `[^`]*` is quarantined;/.test(message)) {
    return "plugins.errors.unavailable";
  }
  if (runtime || message === "runtime-load-failed") return "plugins.errors.loadFailed";
  return null;
}

function localizeMessage(message: string, locale: Locale, depth: number): string {
  const t = (key: string) => translate(locale, key);

  if (message.startsWith("Agent history view:")) {
    const code = message.slice("Agent history view:".length).trim().split(":")[0]?.trim() ?? "";
    const key = HISTORY_CODES[code];
    if (key) return t(key);
    if (/^[A-Za-z_]+$/.test(code)) return message;
  }
  if (message === "Historical context recovered; unavailable evidence was isolated.") return t("ai.history.recovered");

  if (message === "Generation cancelled by the user.") return pick(CANCELLATION_LABELS.user_stop!, locale);
  const cancelled = /^Generation cancelled \(reason=([^)]*)\)\.$/.exec(message);
  if (cancelled) return pick(CANCELLATION_LABELS[cancelled[1]!] ?? CANCELLATION_FALLBACK, locale);
  const protocol = PROVIDER_PROTOCOL_TEXTS[message];
  if (protocol !== undefined) return locale === "zh-CN" ? protocol : message;
  if (message.startsWith("Provider response did not finish normally (reason=") &&
      message.endsWith("Partial output was preserved; completed actions were not repeated.")) {
    return locale === "zh-CN" ? UNFINISHED_PROVIDER_RESPONSE_ZH : message;
  }

  const transport = "The selected provider/model is not certified for reliable Mirel AI Agent workspace tool transport";
  if (message === transport || message.startsWith(`${transport}:`) ||
      /^The selected model `[^`]*` is not certified for reliable Mirel AI Agent workspace tool transport\.$/.test(message)) {
    return pick(TOOL_TRANSPORT_TEXT, locale);
  }

  if (message.startsWith("unifiedFlash.error.") && hasTranslation("zh-CN", message)) return t(message);

  const pluginKey = pluginRuntimeKey(message);
  if (pluginKey) return t(pluginKey);

  if (message.startsWith("Provider returned HTTP 413") && /\bmanaged_ai_request_too_large\b/.test(message)) {
    return `${t("errors.managedAiRequestBodyTooLarge")}\n${message}`;
  }
  if (locale === "zh-CN" && message.startsWith("Provider returned HTTP 429")) {
    const lower = message.toLowerCase();
    if (lower.includes("rpm exhausted") || (lower.includes("rpm") && lower.includes("exhausted"))) return RPM_EXHAUSTED_ZH;
  }

  const row = rowsByKey.get(message) ?? rowsByText.get(message);
  if (row) return rowText(row, locale);

  const nested = (inner: string) => (depth < MAX_NESTING ? localizeTrimmed(inner, locale, depth + 1) : inner);
  if (locale === "zh-CN") {
    const runtime = rewriteAgentRuntimeMessage(message, nested);
    if (runtime !== null) return runtime;
    for (const [prefix, template] of ERROR_PREFIX_ROWS) {
      if (!message.startsWith(prefix)) continue;
      const detail = nested(message.slice(prefix.length).trim());
      return template.replace("{detail}", detail);
    }
  }
  return message;
}

function localizeTrimmed(text: string, locale: Locale, depth = 0): string {
  const start = text.search(/\S/);
  if (start < 0) return text;
  const end = text.length - (text.length - text.trimEnd().length);
  return text.slice(0, start) + localizeMessage(text.slice(start, end), locale, depth) + text.slice(end);
}

export function localizeError(text: string, locale: Locale): string {
  const hint = /\n(Debug log: |调试日志：)/.exec(text);
  if (!hint) return localizeTrimmed(text, locale);
  const message = text.slice(0, hint.index);
  const rest = text.slice(hint.index + hint[0].length);
  return `${localizeTrimmed(message, locale)}\n${DEBUG_LOG_LABELS[locale]}${rest}`;
}
