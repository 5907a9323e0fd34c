import { useEffect } from "react";
import {
  availableMonitors,
  isWindowFullscreen,
  isWindowMaximized,
  maximizeWindow,
  onWindowMoved,
  onWindowResized,
  setWindowMinSize,
  setWindowPosition,
  setWindowSize,
  windowOuterPosition,
  windowOuterSize,
  windowScaleFactor,
} from "../bridge/window";
import { isDesktopRuntime } from "../bridge/runtime";
import {
  MIN_WINDOW_HEIGHT,
  MIN_WINDOW_WIDTH,
  positionVisible,
  readWindowState,
  restoredSize,
  writeWindowState,
} from "../workspace/windowState";

const SAVE_DELAY_MS = 250;

// Saves the window's current size, position and maximized state; a fullscreen window saves nothing.
export async function saveWindowState(): Promise<boolean> {
  if (await isWindowFullscreen()) return false;
  const [size, position, maximized, scale] = await Promise.all([
    windowOuterSize(), windowOuterPosition(), isWindowMaximized(), windowScaleFactor(),
  ]);
  if (!size || !position || !scale) return false;
  writeWindowState({
    version: 1, width: size.width, height: size.height, x: position.x, y: position.y,
    maximized, scaleFactor: scale, updatedAt: Date.now(),
  });
  return maximized;
}

async function restoreWindowState(): Promise<void> {
  const stored = readWindowState();
  if (!stored) return;
  await setWindowMinSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);
  const scale = (await windowScaleFactor()) ?? 1;
  const size = restoredSize(stored, scale);
  await setWindowSize(size.width, size.height);
  let monitors = null;
  try {
    monitors = await availableMonitors();
  } catch {
    monitors = null;
  }
  if (positionVisible({ x: stored.x, y: stored.y, width: size.width, height: size.height }, monitors)) {
    await setWindowPosition(Math.round(stored.x), Math.round(stored.y));
  }
  if (stored.maximized) await maximizeWindow();
}

// Restores the stored window state once, then keeps it saved 250 ms after the last resize or move.
export function useWindowState(onMaximizedChange: (maximized: boolean) => void): void {
  useEffect(() => {
    if (!isDesktopRuntime()) return;
    let disposed = false;
    let timer = 0;
    const offs: Array<() => void> = [];
    const scheduleSave = () => {
      window.clearTimeout(timer);
      timer = window.setTimeout(() => {
        void saveWindowState().then((maximized) => {
          if (!disposed) onMaximizedChange(maximized);
        }).catch(() => undefined);
      }, SAVE_DELAY_MS);
    };
    void (async () => {
      try {
        await restoreWindowState();
      } catch {
        // a window that cannot be placed keeps its default place
      }
      if (disposed) return;
      onMaximizedChange(await isWindowMaximized().catch(() => false));
      await saveWindowState().catch(() => undefined);
      for (const subscribe of [onWindowResized, onWindowMoved]) {
        const off = await subscribe(scheduleSave).catch(() => null);
        if (!off) continue;
        if (disposed) off();
        else offs.push(off);
      }
    })();
    return () => {
      disposed = true;
      window.clearTimeout(timer);
      offs.forEach((off) => off());
    };
  }, [onMaximizedChange]);
}
