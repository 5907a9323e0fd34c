import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { LOCALE_KEY, readStorage } from "../storage/localStore";
import { localizeError as localizeErrorText } from "./localizeError";
import { errorText, type I18nMessage } from "./messages";
import { DEFAULT_LOCALE, isLocale, translate, type Locale, type TranslationParams } from "./translate";

export interface I18nValue {
  locale: Locale;
  setLocale: (locale: Locale) => void;
  t: (key: string, params?: TranslationParams) => string;
  formatMessage: (message: I18nMessage) => string;
  localizeError: (error: unknown) => string;
}

const I18nContext = createContext<I18nValue | null>(null);

// A missing or unknown stored value, or unreadable storage, gives Chinese.
export function readStoredLocale(): Locale {
  const stored = readStorage(LOCALE_KEY);
  return isLocale(stored) ? stored : DEFAULT_LOCALE;
}

export function formatI18nMessage(message: I18nMessage, locale: Locale): string {
  if (message.type === "translation") return translate(locale, message.key, message.params);
  if (message.type === "error") return localizeErrorText(message.text, locale);
  return message.text;
}

export function I18nProvider({ children }: { children: ReactNode }) {
  const [locale, setLocaleState] = useState<Locale>(readStoredLocale);
  // A storage error here reaches the caller (the settings panel reports it).
  const setLocale = useCallback((next: Locale) => {
    window.localStorage.setItem(LOCALE_KEY, next);
    setLocaleState(next);
  }, []);
  const value = useMemo<I18nValue>(
    () => ({
      locale,
      setLocale,
      t: (key, params) => translate(locale, key, params),
      formatMessage: (message) => formatI18nMessage(message, locale),
      localizeError: (error) => localizeErrorText(errorText(error), locale),
    }),
    [locale, setLocale],
  );
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  const value = useContext(I18nContext);
  if (!value) throw new Error("useI18n must be used inside I18nProvider");
  return value;
}
