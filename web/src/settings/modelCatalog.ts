// Public model metadata: the built-in snapshot (loaded on first need), the back end's cached or
// synchronised copy, ranked search and the matching of provider model ids.
import { invokeCommand } from "../bridge/invoke";
import { nativeBridge } from "../bridge/runtime";

export type CatalogEffort = "none" | "minimal" | "low" | "medium" | "high" | "xhigh" | "max" | "default";
export interface ModelCatalogEntry {
  providerId: string;
  providerName: string;
  id: string;
  name: string;
  family: string;
  context: number | null;
  output: number | null;
  reasoning: boolean;
  reasoningEfforts: CatalogEffort[];
  toolCall: boolean;
  attachment: boolean;
  inputModalities: string[];
}
export interface CatalogSnapshot { revision: string; generatedAt: string; entries: ModelCatalogEntry[] }
export interface CachedModelCatalog { checkedAtMs: number; snapshot: CatalogSnapshot }

const fixed = (id: string): ModelCatalogEntry => ({
  providerId: "openai-codex", providerName: "OpenAI Codex", id, name: id, family: "gpt-codex", context: 272_000, output: 128_000,
  reasoning: true, reasoningEfforts: ["low", "medium", "high", "xhigh"], toolCall: true, attachment: true, inputModalities: ["text", "image"],
});
const FIXED_ENTRIES: readonly ModelCatalogEntry[] = ["gpt-5.5", "gpt-5.6-luna", "gpt-5.6-sol", "gpt-5.6-terra"].map(fixed);

const PRIORITY: Record<string, number> = {
  "openai-codex": 50, openai: 30, anthropic: 28, google: 26, xai: 24, deepseek: 22, mistral: 20, cohere: 18, groq: 16, togetherai: 14, fireworks: 12, "fireworks-ai": 12,
};
export const modelCatalogFullId = (entry: ModelCatalogEntry) => `${entry.providerId}/${entry.id}`;
const priority = (entry: ModelCatalogEntry) => (PRIORITY[entry.providerId] ?? 0) + (modelCatalogFullId(entry) === "openai-codex/gpt-5.6-sol" ? 10 : 0);

// The fixed entries come first and win over snapshot entries with the same full id.
export function catalogEntries(snapshot: readonly ModelCatalogEntry[]): ModelCatalogEntry[] {
  const taken = new Set(FIXED_ENTRIES.map(modelCatalogFullId));
  return [...FIXED_ENTRIES, ...snapshot.filter((entry) => !taken.has(modelCatalogFullId(entry)))];
}

export const normalizeCatalogText = (text: string) =>
  text.trim().toLowerCase().replace(/[_:]/g, "-").replace(/[^\p{L}\p{N}./-]+/gu, " ").trim();

function fieldScore(field: string, token: string, weight: number): number {
  if (!field) return 0;
  if (field === token) return weight + 40;
  if (field.startsWith(token)) return weight + 25;
  if (field.includes(`/${token}`) || field.includes(` ${token}`) || field.includes(`-${token}`)) return weight + 15;
  if (field.includes(token)) return weight;
  let at = 0;
  for (const char of field) if (char === token[at]) at += 1;
  return at >= token.length ? Math.floor(weight / 3) : 0;
}

const compareTies = (a: ModelCatalogEntry, b: ModelCatalogEntry) => `${a.id} ${a.providerId}`.localeCompare(`${b.id} ${b.providerId}`);

// The normalised search fields of each entry, computed once per entry object.
const searchFields = new WeakMap<ModelCatalogEntry, [string, number][]>();
function fieldsOf(entry: ModelCatalogEntry): [string, number][] {
  let fields = searchFields.get(entry);
  if (!fields) {
    fields = [
      [normalizeCatalogText(entry.id), 120], [normalizeCatalogText(entry.name), 110], [normalizeCatalogText(entry.family), 90],
      [normalizeCatalogText(modelCatalogFullId(entry)), 80], [normalizeCatalogText(entry.providerName), 35], [normalizeCatalogText(entry.providerId), 30],
    ];
    searchFields.set(entry, fields);
  }
  return fields;
}

export function searchModelCatalog(catalog: readonly ModelCatalogEntry[], query: string, limit = 12): ModelCatalogEntry[] {
  const tokens = normalizeCatalogText(query).split(" ").filter(Boolean);
  if (!tokens.length) return [];
  const scored: { entry: ModelCatalogEntry; score: number }[] = [];
  for (const entry of catalog) {
    const fields = fieldsOf(entry);
    let score = priority(entry);
    let dropped = false;
    for (const token of tokens) {
      let best = 0;
      for (const [field, weight] of fields) best = Math.max(best, fieldScore(field, token, weight));
      if (best === 0) {
        dropped = true;
        break;
      }
      score += best;
    }
    if (!dropped) scored.push({ entry, score });
  }
  scored.sort((a, b) => b.score - a.score || compareTies(a.entry, b.entry));
  return scored.slice(0, limit).map((item) => item.entry);
}

export interface CatalogMatch { kind: "exact" | "fuzzy"; entry: ModelCatalogEntry; sourceEntry: ModelCatalogEntry }

const better = (a: ModelCatalogEntry, b: ModelCatalogEntry) =>
  priority(a) !== priority(b) ? priority(a) > priority(b) : modelCatalogFullId(a) < modelCatalogFullId(b);

export function findExactModelCatalogEntry(catalog: readonly ModelCatalogEntry[], id: string): ModelCatalogEntry | null {
  let found: ModelCatalogEntry | null = null;
  for (const entry of catalog) if (entry.id === id && (!found || better(entry, found))) found = entry;
  return found;
}

const words = (text: string) => text.toLowerCase().split(/[^\p{L}\p{N}.]+/u).filter(Boolean).join("-");

function pairScore(a: string, b: string): number {
  if (!a || !b) return 0;
  if (a === b) return 1000 + b.length;
  if (b.length >= 4 && b.includes("-") && a.startsWith(`${b}-`)) return 800 + 2 * b.length - Math.min(a.length - b.length, 100);
  if (a.length >= 4 && a.includes("-") && b.startsWith(`${a}-`)) return 700 + 2 * a.length - Math.min(b.length - a.length, 100);
  return 0;
}

const memos = new WeakMap<readonly ModelCatalogEntry[], Map<string, CatalogMatch | null>>();

export function matchProviderModelCatalogEntry(catalog: readonly ModelCatalogEntry[], id: string): CatalogMatch | null {
  let memo = memos.get(catalog);
  if (!memo) memos.set(catalog, (memo = new Map()));
  if (memo.has(id)) return memo.get(id)!;
  if (memo.size >= 4096) memo.clear();
  const result = computeMatch(catalog, id);
  memo.set(id, result);
  return result;
}

function computeMatch(catalog: readonly ModelCatalogEntry[], id: string): CatalogMatch | null {
  const exact = findExactModelCatalogEntry(catalog, id);
  if (exact) return { kind: "exact", entry: exact, sourceEntry: exact };
  const candidates = [...new Set([words(id), words(id.split("/").pop() ?? "")])].filter(Boolean);
  let best: { entry: ModelCatalogEntry; score: number } | null = null;
  for (const entry of catalog) {
    const entryId = words(entry.id);
    const lastSegment = words(entry.id.split("/").pop() ?? "");
    const name = words(entry.name);
    let score = 0;
    for (const candidate of candidates) {
      score = Math.max(score, pairScore(candidate, entryId));
      if (lastSegment !== entryId) score = Math.max(score, pairScore(candidate, lastSegment) - 10);
      score = Math.max(score, pairScore(candidate, name) - 20);
    }
    if (score > 0 && (!best || score > best.score || (score === best.score && better(entry, best.entry)))) best = { entry, score };
  }
  return best ? { kind: "fuzzy", entry: { ...best.entry, id, name: id }, sourceEntry: best.entry } : null;
}

// The process-wide catalog state and its subscribers.
export interface ModelCatalogState {
  catalog: ModelCatalogEntry[];
  loading: boolean;
  refreshing: boolean;
  source: "builtin" | "cache" | "online";
  generatedAt: string;
  revision: string;
  error: string | null;
}

let state: ModelCatalogState = { catalog: [], loading: false, refreshing: false, source: "builtin", generatedAt: "", revision: "", error: null };
const subscribers = new Set<(state: ModelCatalogState) => void>();
let loading: Promise<ModelCatalogState> | null = null;
let nextAutomaticCheckMs = 0;

function update(next: Partial<ModelCatalogState>) {
  state = { ...state, ...next };
  for (const subscriber of subscribers) subscriber(state);
}

function applySnapshot(snapshot: CatalogSnapshot, source: ModelCatalogState["source"]) {
  if (snapshot.revision === state.revision && state.catalog.length) return update({ source, error: null });
  update({ catalog: catalogEntries(snapshot.entries), revision: snapshot.revision, generatedAt: snapshot.generatedAt, source, error: null });
}

export const getModelCatalogState = () => state;
export function subscribeModelCatalog(subscriber: (state: ModelCatalogState) => void): () => void {
  subscribers.add(subscriber);
  return () => subscribers.delete(subscriber);
}

export function loadModelCatalog(): Promise<ModelCatalogState> {
  loading ??= (async () => {
    update({ loading: true });
    const builtin = (await import("./catalogSnapshot.json")).default as CatalogSnapshot;
    applySnapshot(builtin, "builtin");
    if (nativeBridge()) {
      const cached = await invokeCommand<CachedModelCatalog | null>("model_catalog_cached").catch(() => null);
      if (cached?.snapshot?.entries) applySnapshot(cached.snapshot, "cache");
    }
    update({ loading: false });
    return state;
  })();
  return loading;
}

export async function refreshModelCatalog(force: boolean, now = Date.now()): Promise<ModelCatalogState> {
  await loadModelCatalog();
  if (!nativeBridge() || state.refreshing || (!force && now < nextAutomaticCheckMs)) return state;
  update({ refreshing: true });
  try {
    const synced = await invokeCommand<CachedModelCatalog>("model_catalog_sync", { force });
    applySnapshot(synced.snapshot, "online");
    nextAutomaticCheckMs = now + 24 * 3_600_000;
  } catch (error) {
    update({ error: error instanceof Error ? error.message : String(error) });
    nextAutomaticCheckMs = now + 5 * 60_000;
  } finally {
    update({ refreshing: false });
  }
  return state;
}
