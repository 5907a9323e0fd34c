import { afterEach, describe, expect, it, vi } from "vitest";
import type { BackendEvent, NativeBridge } from "./runtime";

type Global = { window?: unknown };

// A stand-in for the shell's bridge object, with the same surface.
function fakeBridge(answers: Record<string, unknown>) {
  const listeners = new Map<string, Set<(event: BackendEvent) => void>>();
  const channels = new Map<number, (message: unknown) => void>();
  let nextId = 1;
  const bridge: NativeBridge & { fire(event: string, payload: unknown): void; send(id: number, m: unknown): void } = {
    windowLabel: "main",
    invoke: vi.fn(async (command: string) => {
      if (command in answers) return answers[command];
      throw `Command ${command} not found`;
    }),
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    createChannel(onmessage) {
      const id = nextId++;
      channels.set(id, onmessage);
      return { id, onmessage, toJSON: () => `__CHANNEL__:${id}` };
    },
    closeChannel(id) {
      channels.delete(id);
    },
    fire(event, payload) {
      listeners.get(event)?.forEach((handler) => handler({ event, payload }));
    },
    send(id, message) {
      channels.get(id)?.(message);
    },
  };
  return bridge;
}

async function loadWith(windowValue: unknown) {
  vi.resetModules();
  (globalThis as Global).window = windowValue;
  return {
    invoke: await import("./invoke"),
    dialogs: await import("./dialogs"),
    runtime: await import("./runtime"),
  };
}

afterEach(() => {
  delete (globalThis as Global).window;
});

describe("outside the desktop shell", () => {
  it("takes every fallback", async () => {
    const { invoke, dialogs, runtime } = await loadWith({});
    expect(runtime.isDesktopRuntime()).toBe(false);
    await expect(invoke.invokeCommand("startup_workspace_path")).rejects.toThrow("Desktop runtime is not available");
    expect(await invoke.startupWorkspacePath()).toBeNull();
    expect(await invoke.takePendingSecondaryWorkspacePath()).toBeNull();
    expect(await invoke.takePendingSecondaryFilePaths()).toEqual([]);
    expect(await invoke.systemDeviceName()).toBeNull();
    expect(await invoke.listenToBackendEvent("mirel_ai_second_instance_launch", () => undefined)).toBeNull();
    await expect(dialogs.pickFile()).rejects.toThrow("Desktop runtime is not available");
    await expect(dialogs.pickSavePath()).rejects.toThrow("Desktop runtime is not available");
  });

  it("ignores a bridge object without the shell's runtime marker", async () => {
    const { runtime } = await loadWith({ __MIREL_IPC__: fakeBridge({}) });
    expect(runtime.isDesktopRuntime()).toBe(false);
  });
});

describe("inside the desktop shell", () => {
  it("passes answers and error values through", async () => {
    const bridge = fakeBridge({ startup_workspace_path: "/work/project", take_pending_secondary_file_paths: ["/a"] });
    const { invoke } = await loadWith({ __MIREL_IPC__: bridge, __MIREL_AI_DESKTOP__: true });
    expect(await invoke.startupWorkspacePath()).toBe("/work/project");
    expect(await invoke.takePendingSecondaryFilePaths()).toEqual(["/a"]);
    await expect(invoke.invokeCommand("nope")).rejects.toBe("Command nope not found");
  });

  it("removes a listener whose registration finished after its owner went away", async () => {
    const bridge = fakeBridge({});
    const { invoke } = await loadWith({ __MIREL_IPC__: bridge, __MIREL_AI_DESKTOP__: true });
    const early = vi.fn();
    const dispose = invoke.subscribeBackendEvent("evt", early);
    dispose(); // before the registration promise settled
    await Promise.resolve();
    await Promise.resolve();
    bridge.fire("evt", 1);
    expect(early).not.toHaveBeenCalled();

    const live = vi.fn();
    const stop = invoke.subscribeBackendEvent("evt", live);
    await Promise.resolve();
    await Promise.resolve();
    bridge.fire("evt", { n: 2 });
    expect(live).toHaveBeenCalledWith({ n: 2 });
    stop();
    bridge.fire("evt", 3);
    expect(live).toHaveBeenCalledTimes(1);
  });

  it("serialises a channel as its id and delivers its messages", async () => {
    const bridge = fakeBridge({});
    const { invoke } = await loadWith({ __MIREL_IPC__: bridge, __MIREL_AI_DESKTOP__: true });
    const seen: unknown[] = [];
    const channel = new invoke.Channel<unknown>((m) => seen.push(m));
    expect(JSON.parse(JSON.stringify({ onEvent: channel }))).toEqual({ onEvent: `__CHANNEL__:${channel.id}` });
    bridge.send(channel.id!, "a");
    bridge.send(channel.id!, "b");
    expect(seen).toEqual(["a", "b"]);
  });

  it("turns a single picked path into a list", async () => {
    const bridge = fakeBridge({ "plugin:dialog|open": "/one/file.c" });
    const { dialogs } = await loadWith({ __MIREL_IPC__: bridge, __MIREL_AI_DESKTOP__: true });
    expect(await dialogs.pickFiles()).toEqual(["/one/file.c"]);
    expect(bridge.invoke).toHaveBeenCalledWith("plugin:dialog|open", { options: { multiple: true, defaultPath: undefined } });
  });
});

describe("wrapper fallbacks", () => {
  it("answer as a plain browser page would, without calling anything", async () => {
    const opened: unknown[] = [];
    const { commands, window: win } = await loadWrappersWith({ open: (...args: unknown[]) => opened.push(args) });
    const fallbacks: Array<[string, () => Promise<unknown>, unknown]> = [
      ["startup file paths", commands.startupFilePaths, []],
      ["acknowledge shutdown", () => commands.acknowledgeAppShutdown("t", true), false],
      ["start watcher", () => commands.startWorkspaceWatcher("/w"), false],
      ["stop watcher", commands.stopWorkspaceWatcher, false],
      ["notification", () => commands.sendSystemNotification("t", "b"), false],
      ["completion sound", commands.playCompletionSound, false],
      ["close toast", commands.closeCompletionToast, false],
      ["portable query", commands.isPortableDistribution, false],
      ["minimize", win.minimizeWindow, undefined],
      ["drag", win.startWindowDragging, undefined],
      ["focused", win.isWindowFocused, true],
      ["minimized", win.isWindowMinimized, false],
      ["visible", win.isWindowVisible, true],
      ["maximized", win.isWindowMaximized, false],
      ["outer size", win.windowOuterSize, null],
      ["monitors", win.availableMonitors, null],
      ["resize listener", () => win.onWindowResized(() => undefined), null],
    ];
    for (const [name, call, expected] of fallbacks) expect(await call(), name).toEqual(expected);
    await commands.openWebview2DownloadPage();
    expect(opened).toHaveLength(1);
    expect(String((opened[0] as unknown[])[0])).toMatch(/^https:\/\/developer\.microsoft\.com\/.*webview2/);
    expect((opened[0] as unknown[])[1]).toBe("_blank");
  });

  it("best-effort wrappers swallow failures, the others pass them on", async () => {
    const bridge = fakeBridge({ stop_workspace_watcher: true, focus_main_window: { main: true } });
    const { commands, window: win } = await loadWrappersWith({ __MIREL_IPC__: bridge, __MIREL_AI_DESKTOP__: true });
    expect(await commands.playCompletionSound()).toBe(false);
    expect(await commands.showCompletionToast({ title: "t", status: "s", body: "b", workspaceKey: "w", sessionId: "i" })).toBe(false);
    expect(await commands.sendSystemNotification("t", "b")).toBe(false);
    expect(await commands.focusCompletionToastSession("w", "s")).toBe(true);
    expect(await commands.stopWorkspaceWatcher()).toBe(true);
    await expect(commands.startWorkspaceWatcher("/w")).rejects.toBe("Command start_workspace_watcher not found");
    await expect(win.setWindowSize(1000, 700)).rejects.toBe("Command plugin:window|set_size not found");
    expect(bridge.invoke).toHaveBeenCalledWith("plugin:window|set_size", { width: 1000, height: 700 });
  });
});

async function loadWrappersWith(windowValue: unknown) {
  vi.resetModules();
  (globalThis as Global).window = windowValue;
  return { commands: await import("./commands"), window: await import("./window") };
}
