import type { TranslationParams } from "./translate";

// A message shown later, in whatever language is current when it is shown.
export type I18nMessage =
  | { type: "translation"; key: string; params?: TranslationParams }
  | { type: "error"; text: string }
  | { type?: undefined; text: string };

export function i18nMessage(key: string, params?: TranslationParams): I18nMessage {
  return params ? { type: "translation", key, params } : { type: "translation", key };
}

export function errorText(value: unknown): string {
  if (value instanceof Error) return value.message;
  return String(value);
}

export function errorI18nMessage(value: unknown): I18nMessage {
  return { type: "error", text: errorText(value) };
}

export function plainMessage(text: string): I18nMessage {
  return { text };
}
