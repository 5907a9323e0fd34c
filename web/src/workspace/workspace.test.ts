import { beforeEach, describe, expect, it, vi } from "vitest";
import { TimeLimitExceeded, withTimeLimit } from "./timeLimit";
import { installLocalStorage, type MemoryStorage } from "../testing/memoryStorage";
import { parseLayoutState, DEFAULT_LAYOUT } from "./layoutState";
import {
  buildWorkspaceMemory,
  initialEditorLayout,
  pushRecentWorkspace,
  readRecentWorkspaces,
  readWorkspaceMemory,
  restoreTarget,
  sanitizeEditorLayout,
  sanitizeWorkspaceMemory,
  WORKSPACE_MEMORY_KEY,
} from "./memory";
import { externalWindowsPath, isPathOrChild, isSamePath, workspaceMemoryKey } from "./paths";
import { parseWindowState, positionVisible, restoredSize } from "./windowState";

let storage: MemoryStorage;
beforeEach(() => {
  storage = installLocalStorage();
});

describe("paths", () => {
  it("compare exactly after trimming trailing separators", () => {
    expect(externalWindowsPath("/w/Proj/")).toBe("/w/Proj");
    expect(externalWindowsPath("/")).toBe("/");
    expect(isSamePath("/w/Proj", "/w/Proj//")).toBe(true);
    expect(isSamePath("/w/proj", "/w/Proj")).toBe(false);
    expect(isPathOrChild("/w/Proj/src/a.c", "/w/Proj")).toBe(true);
    expect(isPathOrChild("/w/Project", "/w/Proj")).toBe(false);
    expect(isPathOrChild("/etc", "/")).toBe(true);
    expect(workspaceMemoryKey(" /w/Proj/ ")).toBe("/w/Proj");
  });
});

describe("workspace memory", () => {
  const layout = {
    layout: { kind: "split", orientation: "row", children: [{ kind: "group", groupId: "a" }, { kind: "group", groupId: "gone" }], sizes: [0, -1] },
    groups: {
      a: { id: "a", tabIds: ["/w/x.md", "/w/x.md", "/w/closed.c", "/w/y.c"], activeTabId: "/w/closed.c", viewModes: { "/w/x.md": "markdownPreview", "/w/y.c": "bogus" } },
    },
    activeGroupId: "nope",
  };

  it("sanitises the stored editor layout", () => {
    const sanitized = sanitizeEditorLayout(layout, ["/w/x.md", "/w/y.c"]);
    expect(sanitized.layout).toEqual({ kind: "split", orientation: "row", children: [{ kind: "group", groupId: "a" }], sizes: [1] });
    expect(sanitized.groups.a).toEqual({ id: "a", tabIds: ["/w/x.md", "/w/y.c"], activeTabId: "/w/y.c", viewModes: { "/w/x.md": "markdownPreview" } });
    expect(sanitized.activeGroupId).toBe("a");
    expect(sanitizeEditorLayout(layout, [])).toEqual(initialEditorLayout());
    expect(sanitizeEditorLayout({ layout: { kind: "split", orientation: "diagonal", children: [] }, groups: {} }, ["/w/a"]))
      .toEqual(initialEditorLayout(["/w/a"]));
  });

  it("ignores foreign, malformed and wrong-version records", () => {
    for (const stored of ["{", "[]", "null", JSON.stringify({ version: 2, workspacePath: "/w" }), JSON.stringify("text")]) {
      storage.setItem(WORKSPACE_MEMORY_KEY, stored);
      expect(readWorkspaceMemory()).toBeNull();
    }
    storage.failing = true;
    expect(readWorkspaceMemory()).toBeNull();
  });

  it("gives the top-level workspace an entry and replaces only the current one", () => {
    const memory = sanitizeWorkspaceMemory({ version: 1, workspacePath: "/w/a", selectedPath: null, openPaths: ["/w/a/1.c"], updatedAt: 5, workspaces: {} });
    expect(memory?.workspaces["/w/a"]?.openPaths).toEqual(["/w/a/1.c"]);
    const next = buildWorkspaceMemory(memory, { workspacePath: "/w/b/", selectedPath: null, openPaths: [], editorLayout: initialEditorLayout() }, 9);
    expect(Object.keys(next.workspaces).sort()).toEqual(["/w/a", "/w/b"]);
    expect(next.workspaces["/w/a"]?.openPaths).toEqual(["/w/a/1.c"]);
    expect(next.updatedAt).toBe(9);
  });

  it("picks the start-up target in order", () => {
    const memory = sanitizeWorkspaceMemory({
      version: 1, workspacePath: null, openPaths: [], workspaces: {
        "/old": { workspacePath: "/old", openPaths: [], updatedAt: 1 },
        "/new": { workspacePath: "/new/", openPaths: [], updatedAt: 2 },
      },
    });
    expect(restoreTarget("/cli/", memory, ["/recent"])).toBe("/cli");
    expect(restoreTarget(null, memory, ["/recent"])).toBe("/new");
    expect(restoreTarget(null, null, ["/recent"])).toBe("/recent");
    expect(restoreTarget(null, null, [])).toBeNull();
  });

  it("keeps eleven distinct recent workspaces, newest first", () => {
    let list: string[] = [];
    for (let i = 0; i < 12; i += 1) list = pushRecentWorkspace(list, `/w/${i}`);
    list = pushRecentWorkspace(list, "/w/5/");
    expect(list).toHaveLength(11);
    expect(list[0]).toBe("/w/5");
    expect(list).not.toContain("/w/0");
    storage.setItem("mirel_ai.recentWorkspaces", JSON.stringify(["/a", 3, "/a/", "/b"]));
    expect(readRecentWorkspaces()).toEqual(["/a", "/b"]);
  });
});

describe("window and layout state", () => {
  const state = { version: 1 as const, width: 1500, height: 900, x: 10, y: 20, maximized: true, scaleFactor: 1.5, updatedAt: 1 };

  it("uses only complete states of a usable size", () => {
    expect(parseWindowState(state)).toEqual(state);
    expect(parseWindowState({ ...state, width: 400, height: 300 })).toBeNull();
    expect(parseWindowState({ ...state, version: 2 })).toBeNull();
    expect(parseWindowState({ ...state, x: Number.NaN })).toBeNull();
    expect(parseWindowState({ ...state, scaleFactor: 0 })).toBeNull();
    expect(parseWindowState({ ...state, maximized: "yes" })?.maximized).toBe(false);
  });

  it("scales the size but never below the minimum window", () => {
    expect(restoredSize(state, 1)).toEqual({ width: 1000, height: 600 });
    expect(restoredSize({ ...state, width: 1200, height: 700 }, 1)).toEqual({ width: 980, height: 560 });
    expect(restoredSize({ ...state, scaleFactor: 1 }, 1)).toEqual({ width: 1500, height: 900 });
  });

  it("restores a position only where a monitor still shows it", () => {
    const monitor = { name: null, scaleFactor: 1, position: { x: 0, y: 0 }, size: { width: 1400, height: 900 }, workArea: { position: { x: 0, y: 0 }, size: { width: 1400, height: 900 } } };
    expect(positionVisible({ x: 100, y: 100, width: 1000, height: 600 }, [monitor])).toBe(true);
    expect(positionVisible({ x: 1300, y: 100, width: 1000, height: 600 }, [monitor])).toBe(false);
    expect(positionVisible({ x: 3000, y: 100, width: 1000, height: 600 }, [monitor])).toBe(false);
    expect(positionVisible({ x: 3000, y: 100, width: 1000, height: 600 }, null)).toBe(true);
  });

  it("reads layout records of both versions, clamping values", () => {
    expect(parseLayoutState(undefined)).toEqual(DEFAULT_LAYOUT);
    expect(parseLayoutState({ version: 1, terminalOpen: true }).workbenchPanelMode).toBe("editor-terminal");
    expect(parseLayoutState({ version: 1, terminalOpen: false }).workbenchPanelMode).toBe("editor");
    const read = parseLayoutState({ version: 2, leftPaneWidth: 9999, rightPaneWidth: -3, workbenchPanelMode: "odd", editorZoomPercent: 20, fileTreeOpen: "x" });
    expect(read).toMatchObject({ leftPaneWidth: 560, rightPaneWidth: 360, workbenchPanelMode: "side-panels", editorZoomPercent: 50, fileTreeOpen: true });
    expect(parseLayoutState({ version: 3, workbenchPanelMode: "editor" })).toEqual(DEFAULT_LAYOUT);
  });
});

describe("time limit of a switch", () => {
  it("gives up after the limit and passes an earlier answer through", async () => {
    vi.useFakeTimers();
    try {
      const slow = withTimeLimit(new Promise(() => undefined), 30_000);
      const rejected = expect(slow).rejects.toBeInstanceOf(TimeLimitExceeded);
      await vi.advanceTimersByTimeAsync(29_999);
      await vi.advanceTimersByTimeAsync(1);
      await rejected;
      const quick = withTimeLimit(Promise.resolve("listed"), 30_000);
      await expect(quick).resolves.toBe("listed");
    } finally {
      vi.useRealTimers();
    }
  });
});
