// The IDE preferences of the settings panel: each one is read from local storage with its default
// for unknown values, rewritten when an older spelling is stored, and applied to the document.
import { readStorage, readJson, writeJson, writeStorage, THEME_KEY, type Theme } from "../storage/localStore";

export const FONT_PREFERENCES_KEY = "mirel_ai.fontPreferences";
export const FONT_SIZES_KEY = "mirel_ai.fontSizes";
export const SYNTAX_THEME_KEY = "mirel_ai.syntaxTheme";
export const SYNTAX_COLORS_KEY = "mirel_ai.syntaxThemeColors";
export const LINE_WRAPPING_KEY = "mirel_ai.editorLineWrapping";
export const CODE_COMPLETION_KEY = "mirel_ai.codeCompletionEnabled";
export const EXTERNAL_FILE_POLICY_KEY = "mirel_ai.externalFileChangePolicy";
export const KEYMAP_KEY = "mirel_ai.keymapPreset";
const AUTO_AI_CONTEXT_KEYS = ["mirel_ai.autoAiContext", "mirel_ai.showAiContextSummary"];

export const THEMES: readonly Theme[] = ["classic", "warm", "dark", "fresh", "deep"];

function oneOf<T extends string>(raw: string | null, values: readonly T[], fallback: T): T {
  return values.includes(raw as T) ? (raw as T) : fallback;
}

// Reading the theme also stores back a renamed value, so the old name disappears.
export function readThemeSetting(): Theme {
  const raw = readStorage(THEME_KEY);
  const renamed = raw === "vivid" ? "fresh" : raw === "sunny" ? "classic" : raw;
  const theme = oneOf(renamed, THEMES, "classic");
  if (raw !== null && raw !== theme) writeStorage(THEME_KEY, theme);
  return theme;
}

export type SyntaxTheme = "default" | "light" | "dark" | "vivid" | "custom";
export const SYNTAX_THEMES: readonly SyntaxTheme[] = ["default", "light", "dark", "vivid", "custom"];
export const readSyntaxTheme = (): SyntaxTheme => oneOf(readStorage(SYNTAX_THEME_KEY), SYNTAX_THEMES, "default");

export const SYNTAX_COLOR_NAMES = ["keyword", "string", "comment", "number", "type", "function"] as const;
export type SyntaxColorName = (typeof SYNTAX_COLOR_NAMES)[number];
export type SyntaxColors = Record<SyntaxColorName, string>;
export const DEFAULT_SYNTAX_COLORS: SyntaxColors = {
  keyword: "#7c3aed", string: "#0f766e", comment: "#94a3b8", number: "#b45309", type: "#1d4ed8", function: "#0e7490",
};

// Stored colours count only when all six are present and well formed.
export function readSyntaxColors(): SyntaxColors {
  const stored = readJson(SYNTAX_COLORS_KEY);
  if (typeof stored !== "object" || stored === null) return { ...DEFAULT_SYNTAX_COLORS };
  const record = stored as Record<string, unknown>;
  const valid = SYNTAX_COLOR_NAMES.every((name) => typeof record[name] === "string" && /^#[0-9a-fA-F]{6}$/.test(record[name] as string));
  return valid ? { ...DEFAULT_SYNTAX_COLORS, ...(Object.fromEntries(SYNTAX_COLOR_NAMES.map((name) => [name, record[name]])) as SyntaxColors) } : { ...DEFAULT_SYNTAX_COLORS };
}

export function applySyntaxTheme(theme: SyntaxTheme, colors: SyntaxColors): void {
  if (typeof document === "undefined") return;
  const root = document.documentElement;
  if (theme === "default") root.removeAttribute("data-syntax-theme");
  else root.setAttribute("data-syntax-theme", theme);
  for (const name of SYNTAX_COLOR_NAMES) root.style.setProperty(`--syntax-${name}`, colors[name]);
}

export function writeSyntaxColors(colors: SyntaxColors): void {
  writeJson(SYNTAX_COLORS_KEY, colors);
}

export const readFlag = (key: string): boolean => readStorage(key) === "true";
export const writeFlag = (key: string, value: boolean): void => writeStorage(key, value ? "true" : "false");

export type ExternalFilePolicy = "prompt" | "auto" | "ignore";
export const EXTERNAL_FILE_POLICIES: readonly ExternalFilePolicy[] = ["prompt", "auto", "ignore"];
export const readExternalFilePolicy = (): ExternalFilePolicy => oneOf(readStorage(EXTERNAL_FILE_POLICY_KEY), EXTERNAL_FILE_POLICIES, "prompt");

export type KeymapPreset = "default" | "reze" | "vscode" | "notepadpp";
export const KEYMAP_PRESETS: readonly KeymapPreset[] = ["default", "reze", "vscode", "notepadpp"];
export function readKeymapPreset(): KeymapPreset {
  const raw = readStorage(KEYMAP_KEY);
  const renamed = raw === "notepad" ? "notepadpp" : raw === "vs-code" ? "vscode" : raw;
  const preset = oneOf(renamed, KEYMAP_PRESETS, "default");
  if (raw !== null && raw !== preset) writeStorage(KEYMAP_KEY, preset);
  return preset;
}

// The automatic AI context option is retired: it always reads as off.
export function resetAutoAiContext(): void {
  for (const key of AUTO_AI_CONTEXT_KEYS) if (readStorage(key) !== null) writeStorage(key, "false");
}

export interface FontSizes { editor: number; terminal: number }
export const DEFAULT_FONT_SIZE = 13;
export const clampFontSize = (value: unknown): number => {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(number) ? Math.min(28, Math.max(10, Math.round(number))) : DEFAULT_FONT_SIZE;
};
export function readFontSizes(): FontSizes {
  const stored = readJson(FONT_SIZES_KEY);
  const record = typeof stored === "object" && stored !== null ? (stored as Record<string, unknown>) : {};
  return { editor: clampFontSize(record.editor), terminal: clampFontSize(record.terminal) };
}
