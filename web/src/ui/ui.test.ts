import { describe, expect, it } from "vitest";
import { clampMenuPosition, nextEnabledIndex, type ContextMenuItem } from "./ContextMenu";
import { clampFrame, dialogBounds, keyboardResizeOffset, moveFrame, resizeFrame } from "./dialogFrame";

describe("context menu", () => {
  it("stays 6 px inside the window", () => {
    expect(clampMenuPosition(1390, 890, 200, 120, 1400, 900)).toEqual({ x: 1194, y: 774 });
    expect(clampMenuPosition(-20, 3, 200, 120, 1400, 900)).toEqual({ x: 6, y: 6 });
  });

  it("moves among enabled items, wrapping around", () => {
    const items: ContextMenuItem[] = [
      { id: "a", label: "a" }, { id: "b", label: "b", disabled: true }, { id: "c", label: "c" }, { id: "d", label: "d", disabled: true },
    ];
    expect(nextEnabledIndex(items, -1, 1)).toBe(0);
    expect(nextEnabledIndex(items, -1, -1)).toBe(2);
    expect(nextEnabledIndex(items, 0, 1)).toBe(2);
    expect(nextEnabledIndex(items, 2, 1)).toBe(0);
    expect(nextEnabledIndex([{ id: "x", label: "x", disabled: true }], -1, 1)).toBe(-1);
  });
});

describe("dialog frame", () => {
  const bounds = dialogBounds(1000, 700, 10);

  it("keeps dialogs 10 px inside and pulls them back when the window shrinks", () => {
    expect(bounds).toEqual({ left: 10, top: 10, right: 990, bottom: 690 });
    expect(moveFrame({ left: 100, top: 100, width: 400, height: 300 }, 2000, -500, bounds)).toEqual({ left: 590, top: 10, width: 400, height: 300 });
    expect(clampFrame({ left: 590, top: 10, width: 400, height: 300 }, dialogBounds(600, 400, 10))).toEqual({ left: 190, top: 10, width: 400, height: 300 });
    expect(dialogBounds(10, 10, 10)).toEqual({ left: 4, top: 4, right: 6, bottom: 6 });
  });

  it("resizes edges within the minimum size and the bounds", () => {
    const frame = { left: 100, top: 100, width: 400, height: 300 };
    expect(resizeFrame(frame, "w", 300, 0, bounds, 320, 160)).toEqual({ left: 180, top: 100, width: 320, height: 300 });
    expect(resizeFrame(frame, "se", 5000, 5000, bounds, 320, 160)).toEqual({ left: 100, top: 100, width: 890, height: 590 });
    expect(resizeFrame(frame, "n", 0, 400, bounds, 320, 160)).toEqual({ left: 100, top: 240, width: 400, height: 160 });
    expect(resizeFrame({ ...frame, width: 200 }, "e", -100, 0, bounds, 320, 160).width).toBe(200);
    expect(keyboardResizeOffset("ArrowLeft", true, false)).toEqual({ dx: -32, dy: 0 });
    expect(keyboardResizeOffset("ArrowDown", false, false)).toEqual({ dx: 0, dy: 8 });
    expect(keyboardResizeOffset("ArrowDown", false, true)).toBeNull();
  });
});
