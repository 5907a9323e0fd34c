// The page's local storage: every key begins with "mirel_ai."; booleans are "true"/"false",
// everything else JSON. Reads tolerate missing or throwing storage and malformed values by giving
// nothing; writes ignore storage errors.

function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function readStorage(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // a full or unavailable storage keeps nothing
  }
}

export function removeStorage(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // nothing to undo
  }
}

export function readJson(key: string): unknown {
  const text = readStorage(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function writeJson(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeStorage(key, text);
}

export function readBoolean(key: string, fallback: boolean): boolean {
  const text = readStorage(key);
  return text === "true" ? true : text === "false" ? false : fallback;
}

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export const LOCALE_KEY = "mirel_ai.locale";
export const CONFIG_VERSION_KEY = "mirel_ai.configVersion";
export const AI_SETTINGS_KEY = "mirel_ai.aiSettings";
export const THEME_KEY = "mirel_ai.theme";
export const MOTION_KEY = "mirel_ai.motionPreference";
const CURRENT_CONFIG_VERSION = 1;

// Runs once at start-up of the main window: below version 1 the stored AI settings keep only the
// fields that survived the move of providers to the back end.
export function runConfigMigrations(): void {
  const raw = (readStorage(CONFIG_VERSION_KEY) ?? "").trim();
  const version = /^[+-]?\d+$/.test(raw) ? Number(raw) : 0;
  if (version >= CURRENT_CONFIG_VERSION) return;
  const settings = readStorage(AI_SETTINGS_KEY);
  if (settings !== null) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(settings);
    } catch {
      parsed = undefined;
    }
    if (parsed === undefined) {
      removeStorage(AI_SETTINGS_KEY);
    } else {
      const kept: Record<string, unknown> = {};
      if (isRecord(parsed)) {
        for (const field of ["mode", "baseUrl", "model", "reasoningEffort"]) {
          if (field in parsed) kept[field] = parsed[field];
        }
      }
      writeJson(AI_SETTINGS_KEY, kept);
    }
  }
  writeStorage(CONFIG_VERSION_KEY, String(CURRENT_CONFIG_VERSION));
}

export type Theme = "classic" | "warm" | "dark" | "fresh" | "deep";
const THEMES: readonly Theme[] = ["classic", "warm", "dark", "fresh", "deep"];

export function readStoredTheme(): Theme | null {
  const raw = readStorage(THEME_KEY);
  if (raw === "vivid") return "fresh";
  if (raw === "sunny") return "classic";
  return THEMES.includes(raw as Theme) ? (raw as Theme) : null;
}

export function applyTheme(theme: Theme): void {
  if (typeof document === "undefined") return;
  if (theme === "classic") document.documentElement.removeAttribute("data-theme");
  else document.documentElement.setAttribute("data-theme", theme);
}

export type MotionPreference = "system" | "full" | "reduced";

export function readMotionPreference(): MotionPreference {
  const raw = readStorage(MOTION_KEY);
  return raw === "system" || raw === "reduced" || raw === "full" ? raw : "full";
}

export function systemPrefersReducedMotion(): boolean {
  try {
    return typeof window !== "undefined" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch {
    return false;
  }
}

export function resolvedMotion(preference: MotionPreference, systemReduced: boolean): "full" | "reduced" {
  return preference === "reduced" || (preference === "system" && systemReduced) ? "reduced" : "full";
}

export function applyMotionPreference(preference: MotionPreference = readMotionPreference()): void {
  if (typeof document === "undefined") return;
  const root = document.documentElement;
  root.setAttribute("data-motion-preference", preference);
  root.setAttribute("data-motion", resolvedMotion(preference, systemPrefersReducedMotion()));
}
