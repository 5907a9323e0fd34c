import { describe, expect, it } from "vitest";
import { modelFromCatalogEntry } from "./aiSettings";
import snapshot from "./catalogSnapshot.json";
import { catalogEntries, matchProviderModelCatalogEntry, searchModelCatalog, type ModelCatalogEntry } from "./modelCatalog";

const catalog = catalogEntries(snapshot.entries as ModelCatalogEntry[]);

describe("model catalog", () => {
  it("places the four fixed entries first", () => {
    expect(catalog.slice(0, 4).map((entry) => `${entry.providerId}/${entry.id}`)).toEqual([
      "openai-codex/gpt-5.5", "openai-codex/gpt-5.6-luna", "openai-codex/gpt-5.6-sol", "openai-codex/gpt-5.6-terra",
    ]);
    const duplicate = { ...catalog[0]!, context: 1 };
    expect(catalogEntries([duplicate]).filter((entry) => entry.id === "gpt-5.5")).toHaveLength(1);
  });

  it("ranks entries holding every token and drops those missing one", () => {
    const found = searchModelCatalog(catalog, "sonnet 4", 8);
    expect(found.length).toBeGreaterThan(0);
    expect(found[0]!.id).toBe("claude-sonnet-4-5");
    for (const entry of found) expect(`${entry.id} ${entry.name}`.toLowerCase()).toMatch(/sonnet/);
    expect(searchModelCatalog(catalog, "sonnet zzzzqqq")).toEqual([]);
    expect(searchModelCatalog(catalog, "GPT_5.6:sol")[0]!.id).toBe("gpt-5.6-sol");
  });

  it("matches fetched ids exactly or fuzzily through the last segment", () => {
    expect(matchProviderModelCatalogEntry(catalog, "gpt-5")).toMatchObject({ kind: "exact", entry: { providerId: "openai", id: "gpt-5" } });
    const fuzzy = matchProviderModelCatalogEntry(catalog, "vendor/claude-sonnet-4-5-20250929");
    expect(fuzzy).toMatchObject({ kind: "fuzzy", entry: { id: "vendor/claude-sonnet-4-5-20250929", context: 200000 }, sourceEntry: { id: "claude-sonnet-4-5" } });
    expect(matchProviderModelCatalogEntry(catalog, "totally-unknown-model")).toBeNull();
    const model = modelFromCatalogEntry(fuzzy!.entry, 1);
    expect(model).toMatchObject({ apiModel: "vendor/claude-sonnet-4-5-20250929", contextTokenLimit: 200000, contextTokenLimitForMaxMode: 200000, maxOutputTokens: 64000, supportsImages: true, reasoningOptions: ["low", "medium", "high"], thinkingLevel: "medium" });
    const plain = modelFromCatalogEntry(catalog.find((entry) => entry.id === "deepseek-chat")!, 2);
    expect(plain).toMatchObject({ thinking: false, reasoningOptions: ["minimal"], thinkingLevel: "minimal" });
  });
});
