// Font choices, the font stacks built from them, and the loading of downloadable fonts: installed
// family first, then the verified browser cache, then a verified download.
import fontAssets from "./fontAssets.json";

export type FontScope = "ui" | "editor" | "terminal";
export const FONT_SCOPES: readonly FontScope[] = ["ui", "editor", "terminal"];
export interface FontChoice { id: string; family: string; mono: boolean }

export const FONT_CHOICES: readonly FontChoice[] = [
  { id: "consolas", family: "Consolas", mono: true },
  { id: "courier-new", family: "Courier New", mono: true },
  { id: "cascadia-mono", family: "Cascadia Mono", mono: true },
  { id: "segoe-ui", family: "Segoe UI", mono: false },
  { id: "microsoft-yahei-ui", family: "Microsoft YaHei UI", mono: false },
  { id: "sarasa-mono-sc", family: "Sarasa Mono SC", mono: true },
  { id: "sarasa-fixed-sc", family: "Sarasa Fixed SC", mono: true },
  { id: "sarasa-ui-sc", family: "Sarasa UI SC", mono: false },
  { id: "maple-mono-cn", family: "Maple Mono CN", mono: true },
  { id: "source-han-sans-sc", family: "Source Han Sans SC", mono: false },
  { id: "lxgw-wenkai", family: "LXGW WenKai", mono: false },
  { id: "lxgw-wenkai-mono", family: "LXGW WenKai Mono", mono: true },
];
export const DEFAULT_FONT_ID = "consolas";

export interface FontAsset { id: string; file: string; size: number; sha256: string }
export const FONT_ASSETS: readonly FontAsset[] = fontAssets.fonts;
export const FONT_ASSET_PATH: string = fontAssets.path;
export const FONT_LICENSE_PATH: string = fontAssets.licensePath;
export const fontAsset = (id: string): FontAsset | undefined => FONT_ASSETS.find((asset) => asset.id === id);

export type FontPreferences = Record<FontScope, string>;
export const DEFAULT_FONT_PREFERENCES: FontPreferences = { ui: DEFAULT_FONT_ID, editor: DEFAULT_FONT_ID, terminal: DEFAULT_FONT_ID };

export const choicesFor = (scope: FontScope): FontChoice[] => FONT_CHOICES.filter((choice) => scope === "ui" || choice.mono);

// Code and terminal take only monospaced choices; anything else falls back to the default.
export function normalizeFontPreferences(value: unknown): FontPreferences {
  const record = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  const pick = (scope: FontScope) => {
    const id = record[scope];
    return typeof id === "string" && choicesFor(scope).some((choice) => choice.id === id) ? id : DEFAULT_FONT_ID;
  };
  return { ui: pick("ui"), editor: pick("editor"), terminal: pick("terminal") };
}

const UI_FALLBACKS = ["Microsoft YaHei UI", "Segoe UI", "Microsoft YaHei"];
const CODE_FALLBACKS = ["Consolas", "Cascadia Mono", "Courier New", "Microsoft YaHei UI"];
export const downloadedFaceName = (id: string) => `Mirel AI ${id}`;

// `loaded` says whether the downloaded face may lead the stack (it is left out until it has loaded).
export function fontStack(scope: FontScope, id: string, loaded: boolean): string {
  const choice = FONT_CHOICES.find((entry) => entry.id === id) ?? FONT_CHOICES[0]!;
  const families = [
    ...(fontAsset(choice.id) && loaded ? [downloadedFaceName(choice.id)] : []),
    choice.family,
    ...(scope === "ui" ? UI_FALLBACKS : CODE_FALLBACKS),
  ];
  const unique = [...new Set(families)].map((family) => `"${family}"`);
  return [...unique, scope === "ui" ? "sans-serif" : "monospace"].join(", ");
}

export class FontVerificationError extends Error {}

function hex(buffer: ArrayBuffer): string {
  return [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, "0")).join("");
}

// Reads a body into a buffer of exactly the expected size and checks its digest. A body that runs
// past the size is stopped at the first extra byte.
export async function readVerifiedFont(body: ReadableStream<Uint8Array> | null, asset: FontAsset): Promise<ArrayBuffer> {
  if (!body) throw new FontVerificationError("Font size mismatch");
  const buffer = new Uint8Array(asset.size);
  let filled = 0;
  const reader = body.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (filled + value.byteLength > asset.size) throw new FontVerificationError("Font size mismatch");
      buffer.set(value, filled);
      filled += value.byteLength;
    }
  } finally {
    reader.releaseLock();
  }
  if (filled !== asset.size) throw new FontVerificationError("Font size mismatch");
  const digest = hex(await crypto.subtle.digest("SHA-256", buffer));
  if (digest !== asset.sha256.toLowerCase()) throw new FontVerificationError("Font integrity check failed");
  return buffer.buffer;
}

export type FontSource = "local" | "cached" | "downloaded" | "temporary";
export const FONT_CACHE_NAME = "mirel_ai.fonts.v1";

export interface FontLoadEnvironment {
  siteOrigin: string;
  fetch: typeof fetch;
  caches: CacheStorage | null;
  // Whether an installed family of this name exists.
  hasLocalFamily: (family: string) => Promise<boolean>;
  // Adds the verified bytes as the downloaded face.
  addFace: (name: string, bytes: ArrayBuffer) => Promise<void>;
  timeoutMs?: number;
}

export const fontUrl = (origin: string, asset: FontAsset) => `${origin.replace(/\/+$/, "")}${FONT_ASSET_PATH}${asset.file}`;
export const fontLicenseUrl = (origin: string, id: string) => `${origin.replace(/\/+$/, "")}${FONT_LICENSE_PATH}${id}.txt`;

export const fontContentType = (file: string) => (file.toLowerCase().endsWith(".woff2") ? "font/woff2" : file.toLowerCase().endsWith(".otf") ? "font/otf" : "font/ttf");

export async function loadDownloadableFont(asset: FontAsset, env: FontLoadEnvironment): Promise<FontSource> {
  const family = FONT_CHOICES.find((choice) => choice.id === asset.id)?.family ?? asset.id;
  if (await env.hasLocalFamily(family).catch(() => false)) return "local";
  const url = fontUrl(env.siteOrigin, asset);
  const cache = env.caches ? await env.caches.open(FONT_CACHE_NAME).catch(() => null) : null;
  const cached = cache ? await cache.match(url).catch(() => undefined) : undefined;
  if (cached && cache) {
    try {
      await env.addFace(downloadedFaceName(asset.id), await readVerifiedFont(cached.body, asset));
      return "cached";
    } catch {
      await cache.delete(url).catch(() => false);
    }
  }
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), env.timeoutMs ?? 90_000);
  let bytes: ArrayBuffer;
  try {
    const response = await env.fetch(url, { credentials: "omit", signal: controller.signal });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    bytes = await readVerifiedFont(response.body, asset);
  } finally {
    clearTimeout(timer);
  }
  await env.addFace(downloadedFaceName(asset.id), bytes);
  if (!cache) return "temporary";
  try {
    await cache.put(url, new Response(bytes.slice(0), { headers: { "Content-Type": fontContentType(asset.file) } }));
    return "downloaded";
  } catch {
    return "temporary";
  }
}
