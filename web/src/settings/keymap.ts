// Editor shortcut presets and the detection of keys bound to two actions.
import type { KeymapPreset } from "./ideSettings";

export type ShortcutCategory = "common" | "editing" | "navigation" | "reze";
export interface Shortcut { id: string; action: string; keys: string[]; category: ShortcutCategory }

const COMMON: Shortcut[] = [
  { id: "save", action: "save", keys: ["Ctrl+S"], category: "common" },
  { id: "find", action: "find", keys: ["Ctrl+F"], category: "common" },
  { id: "findNext", action: "findNext", keys: ["F3"], category: "common" },
  { id: "findPrevious", action: "findPrevious", keys: ["Shift+F3"], category: "common" },
  { id: "undo", action: "undo", keys: ["Ctrl+Z"], category: "editing" },
  { id: "redo", action: "redo", keys: ["Ctrl+Y", "Ctrl+Shift+Z"], category: "editing" },
  { id: "goToLine", action: "goToLine", keys: ["Ctrl+G"], category: "navigation" },
  { id: "nextDiagnostic", action: "nextDiagnostic", keys: ["F6"], category: "navigation" },
];

const PRESET_SHORTCUTS: Record<KeymapPreset, Shortcut[]> = {
  default: [],
  notepadpp: [
    { id: "notepadppDuplicateLine", action: "duplicateLine", keys: ["Ctrl+D"], category: "editing" },
    { id: "notepadppDeleteLine", action: "deleteLine", keys: ["Ctrl+L"], category: "editing" },
    { id: "notepadppIndent", action: "indent", keys: ["Ctrl+]"], category: "editing" },
    { id: "notepadppOutdent", action: "outdent", keys: ["Ctrl+["], category: "editing" },
  ],
  vscode: [
    { id: "vscodeMoveLineUp", action: "moveLineUp", keys: ["Alt+Up"], category: "editing" },
    { id: "vscodeMoveLineDown", action: "moveLineDown", keys: ["Alt+Down"], category: "editing" },
    { id: "vscodeCopyLineUp", action: "copyLineUp", keys: ["Shift+Alt+Up"], category: "editing" },
    { id: "vscodeCopyLineDown", action: "copyLineDown", keys: ["Shift+Alt+Down"], category: "editing" },
    { id: "vscodeDeleteLine", action: "deleteLine", keys: ["Ctrl+Shift+K"], category: "editing" },
  ],
  reze: [
    { id: "rezeToggleComment", action: "toggleComment", keys: ["Ctrl+K"], category: "editing" },
    { id: "rezeBuild", action: "build", keys: ["F7"], category: "reze" },
    { id: "rezeDownload", action: "download", keys: ["F8"], category: "reze" },
    { id: "rezeStartDebug", action: "startDebug", keys: ["Ctrl+F5"], category: "reze" },
    { id: "rezeToggleBreakpoint", action: "toggleBreakpoint", keys: ["F9"], category: "reze" },
    { id: "rezeStepOver", action: "stepOver", keys: ["F10"], category: "reze" },
    { id: "rezeStepInto", action: "stepInto", keys: ["F11"], category: "reze" },
  ],
};

export const shortcutsOf = (preset: KeymapPreset): Shortcut[] => [...COMMON, ...PRESET_SHORTCUTS[preset]];

const MODIFIERS: Record<string, string> = { control: "Ctrl", ctrl: "Ctrl", shift: "Shift", command: "Meta", cmd: "Meta", meta: "Meta", option: "Alt", alt: "Alt" };
const ARROWS: Record<string, string> = { up: "Up", down: "Down", left: "Left", right: "Right", arrowup: "ArrowUp", arrowdown: "ArrowDown", arrowleft: "ArrowLeft", arrowright: "ArrowRight" };

export function normalizeShortcutKey(key: string): string {
  return key
    .split("+")
    .map((part) => part.trim().toLowerCase())
    .filter((part) => part !== "")
    .map((part) => MODIFIERS[part] ?? ARROWS[part] ?? (/^f\d{1,2}$/.test(part) || part.length === 1 ? part.toUpperCase() : part))
    .join("+");
}

export interface ShortcutConflict { key: string; ids: string[] }

// A key bound by two or more shortcut ids, sorted by key.
export function shortcutConflicts(shortcuts: readonly Shortcut[]): ShortcutConflict[] {
  const byKey = new Map<string, Set<string>>();
  for (const shortcut of shortcuts) {
    for (const key of shortcut.keys) {
      const normal = normalizeShortcutKey(key);
      if (!byKey.has(normal)) byKey.set(normal, new Set());
      byKey.get(normal)!.add(shortcut.id);
    }
  }
  return [...byKey]
    .filter(([, ids]) => ids.size > 1)
    .map(([key, ids]) => ({ key, ids: [...ids] }))
    .sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
}
