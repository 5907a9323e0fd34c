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

// Files dragged onto the window from other programs: "enter" (with the paths),
// "over", "drop" (with the paths) and "leave", positions in physical pixels.
export const DRAG_ENTER_EVENT = "mirel://drag-enter";
export const DRAG_OVER_EVENT = "mirel://drag-over";
export const DRAG_DROP_EVENT = "mirel://drag-drop";
export const DRAG_LEAVE_EVENT = "mirel://drag-leave";

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: PhysicalPosition }
  | { type: "over"; position: PhysicalPosition }
  | { type: "drop"; paths: string[]; position: PhysicalPosition }
  | { type: "leave" };

type DragPayload = { paths?: string[]; position?: PhysicalPosition } | null;

export async function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<Unsubscribe | null> {
  const position = (p: DragPayload): PhysicalPosition => p?.position ?? { x: 0, y: 0 };
  const paths = (p: DragPayload): string[] => (Array.isArray(p?.paths) ? p.paths : []);
  const offs = await Promise.all([
    listenToBackendEvent<DragPayload>(DRAG_ENTER_EVENT, (p) =>
      handler({ type: "enter", paths: paths(p), position: position(p) }),
    ),
    listenToBackendEvent<DragPayload>(DRAG_OVER_EVENT, (p) => handler({ type: "over", position: position(p) })),
    listenToBackendEvent<DragPayload>(DRAG_DROP_EVENT, (p) =>
      handler({ type: "drop", paths: paths(p), position: position(p) }),
    ),
    listenToBackendEvent<DragPayload>(DRAG_LEAVE_EVENT, () => handler({ type: "leave" })),
  ]);
  if (offs.some((off) => off === null)) {
    offs.forEach((off) => off?.());
    return null;
  }
  return () => offs.forEach((off) => off?.());
}
