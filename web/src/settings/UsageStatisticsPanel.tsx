import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { invokeCommand } from "../bridge/invoke";
import { nativeBridge } from "../bridge/runtime";
import { useI18n } from "../i18n/I18nProvider";
import { useAiSettings } from "./aiSettingsStore";
import { networkProfile, loadNetworkProfile } from "./networkProfile";
import {
  buildUsagePeriods,
  formatCnyCost,
  formatTokens,
  loadUsageExchangeRate,
  parsePriceField,
  providerNamesByKey,
  type ExchangeRate,
  type UsagePeriod,
  type UsageRange,
} from "./usage";

export interface UsageTotals {
  requests: number; succeeded: number; failed: number; cancelled: number; pending: number; retries: number;
  inputTokens: number; outputTokens: number; cacheReadTokens: number; uncachedInputTokens: number; cacheEligibleInputTokens: number;
  inputKnownRequests: number; outputKnownRequests: number; cacheKnownRequests: number; pricedRequests: number; approximateRequests: number;
  costNanos: string;
}
interface UsageResult { totals: UsageTotals; buckets: { period: UsagePeriod; totals: UsageTotals }[]; writeFailures: number }
interface UsageOverview { accountKey: string; firstRecordAtMs?: number | null; models: { providerKey: string; providerLabel: string; model: string }[] }
interface ModelPrice { providerId: string; modelId: string; name: string; tiered: boolean; extendedPricing: boolean; inputPrice: string | null; outputPrice: string | null; cacheReadPrice: string | null; cacheWritePrice: string | null }
interface CachedPricing { checkedAtMs: number; snapshot: { revision: string; entries: ModelPrice[] } }

const RANGES: readonly UsageRange[] = [7, 14, 30, "all"];
type Series = "cost" | "cacheRead" | "uncached" | "output";
const SERIES: readonly Series[] = ["cost", "cacheRead", "uncached", "output"];
const SERIES_COLORS: Record<Series, string> = { cost: "#f59e0b", cacheRead: "#22c55e", uncached: "#6d7cff", output: "#ec4899" };

// Axis maximum: the largest value × 1.08 rounded up to a multiple of its power of ten.
export function axisMaximum(largest: number, floor: number): number {
  const value = Math.max(largest, floor) * 1.08;
  const step = 10 ** Math.floor(Math.log10(value));
  return Math.ceil(value / step) * step;
}

function seriesValue(series: Series, totals: UsageTotals, rate: string | null): number | null {
  if (totals.requests === 0) return null;
  switch (series) {
    case "cost":
      return rate && totals.pricedRequests > 0 ? (Number(totals.costNanos) * Number(rate)) / 1e9 : null;
    case "cacheRead":
      return totals.cacheKnownRequests > 0 ? totals.cacheReadTokens : null;
    case "uncached":
      return totals.inputKnownRequests > 0 ? totals.uncachedInputTokens : null;
    case "output":
      return totals.outputKnownRequests > 0 ? totals.outputTokens : null;
  }
}

function UsageTrend({ buckets, rate }: { buckets: UsageResult["buckets"]; rate: string | null }) {
  const { t } = useI18n();
  const [hidden, setHidden] = useState<Set<Series>>(new Set());
  const [active, setActive] = useState<number | null>(null);
  const width = 640;
  const height = 180;
  const values = SERIES.map((series) => buckets.map((bucket) => seriesValue(series, bucket.totals, rate)));
  const withRequests = buckets.filter((bucket) => bucket.totals.requests > 0).length;
  const anyValue = values.some((list) => list.some((value) => value !== null));
  const hint = withRequests === 0 ? t("usage.trendEmpty") : !anyValue ? t("usage.trendMissing") : withRequests === 1 ? t("usage.trendSingleDay") : t("usage.trendHint");
  const tokenMax = axisMaximum(Math.max(0, ...values.slice(1).flat().filter((value): value is number => value !== null)), 1);
  const costMax = axisMaximum(Math.max(0, ...values[0]!.filter((value): value is number => value !== null)), 0.0001);
  const x = (index: number) => (buckets.length <= 1 ? width / 2 : (index / (buckets.length - 1)) * (width - 40) + 20);
  const y = (value: number, max: number) => height - 20 - (value / max) * (height - 40);
  const labelEvery = Math.max(1, Math.ceil(buckets.length / Math.max(1, Math.floor(width / 90))));
  const onKeyDown = (event: ReactKeyboardEvent) => {
    const last = buckets.length - 1;
    const moves: Record<string, number> = { ArrowLeft: Math.max(0, (active ?? 0) - 1), ArrowRight: Math.min(last, (active ?? -1) + 1), Home: 0, End: last };
    if (event.key in moves) {
      event.preventDefault();
      setActive(moves[event.key]!);
    } else if (event.key === "Escape" && active !== null) {
      event.stopPropagation();
      setActive(null);
    }
  };
  return (
    <div className="usage__trend" data-testid="usage-trend" data-buckets={buckets.length}>
      <div className="settings__actions" aria-label={t("usage.trendLegend")}>
        {SERIES.map((series) => (
          <button key={series} type="button" aria-pressed={!hidden.has(series)} style={{ color: SERIES_COLORS[series] }} onClick={() => setHidden((current) => {
            const next = new Set(current);
            if (next.has(series)) next.delete(series);
            else next.add(series);
            return next;
          })}>
            {t(series === "cost" ? "usage.cost" : series === "cacheRead" ? "usage.cacheRead" : series === "uncached" ? "usage.uncached" : "usage.output")}
          </button>
        ))}
      </div>
      {hidden.size === SERIES.length ? <div className="settings__hint">{t("usage.trendHidden")}</div> : null}
      <svg className="usage__chart" viewBox={`0 0 ${width} ${height}`} tabIndex={0} role="img" aria-label={t("usage.trend")} onKeyDown={onKeyDown} onMouseLeave={() => setActive(null)}>
        {[0, 1, 2, 3, 4].map((line) => <line key={line} x1={20} x2={width - 20} y1={20 + (line * (height - 40)) / 4} y2={20 + (line * (height - 40)) / 4} stroke="var(--border)" />)}
        {SERIES.map((series, seriesIndex) => {
          if (hidden.has(series)) return null;
          const max = series === "cost" ? costMax : tokenMax;
          // Lines join consecutive values only; an empty bucket breaks the line.
          const segments: string[] = [];
          let current = "";
          values[seriesIndex]!.forEach((value, index) => {
            if (value === null) {
              if (current) segments.push(current);
              current = "";
              return;
            }
            current += `${current ? " L" : "M"}${x(index).toFixed(1)},${y(value, max).toFixed(1)}`;
          });
          if (current) segments.push(current);
          return segments.map((path, index) => <path key={`${series}-${index}`} d={path.includes("L") ? path : `${path} l0.1,0`} fill="none" stroke={SERIES_COLORS[series]} strokeWidth={2} strokeLinecap="round" />);
        })}
        {buckets.map((bucket, index) => (
          <g key={bucket.period.startMs} onMouseEnter={() => setActive(index)} onClick={() => setActive(index)}>
            <rect x={x(index) - 6} y={0} width={12} height={height} fill="transparent" />
            {index % labelEvery === 0 ? <text x={x(index)} y={height - 4} fontSize={10} textAnchor="middle" fill="var(--muted)">{bucket.period.label}</text> : null}
          </g>
        ))}
      </svg>
      {active !== null && buckets[active] ? (
        <div className="settings__hint" data-testid="usage-trend-detail">
          {buckets[active]!.period.label}: {SERIES.map((series) => {
            const value = seriesValue(series, buckets[active]!.totals, rate);
            return `${t(series === "cost" ? "usage.cost" : series === "cacheRead" ? "usage.cacheRead" : series === "uncached" ? "usage.uncached" : "usage.output")} ${value === null ? "—" : series === "cost" ? formatCnyCost(buckets[active]!.totals.costNanos, rate) : formatTokens(value)}`;
          }).join(" · ")}
        </div>
      ) : null}
      <div className="settings__hint" data-testid="usage-trend-hint">{hint}</div>
    </div>
  );
}

function PriceSettings({ overview, pricing, onSaved }: { overview: UsageOverview; pricing: CachedPricing | null; onSaved: () => void }) {
  const { t } = useI18n();
  const [choice, setChoice] = useState(0);
  const [fields, setFields] = useState({ inputPrice: "", outputPrice: "", cacheReadPrice: "", cacheWritePrice: "" });
  const [message, setMessage] = useState("");
  const model = overview.models[choice];
  if (!model) return <div className="settings__hint">{t("usage.priceEmpty")}</div>;
  const catalogPrice = pricing?.snapshot.entries.find((entry) => entry.modelId === model.model || entry.modelId.endsWith(`/${model.model}`)) ?? null;
  const apply = async () => {
    const parsed = Object.fromEntries(Object.entries(fields).map(([key, value]) => [key, parsePriceField(value)]));
    if (!catalogPrice && Object.values(parsed).some((value) => value === undefined)) return setMessage(t("usage.priceInvalid"));
    const price: ModelPrice = catalogPrice ?? {
      providerId: "manual", modelId: model.model, name: model.model, tiered: false, extendedPricing: false,
      inputPrice: parsed.inputPrice ?? null, outputPrice: parsed.outputPrice ?? null, cacheReadPrice: parsed.cacheReadPrice ?? null, cacheWritePrice: parsed.cacheWritePrice ?? null,
    };
    try {
      await invokeCommand("usage_statistics_save_price", { accountKey: overview.accountKey, providerKey: model.providerKey, model: model.model, price, revision: catalogPrice ? pricing!.snapshot.revision : null });
      setMessage(t("usage.priceSaved"));
      onSaved();
    } catch {
      setMessage(t("usage.priceFailed"));
    }
  };
  return (
    <div className="settings__card" data-testid="usage-prices">
      <strong>{t("usage.priceSettings")}</strong>
      <label className="settings__actions">
        {t("usage.priceModel")}
        <select value={choice} onChange={(event) => setChoice(Number(event.target.value))}>
          {overview.models.map((entry, index) => <option key={`${entry.providerKey}/${entry.model}`} value={index}>{`${entry.providerLabel} / ${entry.model}`}</option>)}
        </select>
      </label>
      <div className="settings__hint">
        {catalogPrice ? `${catalogPrice.providerId} / ${catalogPrice.modelId} · USD / 1M` : t("usage.manual")}
      </div>
      {!catalogPrice ? (
        <div className="settings__fields">
          {(Object.keys(fields) as (keyof typeof fields)[]).map((key) => (
            <label key={key}>
              {t(`usage.${key}`)}
              <input inputMode="decimal" value={fields[key]} onChange={(event) => setFields({ ...fields, [key]: event.target.value })} />
            </label>
          ))}
        </div>
      ) : null}
      <div className="settings__actions">
        <button type="button" className="primary" onClick={() => void apply()}>{t("usage.applyPrice")}</button>
        <button type="button" onClick={() => void invokeCommand("model_pricing_sync", { force: true }).then(onSaved, () => setMessage(t("usage.priceUnavailable")))}>{t("usage.syncPrices")}</button>
        {pricing ? <span className="settings__hint">{t("usage.priceUpdated", { time: new Date(pricing.checkedAtMs).toLocaleString(), revision: pricing.snapshot.revision.slice(0, 10) })}</span> : null}
      </div>
      {message ? <div className="settings__status">{message}</div> : null}
    </div>
  );
}

const systemNow = () => Date.now();

export function UsageStatisticsPanel({ now = systemNow }: { now?: () => number }) {
  const { t } = useI18n();
  const { settings } = useAiSettings();
  const [range, setRange] = useState<UsageRange>(14);
  const [providerKey, setProviderKey] = useState<string | null>(null);
  const [model, setModel] = useState<string | null>(null);
  const [state, setState] = useState<"loading" | "ready" | "failed">("loading");
  const [overview, setOverview] = useState<UsageOverview | null>(null);
  const [result, setResult] = useState<UsageResult | null>(null);
  const [pricing, setPricing] = useState<CachedPricing | null>(null);
  const [rate, setRate] = useState<{ rate: ExchangeRate | null; refreshFailed: boolean; loading: boolean }>({ rate: null, refreshFailed: false, loading: true });
  const [names, setNames] = useState<Map<string, string>>(new Map());
  const latest = useRef(0);

  useEffect(() => void providerNamesByKey(settings.providers).then(setNames), [settings.providers]);

  const loadRate = useCallback((force: boolean) => {
    setRate((current) => ({ ...current, loading: true }));
    void loadNetworkProfile()
      .then(() => loadUsageExchangeRate(networkProfile().exchangeRateServiceUrl, force, window.fetch.bind(window)))
      .then((outcome) => setRate({ ...outcome, loading: false }));
  }, []);

  const load = useCallback(() => {
    const request = ++latest.current;
    setState("loading");
    if (!nativeBridge()) return setState("failed");
    void (async () => {
      try {
        const nextOverview = await invokeCommand<UsageOverview>("usage_statistics_overview");
        const periods = buildUsagePeriods(range, now(), nextOverview.firstRecordAtMs ?? null);
        const nextResult = await invokeCommand<UsageResult>("usage_statistics_query", {
          query: { accountKey: nextOverview.accountKey, buckets: periods, providerKey, model },
        });
        if (request !== latest.current) return;
        setOverview(nextOverview);
        setResult(nextResult);
        setState("ready");
        void invokeCommand<CachedPricing | null>("model_pricing_cached").then((cached) => request === latest.current && setPricing(cached), () => undefined);
      } catch {
        if (request === latest.current) setState("failed");
      }
    })();
  }, [range, providerKey, model, now]);

  useEffect(load, [load]);
  useEffect(() => loadRate(false), [loadRate]);
  useEffect(() => {
    const onAccount = () => {
      setProviderKey(null);
      setModel(null);
      load();
    };
    window.addEventListener("mirel-ai-usage-account-changed", onAccount);
    return () => window.removeEventListener("mirel-ai-usage-account-changed", onAccount);
  }, [load]);

  const providers = useMemo(() => {
    const keys = new Map<string, string>();
    for (const entry of overview?.models ?? []) keys.set(entry.providerKey, names.get(entry.providerKey) ?? entry.providerLabel);
    return [...keys];
  }, [overview, names]);
  const models = (overview?.models ?? []).filter((entry) => entry.providerKey === providerKey);
  const totals = result?.totals;
  const rateText = rate.rate?.rate ?? null;
  const tokenFigure = (value: number, known: number) => (totals && totals.requests > 0 && known === 0 ? t("usage.unknown") : formatTokens(value));

  return (
    <section className="usage" data-testid="usage-statistics">
      <div className="settings__actions">
        <strong>{t("usage.title")}</strong>
        <span className="settings__hint">{t("usage.scope")}</span>
      </div>
      <div className="settings__actions">
        <select aria-label={t("usage.range")} data-field="usage-range" value={String(range)} onChange={(event) => setRange(event.target.value === "all" ? "all" : (Number(event.target.value) as UsageRange))}>
          {RANGES.map((value) => <option key={value} value={String(value)}>{value === "all" ? t("usage.allTime") : t("usage.days", { days: value })}</option>)}
        </select>
        <select aria-label={t("usage.provider")} value={providerKey ?? ""} onChange={(event) => { setProviderKey(event.target.value || null); setModel(null); }}>
          <option value="">{t("usage.allProviders")}</option>
          {providers.map(([key, label]) => <option key={key} value={key}>{label}</option>)}
        </select>
        <select aria-label={t("usage.model")} value={model ?? ""} disabled={!providerKey} onChange={(event) => setModel(event.target.value || null)}>
          <option value="">{t("usage.allModels")}</option>
          {models.map((entry) => <option key={entry.model} value={entry.model}>{entry.model}</option>)}
        </select>
        <button type="button" onClick={() => { load(); loadRate(true); }}>{t("usage.refresh")}</button>
      </div>
      {state === "loading" ? <div className="settings__hint">{t("usage.loading")}</div> : null}
      {state === "failed" ? <div className="settings__status" role="alert">{t("usage.unavailable")}</div> : null}
      {state === "ready" && totals && result ? (
        <>
          {totals.requests === 0 ? <div className="settings__hint" data-testid="usage-empty">{t("usage.empty")}</div> : null}
          <div className="usage__figures" data-testid="usage-figures">
            <div className="usage__figure" data-figure="input"><span>{t("usage.input")}</span><strong>{tokenFigure(totals.inputTokens, totals.inputKnownRequests)}</strong></div>
            <div className="usage__figure" data-figure="output"><span>{t("usage.output")}</span><strong>{tokenFigure(totals.outputTokens, totals.outputKnownRequests)}</strong></div>
            <div className="usage__figure" data-figure="cacheRead"><span>{t("usage.cacheRead")}</span><strong>{tokenFigure(totals.cacheReadTokens, totals.cacheKnownRequests)}</strong></div>
            <div className="usage__figure" data-figure="hitRate">
              <span>{t("usage.hitRate")}</span>
              <strong>{totals.cacheEligibleInputTokens > 0 ? `${((totals.cacheReadTokens / totals.cacheEligibleInputTokens) * 100).toFixed(1)}%` : "—"}</strong>
              <small>{t("usage.cacheCoverage", { known: totals.cacheKnownRequests, total: totals.requests })}</small>
            </div>
            <div className="usage__figure" data-figure="requests"><span>{t("usage.requests")}</span><strong>{totals.requests}</strong></div>
            <div className="usage__figure" data-figure="cost">
              <span>{t("usage.cost")}</span>
              <strong data-testid="usage-cost">{totals.pricedRequests > 0 ? formatCnyCost(totals.costNanos, rateText) : "—"}</strong>
              <small>{t("usage.coverage", { priced: totals.pricedRequests, total: totals.requests })}</small>
            </div>
          </div>
          <div className="settings__hint">
            {t("usage.requestDetail", { succeeded: totals.succeeded, failed: totals.failed, cancelled: totals.cancelled, pending: totals.pending, retries: totals.retries })}
          </div>
          {totals.approximateRequests > 0 ? <div className="settings__hint">{t("usage.approximate", { count: totals.approximateRequests })}</div> : null}
          {result.writeFailures > 0 ? <div className="settings__status">{t("usage.writeFailure", { count: result.writeFailures })}</div> : null}
          {overview?.firstRecordAtMs ? <div className="settings__hint">{t("usage.recordStart", { time: new Date(overview.firstRecordAtMs).toLocaleString() })}</div> : null}
          <div className="settings__hint" data-testid="usage-rate">
            {rate.loading
              ? t("usage.exchangeLoading")
              : rate.rate
                ? `${t("usage.exchangeRate", { rate: rate.rate.rate, date: rate.rate.date })}${rate.refreshFailed ? ` · ${t("usage.exchangeCached")}` : ""}`
                : t("usage.exchangeUnavailable")}
          </div>
          <UsageTrend buckets={result.buckets} rate={rateText} />
          {overview ? <PriceSettings overview={overview} pricing={pricing} onSaved={load} /> : null}
          <p className="settings__hint">{t("usage.disclaimer")}</p>
        </>
      ) : null}
    </section>
  );
}
