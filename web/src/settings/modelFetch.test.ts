import { afterEach, describe, expect, it, vi } from "vitest";
import { FETCH_DEADLINE_MS, fetchProviderModels, FetchStopped } from "./modelFetch";

afterEach(() => vi.useRealTimers());

describe("provider model fetch", () => {
  it("matches ids, drops blanks and duplicates", async () => {
    const result = await fetchProviderModels("p1", "u", "k", {
      fetchModels: async () => ({ models: [{ id: " gpt-5 " }, { id: "gpt-5" }, { id: "" }, { id: "vendor/claude-sonnet-4-5-20250929" }], normalizedBaseUrl: "u/v1" }),
    });
    expect(result.normalizedBaseUrl).toBe("u/v1");
    expect(result.models.map((model) => [model.id, model.match?.kind, model.match?.sourceEntry.id])).toEqual([
      ["gpt-5", "exact", "gpt-5"], ["vendor/claude-sonnet-4-5-20250929", "fuzzy", "claude-sonnet-4-5"],
    ]);
    await expect(fetchProviderModels("p1", "u", "k", { fetchModels: async () => ({ models: [] }) })).rejects.toThrow("Provider /models response did not include model ids");
  });

  it("stops at 35 s, ignores the late answer and blocks a new fetch until it arrives", async () => {
    vi.useFakeTimers();
    let answer!: (value: { models: { id: string }[] }) => void;
    const slow = vi.fn();
    const pending = fetchProviderModels("p2", "u", "k", { onSlow: slow, fetchModels: () => new Promise((resolve) => (answer = resolve)) });
    const outcome = pending.catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(slow).toHaveBeenCalledOnce();
    await vi.advanceTimersByTimeAsync(FETCH_DEADLINE_MS - 5_000);
    expect(await outcome).toEqual(new FetchStopped("timeout"));
    await expect(fetchProviderModels("p2", "u", "k", { fetchModels: async () => ({ models: [{ id: "x" }] }) })).rejects.toEqual(new FetchStopped("busy"));
    answer({ models: [{ id: "late" }] });
    await vi.advanceTimersByTimeAsync(10);
    vi.useRealTimers();
    const again = await fetchProviderModels("p2", "u", "k", { fetchModels: async () => ({ models: [{ id: "x" }] }) });
    expect(again.models.map((model) => model.id)).toEqual(["x"]);
  });

  it("cancels on request", async () => {
    const controller = new AbortController();
    const pending = fetchProviderModels("p3", "u", "k", { signal: controller.signal, fetchModels: () => new Promise(() => undefined) });
    controller.abort();
    await expect(pending).rejects.toEqual(new FetchStopped("cancelled"));
  });
});
