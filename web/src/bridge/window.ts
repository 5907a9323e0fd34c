import { invokeCommand, listenToBackendEvent, type Unsubscribe } from "./invoke";
import { nativeBridge } from "./runtime";

// The built-in window operations the UI uses on its own window. Outside the
// desktop shell they do nothing, the state queries answer as a visible,
// focused, normal window would, and reading sizes, positions or monitors gives
// nothing.

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface MonitorArea {
  position: PhysicalPosition;
  size: PhysicalSize;
}

export interface Monitor extends MonitorArea {
  name: string | null;
  scaleFactor: number;
  workArea: MonitorArea;
}

const windowOperation = <T>(operation: string, args: Record<string, unknown> = {}) =>
  invokeCommand<T>(`plugin:window|${operation}`, args);

async function operation(name: string, args?: Record<string, unknown>): Promise<void> {
  if (!nativeBridge()) return;
  await windowOperation<null>(name, args);
}

async function query<T>(name: string, fallback: T): Promise<T> {
  if (!nativeBridge()) return fallback;
  return windowOperation<T>(name);
}

export const minimizeWindow = () => operation("minimize");
export const maximizeWindow = () => operation("maximize");
export const toggleMaximizeWindow = () => operation("toggle_maximize");
export const startWindowDragging = () => operation("start_dragging");
export const closeWindow = () => operation("close");
export const setWindowSize = (width: number, height: number) => operation("set_size", { width, height });
export const setWindowMinSize = (width: number, height: number) => operation("set_min_size", { width, height });
export const setWindowPosition = (x: number, y: number) => operation("set_position", { x, y });

export const isWindowFocused = () => query("is_focused", true);
export const isWindowMinimized = () => query("is_minimized", false);
export const isWindowVisible = () => query("is_visible", true);
export const isWindowMaximized = () => query("is_maximized", false);
export const isWindowFullscreen = () => query("is_fullscreen", false);

export const windowOuterSize = () => query<PhysicalSize | null>("outer_size", null);
export const windowOuterPosition = () => query<PhysicalPosition | null>("outer_position", null);
export const windowScaleFactor = () => query<number | null>("scale_factor", null);
export const availableMonitors = () => query<Monitor[] | null>("available_monitors", null);

// Window notifications; each resolves to its unsubscribe function, or to null
// outside the desktop shell.
export const WINDOW_RESIZED_EVENT = "mirel://window-resized";
export const WINDOW_MOVED_EVENT = "mirel://window-moved";
export const WINDOW_FOCUS_EVENT = "mirel://window-focus";

export const onWindowResized = (handler: (size: PhysicalSize) => void): Promise<Unsubscribe | null> =>
  listenToBackendEvent(WINDOW_RESIZED_EVENT, handler);
export const onWindowMoved = (handler: (position: PhysicalPosition) => void): Promise<Unsubscribe | null> =>
  listenToBackendEvent(WINDOW_MOVED_EVENT, handler);
export const onWindowFocusChanged = (handler: (focused: boolean) => void): Promise<Unsubscribe | null> =>
  listenToBackendEvent(WINDOW_FOCUS_EVENT, handler);
