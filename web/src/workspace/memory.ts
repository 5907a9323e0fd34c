import { isRecord, readJson, writeJson } from "../storage/localStore";
import { externalWindowsPath, isSamePath, workspaceMemoryKey } from "./paths";

// What the shell remembers per workspace: the open files, the selected tree path and the editor
// layout. Stored under one key; a record of another version is ignored whole.

export const WORKSPACE_MEMORY_KEY = "mirel_ai.workspaceMemory";
export const RECENT_FILES_KEY = "mirel_ai.recentFiles";
export const RECENT_WORKSPACES_KEY = "mirel_ai.recentWorkspaces";
export const INITIAL_GROUP_ID = "editor-group-root";
const MAX_RECENT_FILES = 10;
export const MAX_RECENT_WORKSPACES = 11;

export type LayoutNode =
  | { kind: "group"; groupId: string }
  | { kind: "split"; orientation: "row" | "column"; children: LayoutNode[]; sizes: number[] };

export interface EditorGroupState {
  id: string;
  tabIds: string[];
  activeTabId: string | null;
  viewModes: Record<string, "markdownPreview" | "markdownSource" | "htmlPreview">;
}

export interface EditorLayoutState {
  layout: LayoutNode;
  groups: Record<string, EditorGroupState>;
  activeGroupId: string;
}

export interface WorkspaceMemoryEntry {
  workspacePath: string | null;
  selectedPath: string | null;
  openPaths: string[];
  editorLayout: EditorLayoutState;
  updatedAt: number;
}

export interface WorkspaceMemory extends WorkspaceMemoryEntry {
  version: 1;
  workspaces: Record<string, WorkspaceMemoryEntry>;
}

export function initialEditorLayout(openPaths: string[] = []): EditorLayoutState {
  return {
    layout: { kind: "group", groupId: INITIAL_GROUP_ID },
    groups: {
      [INITIAL_GROUP_ID]: {
        id: INITIAL_GROUP_ID,
        tabIds: [...openPaths],
        activeTabId: openPaths.length > 0 ? openPaths[openPaths.length - 1]! : null,
        viewModes: {},
      },
    },
    activeGroupId: INITIAL_GROUP_ID,
  };
}

const asString = (value: unknown): string | null => (typeof value === "string" ? value : null);
const uniqueStrings = (value: unknown): string[] =>
  Array.isArray(value) ? [...new Set(value.filter((item): item is string => typeof item === "string"))] : [];

function sanitizeNode(value: unknown, groupIds: Set<string>, depth: number): LayoutNode | null {
  if (!isRecord(value) || depth > 32) return null;
  if (value.kind === "group") {
    return typeof value.groupId === "string" && groupIds.has(value.groupId) ? { kind: "group", groupId: value.groupId } : null;
  }
  if (value.kind !== "split" || (value.orientation !== "row" && value.orientation !== "column")) return null;
  if (!Array.isArray(value.children)) return null;
  const pairs: Array<[LayoutNode, unknown]> = [];
  value.children.forEach((child, index) => {
    const node = sanitizeNode(child, groupIds, depth + 1);
    if (node) pairs.push([node, Array.isArray(value.sizes) ? value.sizes[index] : undefined]);
  });
  if (pairs.length === 0) return null;
  const sizes = pairs.map(([, size]) => size);
  const valid = sizes.every((size) => typeof size === "number" && Number.isFinite(size) && size > 0) &&
    (sizes as number[]).reduce((sum, size) => sum + size, 0) > 0;
  return {
    kind: "split",
    orientation: value.orientation,
    children: pairs.map(([node]) => node),
    sizes: valid ? (sizes as number[]) : pairs.map(() => 1),
  };
}

function groupIdsOf(node: LayoutNode, out: string[] = []): string[] {
  if (node.kind === "group") out.push(node.groupId);
  else node.children.forEach((child) => groupIdsOf(child, out));
  return out;
}

const VIEW_MODES = new Set(["markdownPreview", "markdownSource", "htmlPreview"]);

export function sanitizeEditorLayout(value: unknown, openPaths: string[]): EditorLayoutState {
  if (openPaths.length === 0 || !isRecord(value) || !isRecord(value.groups)) return initialEditorLayout(openPaths);
  const open = new Set(openPaths);
  const groups: Record<string, EditorGroupState> = {};
  for (const [id, raw] of Object.entries(value.groups)) {
    if (!isRecord(raw)) continue;
    const tabIds = uniqueStrings(raw.tabIds).filter((tab) => open.has(tab));
    const active = asString(raw.activeTabId);
    const viewModes: EditorGroupState["viewModes"] = {};
    if (isRecord(raw.viewModes)) {
      for (const [tab, mode] of Object.entries(raw.viewModes)) {
        if (tabIds.includes(tab) && typeof mode === "string" && VIEW_MODES.has(mode)) {
          viewModes[tab] = mode as EditorGroupState["viewModes"][string];
        }
      }
    }
    groups[id] = {
      id,
      tabIds,
      activeTabId: active !== null && tabIds.includes(active) ? active : (tabIds[tabIds.length - 1] ?? null),
      viewModes,
    };
  }
  const layout = sanitizeNode(value.layout, new Set(Object.keys(groups)), 0);
  if (!layout) return initialEditorLayout(openPaths);
  const used = groupIdsOf(layout);
  const kept: Record<string, EditorGroupState> = {};
  for (const id of used) kept[id] = groups[id]!;
  const activeGroupId = typeof value.activeGroupId === "string" && used.includes(value.activeGroupId) ? value.activeGroupId : used[0]!;
  return { layout, groups: kept, activeGroupId };
}

function sanitizeEntry(value: unknown): WorkspaceMemoryEntry | null {
  if (!isRecord(value)) return null;
  const openPaths = uniqueStrings(value.openPaths);
  return {
    workspacePath: asString(value.workspacePath),
    selectedPath: asString(value.selectedPath),
    openPaths,
    editorLayout: sanitizeEditorLayout(value.editorLayout, openPaths),
    updatedAt: typeof value.updatedAt === "number" && Number.isFinite(value.updatedAt) ? value.updatedAt : 0,
  };
}

export function sanitizeWorkspaceMemory(value: unknown): WorkspaceMemory | null {
  if (!isRecord(value) || value.version !== 1) return null;
  const top = sanitizeEntry(value);
  if (!top) return null;
  const workspaces: Record<string, WorkspaceMemoryEntry> = {};
  if (isRecord(value.workspaces)) {
    for (const [key, raw] of Object.entries(value.workspaces)) {
      const entry = sanitizeEntry(raw);
      if (entry) workspaces[key] = entry;
    }
  }
  // A top-level workspace without an entry of its own gets one from the top-level fields.
  if (top.workspacePath) {
    const key = workspaceMemoryKey(top.workspacePath);
    if (!workspaces[key]) workspaces[key] = { ...top };
  }
  return { version: 1, ...top, workspaces };
}

export function readWorkspaceMemory(): WorkspaceMemory | null {
  return sanitizeWorkspaceMemory(readJson(WORKSPACE_MEMORY_KEY));
}

export function memoryEntryFor(memory: WorkspaceMemory | null, workspace: string): WorkspaceMemoryEntry | null {
  return memory?.workspaces[workspaceMemoryKey(workspace)] ?? null;
}

// The current workspace's snapshot replaces its entry; the others stay unchanged.
export function buildWorkspaceMemory(
  previous: WorkspaceMemory | null,
  snapshot: { workspacePath: string | null; selectedPath: string | null; openPaths: string[]; editorLayout: EditorLayoutState },
  now: number,
): WorkspaceMemory {
  const openPaths = [...new Set(snapshot.openPaths)];
  const entry: WorkspaceMemoryEntry = {
    workspacePath: snapshot.workspacePath,
    selectedPath: snapshot.selectedPath,
    openPaths,
    editorLayout: sanitizeEditorLayout(snapshot.editorLayout, openPaths),
    updatedAt: now,
  };
  const workspaces = { ...(previous?.workspaces ?? {}) };
  if (snapshot.workspacePath) workspaces[workspaceMemoryKey(snapshot.workspacePath)] = entry;
  return { version: 1, ...entry, workspaces };
}

export function writeWorkspaceMemory(memory: WorkspaceMemory): void {
  writeJson(WORKSPACE_MEMORY_KEY, memory);
}

// The workspace to open first: the command line's, the remembered one, the most recently
// updated entry's, the first recent workspace, or none.
export function restoreTarget(startupPath: string | null, memory: WorkspaceMemory | null, recent: string[]): string | null {
  let target = startupPath ?? memory?.workspacePath ?? null;
  if (!target && memory) {
    const newest = Object.values(memory.workspaces)
      .filter((entry) => entry.workspacePath)
      .sort((a, b) => b.updatedAt - a.updatedAt)[0];
    target = newest?.workspacePath ?? null;
  }
  target = target ?? recent[0] ?? null;
  return target ? externalWindowsPath(target) : null;
}

export function readRecentFiles(): string[] {
  const value = readJson(RECENT_FILES_KEY);
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string").slice(0, MAX_RECENT_FILES) : [];
}

export function pushRecentFile(list: string[], path: string): string[] {
  return [path, ...list.filter((item) => item !== path)].slice(0, MAX_RECENT_FILES);
}

export function readRecentWorkspaces(): string[] {
  const value = readJson(RECENT_WORKSPACES_KEY);
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  for (const item of value) {
    if (typeof item !== "string" || out.some((seen) => isSamePath(seen, item))) continue;
    out.push(externalWindowsPath(item));
  }
  return out.slice(0, MAX_RECENT_WORKSPACES);
}

export function pushRecentWorkspace(list: string[], path: string): string[] {
  const external = externalWindowsPath(path);
  return [external, ...list.filter((item) => !isSamePath(item, external))].slice(0, MAX_RECENT_WORKSPACES);
}

export function writeRecentWorkspaces(list: string[]): void {
  writeJson(RECENT_WORKSPACES_KEY, list);
}
