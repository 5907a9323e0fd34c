import { afterEach, describe, expect, it, vi } from "vitest";
import { installLocalStorage } from "../testing/memoryStorage";
import { ERROR_PREFIX_ROWS, ERROR_TEXT_ROWS } from "./errorTables";
import { formatI18nMessage, readStoredLocale } from "./I18nProvider";
import { ENGLISH_ONLY_KEYS, translationKeyCatalogue } from "./keyCatalogue";
import { localizeError } from "./localizeError";
import { errorI18nMessage, i18nMessage } from "./messages";
import { TRANSLATION_TABLES, translate } from "./translate";

const catalogue = translationKeyCatalogue();
const firstSegments = new Set([...catalogue].map((key) => key.split(".")[0]));

// The UI's own code: no tests, no tables.
const sources = import.meta.glob(["../**/*.ts", "../**/*.tsx", "!../**/*.test.ts", "!../**/*.test.tsx", "!../i18n/locales/**", "!../testing/**", "!../i18n/keyCatalogue.ts", "!../i18n/errorTables.ts"], {
  query: "?raw",
  import: "default",
  eager: true,
}) as Record<string, string>;

// Every string literal in the UI's code that has the shape of a translation key of a known area.
function keysUsedInCode(): Map<string, string> {
  const used = new Map<string, string>();
  for (const [file, text] of Object.entries(sources)) {
    for (const match of text.matchAll(/["'`]([a-zA-Z][\w-]*(?:\.[\w-]+)+)["'`]/g)) {
      const key = match[1]!;
      if (firstSegments.has(key.split(".")[0]!) && !/\.(?:tsx?|css|svg|json|md)$/.test(key)) used.set(key, file);
    }
  }
  return used;
}

describe("translation keys", () => {
  it("code uses only keys that both tables hold", () => {
    const used = keysUsedInCode();
    expect(Object.keys(sources)).toContain("../shell/AppShell.tsx");
    expect(used.size).toBeGreaterThan(100);
    // Keys the code builds from a name.
    for (const menu of ["file", "edit", "terminal", "help"]) used.set(`menu.${menu}`, "shell/AppShell.tsx");
    for (const direction of ["n", "ne", "e", "se", "s", "sw", "w", "nw"]) used.set(`dialog.resize.${direction}`, "ui/ResizableDialog.tsx");
    const missing = [...used].filter(([key]) => !(key in TRANSLATION_TABLES["zh-CN"]) || !(key in TRANSLATION_TABLES["en-US"]));
    expect(missing).toEqual([]);
  });

  it("tables hold only catalogue keys and the same keys", () => {
    for (const table of Object.values(TRANSLATION_TABLES)) {
      expect(Object.keys(table).filter((key) => !catalogue.has(key))).toEqual([]);
    }
    const zh = new Set(Object.keys(TRANSLATION_TABLES["zh-CN"]));
    const en = new Set(Object.keys(TRANSLATION_TABLES["en-US"]));
    expect([...en].filter((key) => !zh.has(key) && !ENGLISH_ONLY_KEYS.has(key))).toEqual([]);
    expect([...zh].filter((key) => !en.has(key))).toEqual([]);
    expect(catalogue.size).toBe(3185);
  });
});

describe("lookup", () => {
  afterEach(() => vi.restoreAllMocks());

  it("fills placeholders and falls back to the key", () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(translate("en-US", "status.loadedEntries")).toBe("Loaded  entries");
    expect(translate("en-US", "status.loadedEntries", { count: 3 })).toBe("Loaded 3 entries");
    expect(translate("zh-CN", "status.ready")).toBe("就绪");
    expect(translate("en-US", "no.such.key")).toBe("no.such.key");
    expect(logged).toHaveBeenCalledWith("[ERROR] - Missing translation: no.such.key");
  });

  it("reads the stored locale, Chinese unless English is stored", () => {
    const storage = installLocalStorage();
    expect(readStoredLocale()).toBe("zh-CN");
    for (const [stored, expected] of [["en-US", "en-US"], ["fr-FR", "zh-CN"], ["zh-CN", "zh-CN"], ["\"en-US\"", "zh-CN"]]) {
      storage.setItem("mirel_ai.locale", stored!);
      expect(readStoredLocale()).toBe(expected);
    }
    storage.failing = true;
    expect(readStoredLocale()).toBe("zh-CN");
  });

  it("renders deferred messages in the locale current when shown", () => {
    const status = i18nMessage("status.restoredWorkspaceMemory", { count: 0 });
    expect(formatI18nMessage(status, "en-US")).toBe("Restored previous session: 0 tabs");
    expect(formatI18nMessage(status, "zh-CN")).toBe("已恢复上次会话：0 个标签页");
    const error = errorI18nMessage(new Error("Path is not a file"));
    expect(formatI18nMessage(error, "en-US")).toBe("Path is not a file");
    expect(formatI18nMessage(error, "zh-CN")).toBe("路径不是文件");
    expect(formatI18nMessage({ text: "as is" }, "zh-CN")).toBe("as is");
  });
});

describe("error localisation", () => {
  const cases: Array<[string, string, string]> = [
    // [back-end text, Chinese, English]
    ["Unable to list directory: No such file or directory (os error 2)",
      "无法列出目录：No such file or directory (os error 2)", "Unable to list directory: No such file or directory (os error 2)"],
    ["Unable to list directory: Path is not a file", "无法列出目录：路径不是文件", "Unable to list directory: Path is not a file"],
    ["managed_ai_quota_exhausted", "您的 Mirel AI 账户托管模型余额已用完。", "Your Mirel AI account-managed model balance is exhausted."],
    ["路径不是文件", "路径不是文件", "Path is not a file"],
    ["  Path is not a file\n", "  路径不是文件\n", "  Path is not a file\n"],
    ["Generation cancelled (reason=workspace_switch).", "切换工作区后已停止生成。", "Generation stopped after switching workspaces."],
    ["Generation cancelled (reason=mystery).", "生成已停止；未记录原因。", "Generation stopped; the reason was not recorded."],
    ["Agent history view: source_missing: gone", "会话历史来源已不存在。", "The session history source no longer exists."],
    ["Agent history view: other_code", "Agent history view: other_code", "Agent history view: other_code"],
    ["Plugin runtime start failed: Error: Maximum call stack size exceeded", "插件超出了调用栈深度限制。", "The plugin exceeded its call stack limit."],
    ["runtime-load-failed", "插件运行时加载失败。", "The plugin runtime failed to load."],
    ["AI generation worker failed: Path is not a file", "AI 生成任务失败：路径不是文件", "AI generation worker failed: Path is not a file"],
    ["Something nobody knows", "Something nobody knows", "Something nobody knows"],
  ];
  it.each(cases)("%s", (text, zh, en) => {
    expect(localizeError(text, "zh-CN")).toBe(zh);
    expect(localizeError(text, "en-US")).toBe(en);
  });

  it("keeps a debug-log hint, relabelled in the current locale", () => {
    const text = "Path is not a file\nDebug log: /home/u/.mirel_ai/logs/x.log";
    expect(localizeError(text, "zh-CN")).toBe("路径不是文件\n调试日志：/home/u/.mirel_ai/logs/x.log");
    expect(localizeError("路径不是文件\n调试日志：a.log", "en-US")).toBe("Path is not a file\nDebug log: a.log");
  });

  it("has complete tables", () => {
    expect(ERROR_TEXT_ROWS).toHaveLength(134);
    expect(ERROR_PREFIX_ROWS).toHaveLength(158);
    for (const [, template] of ERROR_PREFIX_ROWS) expect(template).toContain("{detail}");
  });
});
