import { beforeEach, describe, expect, it } from "vitest";
import { installLocalStorage, type MemoryStorage } from "../testing/memoryStorage";
import { readBoolean, readStoredTheme, resolvedMotion, runConfigMigrations, writeStorage } from "./localStore";

let storage: MemoryStorage;
beforeEach(() => {
  storage = installLocalStorage();
});

describe("local storage", () => {
  it("migrates stored AI settings below version 1", () => {
    storage.setItem("mirel_ai.configVersion", "abc");
    storage.setItem("mirel_ai.aiSettings", JSON.stringify({ mode: "local", apiKey: "secret", model: "m", extra: 1 }));
    runConfigMigrations();
    expect(JSON.parse(storage.getItem("mirel_ai.aiSettings")!)).toEqual({ mode: "local", model: "m" });
    expect(storage.getItem("mirel_ai.configVersion")).toBe("1");
    storage.setItem("mirel_ai.aiSettings", "{broken");
    runConfigMigrations();
    expect(storage.getItem("mirel_ai.aiSettings")).toBe("{broken");
    storage.setItem("mirel_ai.configVersion", "0");
    runConfigMigrations();
    expect(storage.getItem("mirel_ai.aiSettings")).toBeNull();
  });

  it("falls back on missing, foreign or throwing storage", () => {
    storage.setItem("mirel_ai.theme", "vivid");
    expect(readStoredTheme()).toBe("fresh");
    storage.setItem("mirel_ai.theme", "neon");
    expect(readStoredTheme()).toBeNull();
    storage.setItem("flag", "yes");
    expect(readBoolean("flag", true)).toBe(true);
    storage.failing = true;
    expect(readBoolean("flag", false)).toBe(false);
    expect(() => writeStorage("mirel_ai.locale", "en-US")).not.toThrow();
    expect(() => runConfigMigrations()).not.toThrow();
    expect(resolvedMotion("system", true)).toBe("reduced");
    expect(resolvedMotion("full", true)).toBe("full");
  });
});
