import { describe, expect, it } from "vitest";
import {
  modelsConfigContentsFromSettings,
  parseAiModelsConfigContents,
  providerNeedsAttention,
  toggleReasoningOption,
  newModel,
  moveEntry,
  moveModel,
  moveProvider,
  toggleOpen,
} from "./aiSettings";

const provider = (extra: Record<string, unknown>) => ({ id: "p", name: "P", type: "openai-chat", baseUrl: "https://api.example.test/v1", models: [{ id: "m", apiModel: "x" }], ...extra });
const file = (value: unknown) => JSON.stringify(value);

describe("reading providers.json", () => {
  it("refuses malformed files with the exact texts", () => {
    for (const [contents, message] of [
      ["", "providers.json cannot be empty"],
      ["[1]", "providers.json must contain a JSON object"],
      [file({ providers: {} }), "providers.json field `providers` must be an array"],
      [file({ providers: [1] }), "providers.json field `providers` must contain objects"],
      [file({ providers: [provider({ models: [1] })] }), "providers.json field `models` must contain objects"],
      [file({ mode: "cloud", providers: [provider({})] }), "providers.json field `mode` is invalid"],
      [file({ reasoningEffort: "huge" }), "providers.json field `reasoningEffort` is invalid"],
      [file({ providers: [provider({ name: 5 })] }), "providers.json field `name` must be a string"],
    ] as const) {
      expect(() => parseAiModelsConfigContents(contents), contents).toThrow(message);
    }
  });

  it("renames duplicate ids and keeps only the first subagent mark", () => {
    const settings = parseAiModelsConfigContents(file({
      providers: [
        provider({ id: "a", models: [{ id: "m", apiModel: "x", subagentPreferred: true }, { id: "m", apiModel: "y", subagentPreferred: true }] }),
        provider({ id: "a" }),
      ],
    }));
    expect(settings.providers.map((entry) => entry.id)).toEqual(["a", "a-2"]);
    expect(settings.providers[0]!.models.map((model) => [model.id, model.subagentPreferred])).toEqual([["m", true], ["m-2", false]]);
  });

  it("infers the mode from the selected provider", () => {
    const loopback = { baseUrl: "http://127.0.0.1:8080/v1" };
    expect(parseAiModelsConfigContents(file({ providers: [provider(loopback)] })).mode).toBe("local");
    expect(parseAiModelsConfigContents(file({ providers: [provider({ ...loopback, auth: "k" })] })).mode).toBe("user_key");
    expect(parseAiModelsConfigContents(file({ providers: [provider({ managed: true, authMode: "mirel-account", auth: "leak" })] }))).toMatchObject({ mode: "account", apiKey: "" });
    const legacy = parseAiModelsConfigContents(file({ model: "qwen" }));
    expect(legacy).toMatchObject({ mode: "default", baseUrl: "http://127.0.0.1:11434/v1", model: "qwen" });
    expect(providerNeedsAttention(parseAiModelsConfigContents(file({ mode: "user_key", providers: [provider({})] })))).toBe(true);
  });

  it("reads reasoning options from parameters and coerces the level", () => {
    const settings = parseAiModelsConfigContents(file({ providers: [provider({ models: [{ id: "m", model: "z", parameters: { reasoning: ["max", "bogus", "low"] }, thinkingLevel: "high", contextTokenLimit: "-5" }] })] }));
    const model = settings.providers[0]!.models[0]!;
    expect(model).toMatchObject({ apiModel: "z", reasoningOptions: ["low", "max"], thinkingLevel: "low", contextTokenLimit: 128000 });
  });
});

describe("writing providers.json", () => {
  it("keeps unknown keys, drops the top-level key in account mode and refuses non-object headers", () => {
    const seeded = file({ $schemaVersion: 3, apiKey: "old", custom: { keep: true }, providers: [provider({ managed: true, authMode: "mirel-account" })] });
    const settings = parseAiModelsConfigContents(seeded);
    const written = JSON.parse(modelsConfigContentsFromSettings(settings, seeded));
    expect(written).toMatchObject({ $schemaVersion: 3, custom: { keep: true }, mode: "account" });
    expect("apiKey" in written).toBe(false);
    expect(written.providers[0]).toMatchObject({ managed: true, authMode: "mirel-account" });
    expect("auth" in written.providers[0]).toBe(false);
    expect(modelsConfigContentsFromSettings(settings, seeded).endsWith("}\n")).toBe(true);

    const keyed = parseAiModelsConfigContents(file({ providers: [provider({ auth: "k", customHeaders: { "X-A": "1" } })] }));
    const out = JSON.parse(modelsConfigContentsFromSettings(keyed, "not json"));
    expect(out).toMatchObject({ $schemaVersion: 1, apiKey: "k", providers: [{ auth: "k", customHeaders: { "X-A": "1" } }] });
    keyed.providers[0]!.customHeaders = "[1]";
    expect(() => modelsConfigContentsFromSettings(keyed, "{}")).toThrow("providers.json field `customHeaders` must be a JSON object");
  });

  it("moves the level to the first option when its own option is removed", () => {
    const model = { ...newModel(1), reasoningOptions: ["low" as const, "medium" as const], thinkingLevel: "medium" as const };
    expect(toggleReasoningOption(model, "medium")).toMatchObject({ reasoningOptions: ["low"], thinkingLevel: "low" });
    expect(toggleReasoningOption({ ...model, reasoningOptions: ["low"], thinkingLevel: "low" }, "low").reasoningOptions).toEqual(["low"]);
    expect(toggleReasoningOption(model, "minimal").reasoningOptions).toEqual(["minimal", "low", "medium"]);
  });
});

describe("ordering and opening provider cards", () => {
  const settings = () => parseAiModelsConfigContents(file({
    selectedProviderId: "b", selectedModelId: "b1",
    providers: [
      provider({ id: "a", models: [{ id: "a1", apiModel: "x" }, { id: "a2", apiModel: "y" }, { id: "a3", apiModel: "z" }] }),
      provider({ id: "b", models: [{ id: "b1", apiModel: "x" }] }),
      provider({ id: "c", models: [{ id: "c1", apiModel: "x" }] }),
    ],
  }));
  const ids = (entries: { id: string }[]) => entries.map((entry) => entry.id);

  it("moves a dragged entry into the target's place", () => {
    const entries = [{ id: "a" }, { id: "b" }, { id: "c" }, { id: "d" }];
    for (const [moved, target, expected] of [
      ["a", "c", "bcad"],
      ["d", "b", "adbc"],
      ["b", "b", "abcd"],
      ["x", "b", "abcd"],
      ["a", "x", "abcd"],
    ] as const) {
      expect(ids(moveEntry(entries, moved, target)).join("")).toBe(expected);
    }
  });

  it("reorders providers and a provider's models, keeping the selection and the saved order", () => {
    const moved = moveModel(moveProvider(settings(), "c", "a"), "a", "a3", "a1");
    expect(ids(moved.providers)).toEqual(["c", "a", "b"]);
    expect(ids(moved.providers[1]!.models)).toEqual(["a3", "a1", "a2"]);
    expect([moved.selectedProviderId, moved.selectedModelId]).toEqual(["b", "b1"]);
    const written = JSON.parse(modelsConfigContentsFromSettings(moved, ""));
    expect(written.providers.map((entry: { id: string }) => entry.id)).toEqual(["c", "a", "b"]);
  });

  it("opens and closes one card at a time", () => {
    const open = toggleOpen(new Set(["a"]), "b");
    expect([...open].sort()).toEqual(["a", "b"]);
    expect([...toggleOpen(open, "a")]).toEqual(["b"]);
  });
});
