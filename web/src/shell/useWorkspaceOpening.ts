import { useCallback, useEffect, useRef, useState } from "react";
import {
  listDir,
  startupFilePaths,
  startWorkspaceWatcher,
  stopWorkspaceWatcher,
  WORKSPACE_FILES_CHANGED_EVENT,
  type DirectoryEntry,
  type WorkspaceFilesChanged,
} from "../bridge/commands";
import { pickDirectory } from "../bridge/dialogs";
import {
  listenToBackendEvent,
  SECOND_INSTANCE_LAUNCH_EVENT,
  startupWorkspacePath,
  subscribeBackendEvent,
  takePendingSecondaryFilePaths,
  takePendingSecondaryWorkspacePath,
} from "../bridge/invoke";
import { errorI18nMessage, i18nMessage, type I18nMessage } from "../i18n/messages";
import {
  buildWorkspaceMemory,
  initialEditorLayout,
  memoryEntryFor,
  pushRecentWorkspace,
  readRecentWorkspaces,
  readWorkspaceMemory,
  restoreTarget,
  writeRecentWorkspaces,
  writeWorkspaceMemory,
  type EditorLayoutState,
} from "../workspace/memory";
import { externalWindowsPath, isPathOrChild, isSamePath } from "../workspace/paths";
import { TimeLimitExceeded, withTimeLimit } from "../workspace/timeLimit";

export const WORKSPACE_SWITCH_TIMEOUT_MS = 30_000;

export type SwitchSource = "internal" | "secondary-instance";

// The remembered tabs of the open workspace. With no editor yet they stay in the memory record
// unchanged and no tab opens.
interface RememberedTabs {
  openPaths: string[];
  editorLayout: EditorLayoutState;
  selectedPath: string | null;
}

interface Restored {
  path: string;
  listed: boolean;
  entries: DirectoryEntry[];
  tabs: RememberedTabs;
  openedCount: number;
}


// Watcher starts and stops reach the back end one after the other, in the page's order.
let watcherCalls: Promise<unknown> = Promise.resolve();
function serialWatcherCall<T>(call: () => Promise<T>): Promise<T> {
  const next = watcherCalls.then(call, call);
  watcherCalls = next.catch(() => undefined);
  return next;
}

function rememberedTabsFor(path: string): RememberedTabs {
  const entry = memoryEntryFor(readWorkspaceMemory(), path);
  if (!entry) return { openPaths: [], editorLayout: initialEditorLayout(), selectedPath: null };
  const selected = entry.selectedPath && isPathOrChild(entry.selectedPath, path) ? entry.selectedPath : null;
  return { openPaths: entry.openPaths, editorLayout: entry.editorLayout, selectedPath: selected };
}

// Hooks that confirm a switch; areas that can refuse (agent tasks, plugin panels) plug in here.
export type SwitchConfirmation = (current: string | null, target: string, source: SwitchSource) => Promise<boolean>;

export interface WorkspaceOpening {
  workspacePath: string | null;
  tree: DirectoryEntry[];
  treeLoading: boolean;
  selectedPath: string | null;
  recentWorkspaces: string[];
  switchingTo: string | null;
  restored: boolean;
  openWorkspace: () => Promise<void>;
  openWorkspacePath: (path: string, options?: { source?: SwitchSource }) => Promise<boolean>;
  openRecentWorkspace: (path: string) => Promise<boolean>;
  closeWorkspace: () => void;
  refreshWorkspace: () => Promise<void>;
  persistCurrentWorkspaceMemory: () => void;
  loadDirectory: (path: string, options?: { silent?: boolean }) => Promise<DirectoryEntry[]>;
}

export function useWorkspaceOpening(
  setStatus: (message: I18nMessage) => void,
  confirmSwitch: SwitchConfirmation,
): WorkspaceOpening {
  const [workspacePath, setWorkspacePath] = useState<string | null>(null);
  const [tree, setTree] = useState<DirectoryEntry[]>([]);
  const [treeLoading, setTreeLoading] = useState(false);
  const [selectedPath, setSelectedPath] = useState<string | null>(null);
  const [recentWorkspaces, setRecentWorkspaces] = useState<string[]>(readRecentWorkspaces);
  const [switchingTo, setSwitchingTo] = useState<string | null>(null);
  const [restored, setRestored] = useState(false);
  // A folder that could not be listed is not watched either: its listing error stays the status.
  const [watchable, setWatchable] = useState(false);
  const tabs = useRef<RememberedTabs>({ openPaths: [], editorLayout: initialEditorLayout(), selectedPath: null });
  const current = useRef<{ workspacePath: string | null; selectedPath: string | null }>({ workspacePath: null, selectedPath: null });
  current.current = { workspacePath, selectedPath };
  const switching = useRef(false);
  const savingPaused = useRef(false);
  const restoredRef = useRef(false);

  const persistCurrentWorkspaceMemory = useCallback(() => {
    const { workspacePath: path, selectedPath: selected } = current.current;
    const memory = buildWorkspaceMemory(
      readWorkspaceMemory(),
      { workspacePath: path, selectedPath: selected, openPaths: tabs.current.openPaths, editorLayout: tabs.current.editorLayout },
      Date.now(),
    );
    writeWorkspaceMemory(memory);
  }, []);

  // The listing, or null (with the error shown) when the folder cannot be listed.
  const listDirectory = useCallback(
    async (path: string, options: { silent?: boolean } = {}): Promise<DirectoryEntry[] | null> => {
      if (!options.silent) setTreeLoading(true);
      try {
        const entries = await listDir(path);
        if (!options.silent) setStatus(i18nMessage("status.loadedEntries", { count: entries.length }));
        return entries;
      } catch (error) {
        setStatus(errorI18nMessage(error));
        return null;
      } finally {
        if (!options.silent) setTreeLoading(false);
      }
    },
    [setStatus],
  );
  const loadDirectory = useCallback(
    async (path: string, options: { silent?: boolean } = {}) => (await listDirectory(path, options)) ?? [],
    [listDirectory],
  );

  const restoreWorkspace = useCallback(
    async (path: string): Promise<Restored> => {
      const entries = await listDirectory(path);
      return { path, listed: entries !== null, entries: entries ?? [], tabs: rememberedTabsFor(path), openedCount: 0 };
    },
    [listDirectory],
  );

  const install = useCallback((result: Restored) => {
    tabs.current = result.tabs;
    setWatchable(result.listed);
    setWorkspacePath(result.path);
    setTree(result.entries);
    setSelectedPath(result.tabs.selectedPath);
    setRecentWorkspaces((list) => {
      const next = pushRecentWorkspace(list, result.path);
      writeRecentWorkspaces(next);
      return next;
    });
  }, []);

  // Start-up: the command line's folder, else the remembered one, with its remembered tabs.
  useEffect(() => {
    let disposed = false;
    void (async () => {
      try {
        const [, startupPath] = await Promise.all([startupFilePaths(), startupWorkspacePath()]);
        const target = restoreTarget(startupPath, readWorkspaceMemory(), readRecentWorkspaces());
        if (target && !disposed) {
          const result = await restoreWorkspace(target);
          if (disposed) return;
          install(result);
          setStatus(i18nMessage("status.restoredWorkspaceMemory", { count: result.openedCount }));
        }
      } catch (error) {
        if (!disposed) setStatus(errorI18nMessage(error));
      } finally {
        // Launch files open in the editor once it exists; until then they are only taken.
        if (!disposed) {
          restoredRef.current = true;
          setRestored(true);
        }
      }
    })();
    return () => {
      disposed = true;
    };
  }, [install, restoreWorkspace, setStatus]);

  const openWorkspacePath = useCallback(
    async (path: string, options: { source?: SwitchSource } = {}) => {
      if (switching.current) return false;
      const target = externalWindowsPath(path);
      switching.current = true;
      try {
        if (!(await confirmSwitch(current.current.workspacePath, target, options.source ?? "internal"))) return false;
        setSwitchingTo(target);
        if (restoredRef.current) persistCurrentWorkspaceMemory();
        savingPaused.current = true;
        let result: Restored;
        try {
          result = await withTimeLimit(restoreWorkspace(target), WORKSPACE_SWITCH_TIMEOUT_MS);
        } catch (error) {
          if (error instanceof TimeLimitExceeded) {
            setTreeLoading(false);
            setStatus(i18nMessage("workspace.switching.timeout"));
            return false;
          }
          throw error;
        }
        install(result);
        return true;
      } finally {
        savingPaused.current = false;
        setSwitchingTo(null);
        switching.current = false;
      }
    },
    [confirmSwitch, install, persistCurrentWorkspaceMemory, restoreWorkspace, setStatus],
  );

  const openWorkspace = useCallback(async () => {
    try {
      const folder = await pickDirectory();
      if (folder) await openWorkspacePath(folder);
    } catch (error) {
      setStatus(errorI18nMessage(error));
    }
  }, [openWorkspacePath, setStatus]);

  const openRecentWorkspace = useCallback(
    async (path: string) => {
      try {
        return await openWorkspacePath(path);
      } catch (error) {
        setStatus(errorI18nMessage(error));
        return false;
      }
    },
    [openWorkspacePath, setStatus],
  );

  const closeWorkspace = useCallback(() => {
    persistCurrentWorkspaceMemory();
    tabs.current = { openPaths: [], editorLayout: initialEditorLayout(), selectedPath: null };
    setWorkspacePath(null);
    setTree([]);
    setSelectedPath(null);
    setStatus(i18nMessage("status.workspaceClosed"));
  }, [persistCurrentWorkspaceMemory, setStatus]);

  const refreshWorkspace = useCallback(async () => {
    const path = current.current.workspacePath;
    if (!path) return;
    const entries = await listDirectory(path);
    if (current.current.workspacePath !== path) return;
    setTree(entries ?? []);
    setWatchable(entries !== null);
  }, [listDirectory]);

  // Memory snapshots follow every change once the start-up restore is done.
  useEffect(() => {
    if (restored && !savingPaused.current) persistCurrentWorkspaceMemory();
  }, [restored, workspacePath, selectedPath, persistCurrentWorkspaceMemory]);

  useEffect(() => {
    const save = () => {
      if (restoredRef.current && !savingPaused.current) persistCurrentWorkspaceMemory();
    };
    window.addEventListener("beforeunload", save);
    window.addEventListener("pagehide", save);
    return () => {
      window.removeEventListener("beforeunload", save);
      window.removeEventListener("pagehide", save);
    };
  }, [persistCurrentWorkspaceMemory]);

  // Second launches: after the restore, take what they handed over; runs never overlap.
  useEffect(() => {
    if (!restored) return;
    let disposed = false;
    let running = false;
    let again = false;
    const run = async () => {
      if (running) {
        again = true;
        return;
      }
      running = true;
      try {
        do {
          again = false;
          for (;;) {
            const [path, files] = await Promise.all([takePendingSecondaryWorkspacePath(), takePendingSecondaryFilePaths()]);
            if (disposed || (!path && files.length === 0)) break;
            const open = current.current.workspacePath;
            if (path && !(open && isSamePath(open, path))) {
              await openWorkspacePath(path, { source: "secondary-instance" });
            }
          }
        } while (again && !disposed);
      } catch (error) {
        if (!disposed) setStatus(errorI18nMessage(error));
      } finally {
        running = false;
      }
    };
    const unsubscribe = subscribeBackendEvent<null>(SECOND_INSTANCE_LAUNCH_EVENT, () => void run());
    void run();
    return () => {
      disposed = true;
      unsubscribe();
    };
  }, [restored, openWorkspacePath, setStatus]);

  // The back end watches the open workspace; changes of the root's own entries reload the tree.
  useEffect(() => {
    if (!workspacePath || !watchable) {
      void serialWatcherCall(stopWorkspaceWatcher).catch(() => undefined);
      return;
    }
    let disposed = false;
    let unsubscribe: (() => void) | null = null;
    void (async () => {
      try {
        await serialWatcherCall(() => startWorkspaceWatcher(workspacePath));
        if (disposed) return;
        const off = await listenToBackendEvent<WorkspaceFilesChanged>(WORKSPACE_FILES_CHANGED_EVENT, (payload) => {
          if (!isSamePath(payload.root, workspacePath)) return;
          const touchesRoot =
            payload.overflow ||
            payload.paths.some((path) => isSamePath(path.slice(0, Math.max(path.lastIndexOf("/"), 1)), workspacePath));
          if (touchesRoot) {
            void loadDirectory(workspacePath, { silent: true }).then((entries) => {
              if (!disposed) setTree(entries);
            });
          }
        });
        if (disposed) off?.();
        else unsubscribe = off;
      } catch (error) {
        if (!disposed) setStatus(errorI18nMessage(error));
      }
    })();
    return () => {
      disposed = true;
      unsubscribe?.();
    };
  }, [workspacePath, watchable, loadDirectory, setStatus]);

  return {
    workspacePath, tree, treeLoading, selectedPath, recentWorkspaces, switchingTo, restored,
    openWorkspace, openWorkspacePath, openRecentWorkspace, closeWorkspace, refreshWorkspace,
    persistCurrentWorkspaceMemory, loadDirectory,
  };
}
