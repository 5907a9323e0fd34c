import { describe, expect, it } from "vitest";
import { shouldBlockBrowserShortcut, type GuardTarget } from "./shortcutGuard";
import { windowKindFromSearch } from "./windowKind";

const key = (k: string, mods: Partial<{ ctrl: boolean; meta: boolean; alt: boolean; shift: boolean; handled: boolean }>) => ({
  key: k,
  ctrlKey: mods.ctrl ?? false,
  metaKey: mods.meta ?? false,
  altKey: mods.alt ?? false,
  shiftKey: mods.shift ?? false,
  defaultPrevented: mods.handled ?? false,
});

const element = (tagName: string, attrs: Record<string, string> = {}, extra: Partial<GuardTarget> = {}): GuardTarget => ({
  tagName,
  getAttribute: (name) => attrs[name] ?? null,
  closest: () => null,
  ...extra,
});

describe("browser shortcut guard", () => {
  const body = element("div");
  it.each([
    ["Ctrl+A on the background", key("a", { ctrl: true }), body, true],
    ["Ctrl+G on the background", key("G", { ctrl: true }), body, true],
    ["Meta+A on the background", key("a", { meta: true }), body, true],
    ["Ctrl+Shift+A", key("a", { ctrl: true, shift: true }), body, false],
    ["Ctrl+Alt+G", key("g", { ctrl: true, alt: true }), body, false],
    ["already handled", key("a", { ctrl: true, handled: true }), body, false],
    ["Ctrl+B", key("b", { ctrl: true }), body, false],
    ["Ctrl+A in a textarea", key("a", { ctrl: true }), element("TEXTAREA"), false],
    ["Ctrl+A in a text input", key("a", { ctrl: true }), element("INPUT"), false],
    ["Ctrl+A in a search input", key("a", { ctrl: true }), element("INPUT", { type: "search" }), false],
    ["Ctrl+A on a checkbox", key("a", { ctrl: true }), element("INPUT", { type: "checkbox" }), true],
    ["Ctrl+A in content-editable", key("a", { ctrl: true }), element("DIV", {}, { isContentEditable: true }), false],
    ["Ctrl+A in a role=textbox", key("a", { ctrl: true }), element("DIV", { role: "textbox" }), false],
    ["Ctrl+A in the code editor", key("a", { ctrl: true }), element("SPAN", {}, { closest: () => ({}) }), false],
  ])("%s", (_name, event, target, blocked) => {
    expect(shouldBlockBrowserShortcut(event, target)).toBe(blocked);
  });
});

describe("window kind", () => {
  it.each([
    ["", "main"],
    ["?mirel_aiWindow=completion-toast&title=x", "completion-toast"],
    ["?mirel_aiWindow=other", "main"],
    ["?mirel_aiWindow=Completion-Toast", "main"],
  ])("%s", (search, kind) => {
    expect(windowKindFromSearch(search)).toBe(kind);
  });
});
