import { beforeEach, describe, expect, it } from "vitest";
import { installLocalStorage } from "../testing/memoryStorage";
import { acceptRate, buildUsagePeriods, endpointIdentity, EXCHANGE_RATE_KEY, formatCnyCost, formatTokens, loadUsageExchangeRate, parsePriceField, readCachedRate } from "./usage";

beforeEach(() => installLocalStorage());

describe("usage periods", () => {
  it("gives 14 daily buckets ending just after now", () => {
    const now = new Date(2026, 11, 18, 9, 30).getTime();
    const periods = buildUsagePeriods(14, now, now - 1000);
    expect(periods).toHaveLength(14);
    expect(periods[0]!).toMatchObject({ startMs: new Date(2026, 11, 5).getTime(), label: "12/05" });
    expect(periods.at(-1)!).toMatchObject({ label: "12/18", endMs: now + 1 });
  });

  it("switches to months beyond 90 days and to years beyond 40 years", () => {
    const now = new Date(2026, 11, 18).getTime();
    const months = buildUsagePeriods("all", now, new Date(2026, 7, 1).getTime());
    expect(months.map((period) => period.label)).toEqual(["2026-08", "2026-09", "2026-10", "2026-11", "2026-12"]);
    expect(buildUsagePeriods("all", now, new Date(1970, 0, 2).getTime())[0]!.label).toBe("1970");
    expect(buildUsagePeriods("all", now, null)).toHaveLength(1);
  });
});

describe("figures", () => {
  it("formats costs in CNY", () => {
    for (const [nanos, rate, shown] of [
      ["50", "7.2", "< ¥0.0001"], ["0", "7.2", "¥0.0000"], ["1000000000", "7.2", "¥7.2000"], ["13889", "7.2", "¥0.0001"],
      ["171467000000000", "7.123456789", "¥1,221,437.7652"], ["5", null, "—"], [null, "7.2", "—"],
    ] as const) {
      expect(formatCnyCost(nanos, rate), `${nanos} at ${rate}`).toBe(shown);
    }
    expect(formatTokens(999)).toBe("999");
    expect(formatTokens(1234)).toBe("1.23K");
    expect(formatTokens(2_500_000)).toBe("2.5M");
  });

  it("names the provider endpoint like the store", () => {
    expect(endpointIdentity({ baseUrl: "https://api.example.test/v1/", type: "openai-chat" })).toBe("https://api.example.test:443/v1/chat/completions");
    expect(endpointIdentity({ baseUrl: "http://127.0.0.1:9000/v1/messages", type: "anthropic" })).toBe("http://127.0.0.1:9000/v1/messages");
    expect(endpointIdentity({ baseUrl: "https://h.test", type: "openai-responses" })).toBe("https://h.test:443/v1/responses");
    expect(endpointIdentity({ baseUrl: "https://u:p@h.test/v1", type: "openai-chat" })).toBeNull();
    expect(endpointIdentity({ baseUrl: "ftp://h.test/v1", type: "openai-chat" })).toBeNull();
  });

  it("checks manual prices", () => {
    expect(parsePriceField("")).toBeNull();
    expect(parsePriceField("0")).toBe("0");
    expect(parsePriceField("1000000")).toBe("1000000");
    for (const bad of ["-1", "1000000.000000001", "0.1234567891", "abc"]) expect(parsePriceField(bad)).toBeUndefined();
  });
});

describe("exchange rate", () => {
  const now = Date.UTC(2026, 11, 18, 12);
  const good = { base: "USD", quote: "CNY", rate: "7.2", date: "2026-12-17" };

  it("refuses future dates, long fractions and rates older than the cached one", () => {
    expect(acceptRate(good, "s", now, null)).toMatchObject({ rate: "7.2", date: "2026-12-17" });
    expect(acceptRate({ ...good, date: "2026-12-19" }, "s", now, null)).toBeNull();
    expect(acceptRate({ ...good, date: "2026-02-30" }, "s", now, null)).toBeNull();
    expect(acceptRate({ ...good, rate: "7.1234567891" }, "s", now, null)).toBeNull();
    expect(acceptRate({ ...good, rate: "0" }, "s", now, null)).toBeNull();
    const cached = acceptRate(good, "s", now, null)!;
    expect(acceptRate({ ...good, date: "2026-12-16" }, "s", now, cached)).toBeNull();
  });

  it("keeps the cached rate when a refresh fails and uses a young cache without asking", async () => {
    const answers: unknown[] = [good, { ...good, date: "2027-01-01" }];
    const asked: string[] = [];
    const fetcher = (async (url: string) => (asked.push(url), new Response(JSON.stringify(answers.shift())))) as unknown as typeof fetch;
    const first = await loadUsageExchangeRate("http://127.0.0.1:5/", false, fetcher, now);
    expect(first).toMatchObject({ rate: { rate: "7.2" }, refreshFailed: false });
    expect(asked).toEqual(["http://127.0.0.1:5/v2/providers/ecb/rate/usd/cny"]);
    expect(await loadUsageExchangeRate("http://127.0.0.1:5", false, fetcher, now + 1000)).toMatchObject({ refreshFailed: false });
    expect(asked).toHaveLength(1);
    const forced = await loadUsageExchangeRate("http://127.0.0.1:5", true, fetcher, now + 2000);
    expect(forced).toMatchObject({ rate: { date: "2026-12-17" }, refreshFailed: true });
    expect(readCachedRate()?.date).toBe("2026-12-17");
    expect(EXCHANGE_RATE_KEY).toBe("mirel_ai.usageUsdCny.v1");
    expect(await loadUsageExchangeRate("", true, fetcher, now)).toMatchObject({ rate: { rate: "7.2" }, refreshFailed: true });
  });
});
