import { isRecord, readJson, writeJson } from "../storage/localStore";
import type { Monitor } from "../bridge/window";

// The main window's size, position and maximized state, restored at start-up.

export const WINDOW_STATE_KEY = "mirel_ai.windowState";
export const MIN_WINDOW_WIDTH = 980;
export const MIN_WINDOW_HEIGHT = 560;

export interface WindowState {
  version: 1;
  width: number;
  height: number;
  x: number;
  y: number;
  maximized: boolean;
  scaleFactor: number;
  updatedAt: number;
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function storableSize(width: number, height: number): boolean {
  return width >= 480 && height >= 320;
}

export function parseWindowState(value: unknown): WindowState | null {
  if (!isRecord(value) || value.version !== 1) return null;
  const { width, height, x, y, scaleFactor } = value;
  if (![width, height, x, y, scaleFactor].every(finite)) return null;
  if (!storableSize(width as number, height as number) || (scaleFactor as number) <= 0) return null;
  return {
    version: 1,
    width: width as number,
    height: height as number,
    x: x as number,
    y: y as number,
    maximized: value.maximized === true,
    scaleFactor: scaleFactor as number,
    updatedAt: finite(value.updatedAt) ? value.updatedAt : 0,
  };
}

export const readWindowState = () => parseWindowState(readJson(WINDOW_STATE_KEY));

export function writeWindowState(state: WindowState): void {
  if (storableSize(state.width, state.height)) writeJson(WINDOW_STATE_KEY, state);
}

// The stored size at the current scale, never below the minimum window size.
export function restoredSize(state: WindowState, scale: number): { width: number; height: number } {
  const factor = scale / state.scaleFactor;
  return {
    width: Math.max(Math.round(state.width * factor), Math.ceil(MIN_WINDOW_WIDTH * scale)),
    height: Math.max(Math.round(state.height * factor), Math.ceil(MIN_WINDOW_HEIGHT * scale)),
  };
}

// A position counts as visible when no monitor list is known or the rectangle overlaps some
// monitor's work area by at least min(120, width) × min(80, height) pixels.
export function positionVisible(
  rect: { x: number; y: number; width: number; height: number },
  monitors: Monitor[] | null,
): boolean {
  if (!monitors || monitors.length === 0) return true;
  const needX = Math.min(120, rect.width);
  const needY = Math.min(80, rect.height);
  return monitors.some(({ workArea }) => {
    const overlapX = Math.min(rect.x + rect.width, workArea.position.x + workArea.size.width) - Math.max(rect.x, workArea.position.x);
    const overlapY = Math.min(rect.y + rect.height, workArea.position.y + workArea.size.height) - Math.max(rect.y, workArea.position.y);
    return overlapX >= needX && overlapY >= needY;
  });
}
