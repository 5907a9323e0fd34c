import { bench, describe } from "vitest";
import { catalogEntries, searchModelCatalog, type ModelCatalogEntry } from "./modelCatalog";

// A catalog of the shipped size (5,666 entries of 166 providers), searched once per keystroke of a
// typed query, beside a plain substring filter over the same entries.
const families = ["claude-sonnet", "gpt", "gemini-pro", "llama", "qwen", "mistral-large", "deepseek", "grok", "glm", "kimi"];
const entries: ModelCatalogEntry[] = Array.from({ length: 5_666 }, (_, index) => {
  const family = families[index % families.length]!;
  const provider = `provider-${index % 166}`;
  return {
    providerId: provider, providerName: `Provider ${index % 166}`, id: `${family}-${(index % 9) + 1}-${index}`, name: `${family} ${index}`, family,
    context: 128_000, output: 8_192, reasoning: index % 2 === 0, reasoningEfforts: ["low", "high"], toolCall: true, attachment: false, inputModalities: ["text"],
  };
});
const catalog = catalogEntries(entries);
const query = "sonnet 4";
const keystrokes = Array.from({ length: query.length }, (_, index) => query.slice(0, index + 1));

describe("catalog search per keystroke", () => {
  bench("searchModelCatalog", () => {
    for (const typed of keystrokes) searchModelCatalog(catalog, typed, 8);
  });
  bench("plain substring filter", () => {
    for (const typed of keystrokes) catalog.filter((entry) => entry.id.includes(typed) || entry.name.toLowerCase().includes(typed)).slice(0, 8);
  });
});
