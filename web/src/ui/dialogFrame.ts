// The geometry of a movable, resizable dialog: frames are clamped into bounds, edges move by the
// pointer offset within the minimum sizes.

export interface Frame {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Bounds {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export type ResizeDirection = "n" | "ne" | "e" | "se" | "s" | "sw" | "w" | "nw";
export const RESIZE_DIRECTIONS: readonly ResizeDirection[] = ["n", "ne", "e", "se", "s", "sw", "w", "nw"];

// The container's visible rectangle shrunk by the margin (at most half the size minus one).
export function dialogBounds(width: number, height: number, margin: number): Bounds {
  const x = Math.max(0, Math.min(margin, width / 2 - 1));
  const y = Math.max(0, Math.min(margin, height / 2 - 1));
  return { left: x, top: y, right: width - x, bottom: height - y };
}

export function clampFrame(frame: Frame, bounds: Bounds): Frame {
  const width = Math.min(frame.width, bounds.right - bounds.left);
  const height = Math.min(frame.height, bounds.bottom - bounds.top);
  return {
    width,
    height,
    left: Math.min(Math.max(frame.left, bounds.left), bounds.right - width),
    top: Math.min(Math.max(frame.top, bounds.top), bounds.bottom - height),
  };
}

export function moveFrame(start: Frame, dx: number, dy: number, bounds: Bounds): Frame {
  return clampFrame({ ...start, left: start.left + dx, top: start.top + dy }, bounds);
}

export function resizeFrame(
  start: Frame,
  direction: ResizeDirection,
  dx: number,
  dy: number,
  bounds: Bounds,
  minWidth: number,
  minHeight: number,
): Frame {
  const frame = clampFrame(start, bounds);
  let left = frame.left;
  let top = frame.top;
  let right = frame.left + frame.width;
  let bottom = frame.top + frame.height;
  const minW = Math.min(minWidth, frame.width);
  const minH = Math.min(minHeight, frame.height);
  if (direction.includes("e")) right = Math.min(Math.max(right + dx, left + minW), bounds.right);
  if (direction.includes("s")) bottom = Math.min(Math.max(bottom + dy, top + minH), bounds.bottom);
  if (direction.includes("w")) left = Math.max(Math.min(left + dx, right - minW), bounds.left);
  if (direction.includes("n")) top = Math.max(Math.min(top + dy, bottom - minH), bounds.top);
  return { left, top, width: right - left, height: bottom - top };
}

// Arrow keys on a focused handle: 8 px, or 32 px with Shift; other modifiers disable it.
export function keyboardResizeOffset(key: string, shift: boolean, blocked: boolean): { dx: number; dy: number } | null {
  if (blocked) return null;
  const step = shift ? 32 : 8;
  if (key === "ArrowLeft") return { dx: -step, dy: 0 };
  if (key === "ArrowRight") return { dx: step, dy: 0 };
  if (key === "ArrowUp") return { dx: 0, dy: -step };
  if (key === "ArrowDown") return { dx: 0, dy: step };
  return null;
}
