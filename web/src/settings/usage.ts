// Usage statistics on the UI side: the periods of a range, figure formatting, the mapping of the
// store's provider keys to the user's provider names, the USD/CNY reference rate and prices.
import { readJson, writeJson } from "../storage/localStore";
import type { AiConfiguredProviderConfig } from "./aiSettings";

export type UsageRange = 7 | 14 | 30 | "all";
export interface UsagePeriod { startMs: number; endMs: number; label: string }

const pad = (value: number) => String(value).padStart(2, "0");
const MAX_BUCKETS = 600;

// Buckets from the range's first local midnight to now; the last one ends at now + 1 ms.
export function buildUsagePeriods(range: UsageRange, nowMs: number, firstRecordMs: number | null): UsagePeriod[] {
  const now = new Date(nowMs);
  let start: Date;
  if (range === "all") {
    const first = new Date(Math.min(firstRecordMs ?? nowMs, nowMs));
    start = new Date(first.getFullYear(), first.getMonth(), first.getDate());
  } else {
    start = new Date(now.getFullYear(), now.getMonth(), now.getDate() - range + 1);
  }
  const spanDays = (nowMs - start.getTime()) / 86_400_000;
  const unit = range === "all" && spanDays > 40 * 365.25 ? "year" : range === "all" && spanDays > 90 ? "month" : "day";
  if (unit === "month") start = new Date(start.getFullYear(), start.getMonth(), 1);
  if (unit === "year") start = new Date(start.getFullYear(), 0, 1);
  const next = (date: Date) =>
    unit === "day" ? new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1)
      : unit === "month" ? new Date(date.getFullYear(), date.getMonth() + 1, 1)
        : new Date(date.getFullYear() + 1, 0, 1);
  const label = (date: Date) =>
    unit === "day" ? `${pad(date.getMonth() + 1)}/${pad(date.getDate())}` : unit === "month" ? `${date.getFullYear()}-${pad(date.getMonth() + 1)}` : String(date.getFullYear());
  const periods: UsagePeriod[] = [];
  for (let cursor = start; cursor.getTime() <= nowMs && periods.length < MAX_BUCKETS; cursor = next(cursor)) {
    const end = next(cursor).getTime();
    periods.push({ startMs: cursor.getTime(), endMs: end > nowMs ? nowMs + 1 : end, label: label(cursor) });
  }
  return periods;
}

// K, M and B with at most two decimals.
export function formatTokens(value: number): string {
  const units: [number, string][] = [[1e9, "B"], [1e6, "M"], [1e3, "K"]];
  for (const [size, suffix] of units) {
    if (Math.abs(value) >= size) return `${Number((value / size).toFixed(2))}${suffix}`;
  }
  return String(value);
}

// A positive decimal string of at most `digits` fraction digits as an integer of that scale.
function scaledDecimal(text: string, digits: number): bigint | null {
  const match = /^(\d+)(?:\.(\d+))?$/.exec(text.trim());
  if (!match || (match[2]?.length ?? 0) > digits) return null;
  return BigInt(match[1]!) * 10n ** BigInt(digits) + BigInt((match[2] ?? "").padEnd(digits, "0") || "0");
}

// costNanos (nano-USD) times the rate, rounded half up to 0.0001 CNY: "¥1,234.5678",
// "< ¥0.0001" for smaller positive amounts, "—" without a rate or a cost.
export function formatCnyCost(costNanos: string | null, rate: string | null): string {
  if (costNanos === null || rate === null || !/^\d+$/.test(costNanos)) return "—";
  const scaledRate = scaledDecimal(rate, 9);
  if (scaledRate === null) return "—";
  // nano-USD × rate(1e-9) = 1e-18 CNY; the unit shown is 1e-4 CNY.
  const product = BigInt(costNanos) * scaledRate;
  const unit = 10n ** 14n;
  const tenThousandths = (product + unit / 2n) / unit;
  if (tenThousandths === 0n) return product > 0n ? "< ¥0.0001" : "¥0.0000";
  const whole = (tenThousandths / 10_000n).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return `¥${whole}.${(tenThousandths % 10_000n).toString().padStart(4, "0")}`;
}

// The store's provider key of a configured provider: the SHA-256 of its endpoint identity.
export function endpointIdentity(provider: Pick<AiConfiguredProviderConfig, "baseUrl" | "type">): string | null {
  let url: URL;
  try {
    url = new URL(provider.baseUrl.trim());
  } catch {
    return null;
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || url.search || url.hash || url.username || url.password) return null;
  const port = url.port || (url.protocol === "https:" ? "443" : "80");
  let path = url.pathname.replace(/\/+$/, "").replace(/\/(chat\/completions|responses|messages)$/, "");
  if (!path) path = "/v1";
  const suffix = provider.type === "anthropic" ? "/messages" : provider.type === "openai-responses" ? "/responses" : "/chat/completions";
  return `${url.protocol}//${url.hostname}:${port}${path}${suffix}`;
}

export async function sha256Hex(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
  return [...digest].map((byte) => byte.toString(16).padStart(2, "0")).join("");
}

export async function providerNamesByKey(providers: readonly AiConfiguredProviderConfig[]): Promise<Map<string, string>> {
  const names = new Map<string, string[]>();
  for (const provider of providers) {
    const identity = endpointIdentity(provider);
    if (!identity) continue;
    const key = await sha256Hex(identity);
    names.set(key, [...(names.get(key) ?? []), provider.name]);
  }
  return new Map([...names].map(([key, list]) => [key, list.join(" / ")]));
}

// The USD/CNY reference rate.
export const EXCHANGE_RATE_KEY = "mirel_ai.usageUsdCny.v1";
export const EXCHANGE_RATE_PATH = "/v2/providers/ecb/rate/usd/cny";
export interface ExchangeRate { version: 1; source: string; base: "USD"; quote: "CNY"; rate: string; date: string; checkedAtMs: number }

export function readCachedRate(): ExchangeRate | null {
  const stored = readJson(EXCHANGE_RATE_KEY) as Partial<ExchangeRate> | undefined;
  if (!stored || stored.version !== 1 || stored.base !== "USD" || stored.quote !== "CNY" || typeof stored.rate !== "string" || typeof stored.date !== "string" || typeof stored.checkedAtMs !== "number") return null;
  return stored as ExchangeRate;
}

const validDate = (text: string, nowMs: number) => {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return false;
  const date = new Date(Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3])));
  return date.getUTCDate() === Number(match[3]) && date.getUTCMonth() === Number(match[2]) - 1 && date.getTime() <= nowMs;
};

// An answer of the rate service, or null when it is not a usable rate newer than the cached one.
export function acceptRate(answer: unknown, source: string, nowMs: number, cached: ExchangeRate | null): ExchangeRate | null {
  if (typeof answer !== "object" || answer === null) return null;
  const record = answer as Record<string, unknown>;
  const rate = typeof record.rate === "number" ? String(record.rate) : record.rate;
  if (record.base !== "USD" || record.quote !== "CNY" || typeof rate !== "string" || typeof record.date !== "string") return null;
  const scaled = scaledDecimal(rate, 9);
  if (scaled === null || scaled === 0n || !validDate(record.date, nowMs)) return null;
  if (cached && record.date < cached.date) return null;
  return { version: 1, source, base: "USD", quote: "CNY", rate, date: record.date, checkedAtMs: nowMs };
}

export type RateOutcome = { rate: ExchangeRate | null; refreshFailed: boolean };

export async function loadUsageExchangeRate(serviceUrl: string, force: boolean, fetcher: typeof fetch, nowMs = Date.now()): Promise<RateOutcome> {
  const cached = readCachedRate();
  if (cached && !force && nowMs - cached.checkedAtMs < 6 * 3_600_000) return { rate: cached, refreshFailed: false };
  if (!serviceUrl) return { rate: cached, refreshFailed: cached !== null };
  const source = `${serviceUrl.replace(/\/+$/, "")}${EXCHANGE_RATE_PATH}`;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), 10_000);
  try {
    const response = await fetcher(source, { credentials: "omit", referrerPolicy: "no-referrer", redirect: "error", signal: controller.signal });
    const accepted = response.ok ? acceptRate(await response.json(), source, nowMs, cached) : null;
    if (!accepted) return { rate: cached, refreshFailed: true };
    writeJson(EXCHANGE_RATE_KEY, accepted);
    return { rate: accepted, refreshFailed: false };
  } catch {
    return { rate: cached, refreshFailed: true };
  } finally {
    clearTimeout(timer);
  }
}

// A manual price field: blank is unknown, otherwise a non-negative decimal up to 1,000,000 with at
// most nine fraction digits. Gives undefined for an invalid entry.
export function parsePriceField(text: string): string | null | undefined {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const scaled = scaledDecimal(trimmed, 9);
  if (scaled === null || scaled > 1_000_000n * 10n ** 9n) return undefined;
  return trimmed;
}
