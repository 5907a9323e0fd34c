import { isRecord, readJson, writeJson } from "../storage/localStore";

// The workbench layout: pane sizes, panel mode, open panes and the editor zoom.

export type WorkbenchPanelMode = "editor" | "editor-terminal" | "side-panels" | "agent-only";
export const PANEL_MODES: readonly WorkbenchPanelMode[] = ["editor", "editor-terminal", "side-panels", "agent-only"];
export const LAYOUT_STATE_KEY = "mirel_ai.appLayoutState";

export const LAYOUT_LIMITS = {
  leftPane: { initial: 260, min: 180, max: 560 },
  rightPane: { initial: 360, min: 360, max: 1120 },
  terminal: { initial: 260, min: 140, max: 620 },
  zoom: { initial: 100, min: 50, max: 200, step: 10 },
} as const;

export interface LayoutState {
  leftPaneWidth: number;
  rightPaneWidth: number;
  terminalPanelHeight: number;
  fileTreeOpen: boolean;
  workbenchPanelMode: WorkbenchPanelMode;
  agentPaneOpen: boolean;
  editorZoomPercent: number;
}

// A first start (nothing stored) shows the file tree and the agent pane side by side.
export const DEFAULT_LAYOUT: LayoutState = {
  leftPaneWidth: LAYOUT_LIMITS.leftPane.initial,
  rightPaneWidth: LAYOUT_LIMITS.rightPane.initial,
  terminalPanelHeight: LAYOUT_LIMITS.terminal.initial,
  fileTreeOpen: true,
  workbenchPanelMode: "side-panels",
  agentPaneOpen: true,
  editorZoomPercent: LAYOUT_LIMITS.zoom.initial,
};

export const clamp = (value: number, min: number, max: number) => Math.min(Math.max(value, min), max);

const positive = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value) && value > 0;

export function parseLayoutState(value: unknown): LayoutState {
  if (!isRecord(value) || (value.version !== 1 && value.version !== 2)) return { ...DEFAULT_LAYOUT };
  const mode: WorkbenchPanelMode =
    value.version === 1
      ? typeof value.terminalOpen === "boolean"
        ? value.terminalOpen ? "editor-terminal" : "editor"
        : DEFAULT_LAYOUT.workbenchPanelMode
      : PANEL_MODES.includes(value.workbenchPanelMode as WorkbenchPanelMode)
        ? (value.workbenchPanelMode as WorkbenchPanelMode)
        : DEFAULT_LAYOUT.workbenchPanelMode;
  const { leftPane, rightPane, terminal, zoom } = LAYOUT_LIMITS;
  return {
    leftPaneWidth: positive(value.leftPaneWidth) ? clamp(value.leftPaneWidth, leftPane.min, leftPane.max) : leftPane.initial,
    rightPaneWidth: positive(value.rightPaneWidth) ? clamp(value.rightPaneWidth, rightPane.min, rightPane.max) : rightPane.initial,
    terminalPanelHeight: positive(value.terminalPanelHeight) ? clamp(value.terminalPanelHeight, terminal.min, terminal.max) : terminal.initial,
    fileTreeOpen: typeof value.fileTreeOpen === "boolean" ? value.fileTreeOpen : DEFAULT_LAYOUT.fileTreeOpen,
    workbenchPanelMode: mode,
    agentPaneOpen: typeof value.agentPaneOpen === "boolean" ? value.agentPaneOpen : DEFAULT_LAYOUT.agentPaneOpen,
    editorZoomPercent: positive(value.editorZoomPercent) ? clamp(value.editorZoomPercent, zoom.min, zoom.max) : zoom.initial,
  };
}

export const readLayoutState = () => parseLayoutState(readJson(LAYOUT_STATE_KEY));

export function writeLayoutState(state: LayoutState, now: number): void {
  writeJson(LAYOUT_STATE_KEY, { version: 2, ...state, updatedAt: now });
}
