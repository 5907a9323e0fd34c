import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { TRANSLATION_TABLES } from "../i18n/translate";
import { installLocalStorage, type MemoryStorage } from "../testing/memoryStorage";
import { FONT_PREFERENCES_KEY, FONT_SIZES_KEY, readFontSizes, readKeymapPreset, readSyntaxColors, readThemeSetting, SYNTAX_COLORS_KEY, KEYMAP_KEY } from "./ideSettings";
import { FONT_CACHE_NAME, FONT_CHOICES, fontStack, fontUrl, loadDownloadableFont, normalizeFontPreferences, readVerifiedFont, type FontAsset, type FontLoadEnvironment } from "./fonts";
import { KEYMAP_PRESETS } from "./ideSettings";
import { normalizeShortcutKey, shortcutConflicts, shortcutsOf } from "./keymap";

let storage: MemoryStorage;
beforeEach(() => {
  storage = installLocalStorage();
});

describe("stored IDE preferences", () => {
  it("reads unknown values as defaults and rewrites older names", () => {
    for (const [stored, expected, kept] of [
      ["sunny", "classic", "classic"], ["vivid", "fresh", "fresh"], ["dark", "dark", "dark"], ["neon", "classic", "classic"],
    ] as const) {
      storage.setItem("mirel_ai.theme", stored);
      expect(readThemeSetting()).toBe(expected);
      expect(storage.getItem("mirel_ai.theme")).toBe(kept);
    }
    for (const [stored, expected] of [["notepad", "notepadpp"], ["vs-code", "vscode"], ["emacs", "default"]] as const) {
      storage.setItem(KEYMAP_KEY, stored);
      expect(readKeymapPreset()).toBe(expected);
    }
    storage.failing = true;
    expect(readThemeSetting()).toBe("classic");
  });

  it("takes custom colours only when all six are well formed", () => {
    storage.setItem(SYNTAX_COLORS_KEY, JSON.stringify({ keyword: "#000000", string: "#111111", comment: "#222222", number: "#333333", type: "#444444", function: "#555555" }));
    expect(readSyntaxColors().keyword).toBe("#000000");
    storage.setItem(SYNTAX_COLORS_KEY, JSON.stringify({ keyword: "#000000", string: "red" }));
    expect(readSyntaxColors().keyword).toBe("#7c3aed");
  });

  it("keeps code fonts monospaced and font sizes within 10..28", () => {
    storage.setItem(FONT_PREFERENCES_KEY, JSON.stringify({ ui: "segoe-ui", editor: "segoe-ui", terminal: "maple-mono-cn" }));
    expect(normalizeFontPreferences(JSON.parse(storage.getItem(FONT_PREFERENCES_KEY)!))).toEqual({ ui: "segoe-ui", editor: "consolas", terminal: "maple-mono-cn" });
    storage.setItem(FONT_SIZES_KEY, JSON.stringify({ editor: 40, terminal: 9.6 }));
    expect(readFontSizes()).toEqual({ editor: 28, terminal: 10 });
    storage.setItem(FONT_SIZES_KEY, "{broken");
    expect(readFontSizes()).toEqual({ editor: 13, terminal: 13 });
  });

  it("builds font stacks without duplicates, the downloaded face only once loaded", () => {
    expect(fontStack("editor", "consolas", true)).toBe('"Consolas", "Cascadia Mono", "Courier New", "Microsoft YaHei UI", monospace');
    expect(fontStack("ui", "cascadia-mono", false)).toBe('"Cascadia Mono", "Microsoft YaHei UI", "Segoe UI", "Microsoft YaHei", sans-serif');
    expect(fontStack("terminal", "cascadia-mono", true)).toBe('"Mirel AI cascadia-mono", "Cascadia Mono", "Consolas", "Courier New", "Microsoft YaHei UI", monospace');
  });
});

describe("keymap", () => {
  it("normalises keys and finds conflicts", () => {
    expect(normalizeShortcutKey(" control + shift + k ")).toBe("Ctrl+Shift+K");
    expect(normalizeShortcutKey("option+up")).toBe("Alt+Up");
    expect(normalizeShortcutKey("cmd+f5")).toBe("Meta+F5");
    for (const preset of KEYMAP_PRESETS) expect(shortcutConflicts(shortcutsOf(preset))).toEqual([]);
    const clash = shortcutConflicts([...shortcutsOf("default"), { id: "other", action: "indent", keys: ["ctrl+s", "f3"], category: "editing" }]);
    expect(clash).toEqual([{ key: "Ctrl+S", ids: ["save", "other"] }, { key: "F3", ids: ["findNext", "other"] }]);
  });
});

const FONT_BYTES = new Uint8Array(4096).map((_, index) => (index * 7) % 251);
const ASSET: FontAsset = { id: "cascadia-mono", file: "test.woff2", size: FONT_BYTES.length, sha256: "" };
beforeAll(async () => {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", FONT_BYTES));
  ASSET.sha256 = [...digest].map((byte) => byte.toString(16).padStart(2, "0")).join("");
});
const stream = (bytes: Uint8Array) => new Response(bytes as unknown as BodyInit).body;

// A browser cache of one name that keeps responses in memory.
function memoryCaches() {
  const entries = new Map<string, Uint8Array>();
  const cache = {
    match: async (url: string) => (entries.has(url) ? new Response(entries.get(url)! as unknown as BodyInit) : undefined),
    put: async (url: string, response: Response) => void entries.set(url, new Uint8Array(await response.arrayBuffer())),
    delete: async (url: string) => entries.delete(url),
  };
  const caches = { open: async (name: string) => (expect(name).toBe(FONT_CACHE_NAME), cache) } as unknown as CacheStorage;
  return { caches, entries };
}

function environment(body: Uint8Array, caches: CacheStorage | null) {
  const requests: string[] = [];
  const faces: string[] = [];
  const env: FontLoadEnvironment = {
    siteOrigin: "http://127.0.0.1:9/",
    fetch: (async (url: string) => (requests.push(url), new Response(body as unknown as BodyInit))) as unknown as typeof fetch,
    caches,
    hasLocalFamily: async () => false,
    addFace: async (name) => void faces.push(name),
  };
  return { env, requests, faces };
}

describe("downloadable fonts", () => {
  it("verifies size and digest", async () => {
    await expect(readVerifiedFont(stream(FONT_BYTES), ASSET)).resolves.toBeInstanceOf(ArrayBuffer);
    for (const [body, message] of [
      [FONT_BYTES.slice(1), "Font size mismatch"],
      [new Uint8Array([...FONT_BYTES, 0]), "Font size mismatch"],
      [FONT_BYTES.map((byte, index) => (index === 9 ? byte ^ 1 : byte)), "Font integrity check failed"],
    ] as const) {
      await expect(readVerifiedFont(stream(body), ASSET)).rejects.toThrow(message);
    }
  });

  it("downloads, caches, loads from the cache and replaces a short cached copy", async () => {
    const { caches, entries } = memoryCaches();
    const first = environment(FONT_BYTES, caches);
    expect(await loadDownloadableFont(ASSET, first.env)).toBe("downloaded");
    expect(first.requests).toEqual(["http://127.0.0.1:9/updates/fonts/v1/test.woff2"]);
    expect(first.faces).toEqual(["Mirel AI cascadia-mono"]);
    const url = fontUrl(first.env.siteOrigin, ASSET);
    expect(entries.get(url)?.length).toBe(FONT_BYTES.length);

    const second = environment(FONT_BYTES, caches);
    expect(await loadDownloadableFont(ASSET, second.env)).toBe("cached");
    expect(second.requests).toEqual([]);

    entries.set(url, FONT_BYTES.slice(1));
    const third = environment(FONT_BYTES, caches);
    expect(await loadDownloadableFont(ASSET, third.env)).toBe("downloaded");
    expect(third.requests).toHaveLength(1);
    expect(entries.get(url)?.length).toBe(FONT_BYTES.length);
  });

  it("caches nothing when the download fails verification, and loads without a cache", async () => {
    const { caches, entries } = memoryCaches();
    await expect(loadDownloadableFont(ASSET, environment(FONT_BYTES.slice(1), caches).env)).rejects.toThrow("Font size mismatch");
    expect(entries.size).toBe(0);
    expect(await loadDownloadableFont(ASSET, environment(FONT_BYTES, null).env)).toBe("temporary");
    const local = environment(FONT_BYTES, caches);
    local.env.hasLocalFamily = async () => true;
    expect(await loadDownloadableFont(ASSET, local.env)).toBe("local");
    expect(local.requests).toEqual([]);
  });
});

describe("settings texts", () => {
  it("holds every key the settings build from names", () => {
    const keys = [
      ...["ide", "ai", "network"].map((id) => `settings.section.${id}`),
      ...["classic", "warm", "dark", "fresh", "deep"].map((id) => `settings.theme.${id}`),
      ...["system", "full", "reduced", "fullDescription", "reducedDescription"].map((id) => `settings.motion.${id}`),
      ...["ui", "editor", "terminal", "local", "cached", "downloaded", "temporary", "collapse", "expand"].map((id) => `settings.fonts.${id}`),
      ...["checking", "ready", "unavailable", "on", "off"].map((id) => `settings.codeCompletion.${id}`),
      ...["default", "light", "dark", "vivid", "custom", "color.keyword", "color.string", "color.comment", "color.number", "color.type", "color.function"].map((id) => `settings.syntaxTheme.${id}`),
      ...["off", "on"].map((id) => `settings.editorLineWrapping.${id}`),
      ...["prompt", "auto", "ignore"].flatMap((id) => [`settings.externalFilePolicy.${id}`, `settings.externalFilePolicy.${id}.tooltip`]),
      ...["default", "keil", "vscode", "notepadpp"].map((id) => `settings.keymap.${id}`),
      ...["common", "editing", "navigation", "reze"].map((id) => `settings.shortcuts.category.${id}`),
      ...KEYMAP_PRESETS.flatMap((preset) => shortcutsOf(preset).map((entry) => `settings.shortcuts.action.${entry.action}`)),
      ...["cut", "copy", "paste", "selectAll"].map((id) => `menu.edit.${id}`),
    ];
    for (const table of Object.values(TRANSLATION_TABLES)) expect(keys.filter((key) => !(key in table))).toEqual([]);
    expect(FONT_CHOICES).toHaveLength(12);
  });
});
