import { enUS } from "./locales/en-US";
import { zhCN } from "./locales/zh-CN";

export type Locale = "zh-CN" | "en-US";
export const DEFAULT_LOCALE: Locale = "zh-CN";
export const LOCALES: readonly Locale[] = ["zh-CN", "en-US"];

export const TRANSLATION_TABLES: Record<Locale, Record<string, string>> = { "zh-CN": zhCN, "en-US": enUS };

export type TranslationParams = Record<string, string | number | boolean | null | undefined>;

export function isLocale(value: unknown): value is Locale {
  return value === "zh-CN" || value === "en-US";
}

export function hasTranslation(locale: Locale, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(TRANSLATION_TABLES[locale], key);
}

// The text of `key` in `locale`, else in Chinese, else the key itself (logged); `{name}`
// placeholders take the parameter of that name, or nothing when it is missing.
export function translate(locale: Locale, key: string, params?: TranslationParams): string {
  const own = TRANSLATION_TABLES[locale];
  const fallback = TRANSLATION_TABLES[DEFAULT_LOCALE];
  const text = hasTranslation(locale, key) ? own[key] : hasTranslation(DEFAULT_LOCALE, key) ? fallback[key] : undefined;
  if (typeof text !== "string") {
    console.error(`[ERROR] - Missing translation: ${key}`);
    return key;
  }
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (_, name: string) => {
    const value = params?.[name];
    return value === undefined || value === null ? "" : String(value);
  });
}
