import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { readJson, writeJson } from "../storage/localStore";
import { loadNetworkProfile, networkProfile } from "./networkProfile";
import { clampFontSize, FONT_PREFERENCES_KEY, FONT_SIZES_KEY, readFontSizes, type FontSizes } from "./ideSettings";
import {
  DEFAULT_FONT_PREFERENCES,
  FONT_SCOPES,
  fontAsset,
  fontStack,
  loadDownloadableFont,
  normalizeFontPreferences,
  type FontLoadEnvironment,
  type FontPreferences,
  type FontScope,
  type FontSource,
} from "./fonts";

export type FontLoadState = { status: "loading" } | { status: "ready"; source: FontSource } | { status: "error" };

export interface FontPreferencesValue {
  preferences: FontPreferences;
  sizes: FontSizes;
  loads: Record<string, FontLoadState>;
  setFont: (scope: FontScope, id: string) => void;
  setSize: (scope: "editor" | "terminal", size: unknown) => void;
  retry: (id: string) => void;
  reset: () => void;
}

const FontContext = createContext<FontPreferencesValue | null>(null);

async function hasLocalFamily(family: string): Promise<boolean> {
  try {
    return document.fonts.check(`12px "${family}"`) && (await document.fonts.load(`12px "${family}"`)).length > 0;
  } catch {
    return false;
  }
}

async function addFace(name: string, bytes: ArrayBuffer): Promise<void> {
  const face = new FontFace(name, bytes);
  await face.load();
  document.fonts.add(face);
}

function browserEnvironment(): FontLoadEnvironment {
  let caches: CacheStorage | null = null;
  try {
    caches = typeof window.caches === "undefined" ? null : window.caches;
  } catch {
    caches = null;
  }
  return { siteOrigin: networkProfile().websiteBaseUrl, fetch: window.fetch.bind(window), caches, hasLocalFamily, addFace };
}

export function applyFontVariables(preferences: FontPreferences, sizes: FontSizes, loaded: (id: string) => boolean): void {
  const root = document.documentElement;
  for (const scope of FONT_SCOPES) root.style.setProperty(`--${scope}-font`, fontStack(scope, preferences[scope], loaded(preferences[scope])));
  root.style.setProperty("--editor-font-size", `${sizes.editor}px`);
  root.style.setProperty("--terminal-font-size", `${sizes.terminal}px`);
}

// Fonts of the interface, the code editor and the terminal. A chosen downloadable font is applied
// only once it has loaded; until then, and after a failure, the default stack holds.
export function FontPreferencesProvider({ children, environment }: { children: ReactNode; environment?: () => FontLoadEnvironment }) {
  const [preferences, setPreferences] = useState<FontPreferences>(() => normalizeFontPreferences(readJson(FONT_PREFERENCES_KEY)));
  const [sizes, setSizes] = useState<FontSizes>(readFontSizes);
  const [loads, setLoads] = useState<Record<string, FontLoadState>>({});
  const inFlight = useRef(new Set<string>());

  const load = useCallback(
    (id: string) => {
      const asset = fontAsset(id);
      if (!asset || inFlight.current.has(id)) return;
      inFlight.current.add(id);
      setLoads((current) => ({ ...current, [id]: { status: "loading" } }));
      loadNetworkProfile()
        .then(() => loadDownloadableFont(asset, (environment ?? browserEnvironment)()))
        .then((source) => setLoads((current) => ({ ...current, [id]: { status: "ready", source } })))
        .catch((error: unknown) => {
          console.warn(`[WARN] - Font ${id} could not be loaded: ${error instanceof Error ? error.message : String(error)}`);
          setLoads((current) => ({ ...current, [id]: { status: "error" } }));
        })
        .finally(() => inFlight.current.delete(id));
    },
    [environment],
  );

  useEffect(() => {
    for (const id of new Set(Object.values(preferences))) if (fontAsset(id) && !loads[id]) load(id);
  }, [preferences, loads, load]);

  useEffect(() => {
    applyFontVariables(preferences, sizes, (id) => loads[id]?.status === "ready");
    window.dispatchEvent(new Event("mirel-ai-font-change"));
  }, [preferences, sizes, loads]);

  // Another window of the program changed the fonts.
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === FONT_PREFERENCES_KEY) setPreferences(normalizeFontPreferences(readJson(FONT_PREFERENCES_KEY)));
      if (event.key === FONT_SIZES_KEY) setSizes(readFontSizes());
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);

  const value = useMemo<FontPreferencesValue>(
    () => ({
      preferences,
      sizes,
      loads,
      setFont: (scope, id) => {
        const next = normalizeFontPreferences({ ...preferences, [scope]: id });
        writeJson(FONT_PREFERENCES_KEY, next);
        setPreferences(next);
      },
      setSize: (scope, size) => {
        const next = { ...sizes, [scope]: clampFontSize(size) };
        writeJson(FONT_SIZES_KEY, next);
        setSizes(next);
      },
      retry: (id) => {
        setLoads((current) => {
          const { [id]: _dropped, ...rest } = current;
          return rest;
        });
      },
      reset: () => {
        writeJson(FONT_PREFERENCES_KEY, DEFAULT_FONT_PREFERENCES);
        writeJson(FONT_SIZES_KEY, { editor: 13, terminal: 13 });
        setPreferences({ ...DEFAULT_FONT_PREFERENCES });
        setSizes({ editor: 13, terminal: 13 });
      },
    }),
    [preferences, sizes, loads],
  );
  return <FontContext.Provider value={value}>{children}</FontContext.Provider>;
}

export function useFontPreferences(): FontPreferencesValue {
  const value = useContext(FontContext);
  if (!value) throw new Error("useFontPreferences must be used inside FontPreferencesProvider");
  return value;
}
