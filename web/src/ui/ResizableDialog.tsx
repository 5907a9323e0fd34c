import {
  Children,
  useCallback,
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type HTMLAttributes,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from "react";
import { useI18n } from "../i18n/I18nProvider";
import {
  clampFrame,
  dialogBounds,
  keyboardResizeOffset,
  moveFrame,
  resizeFrame,
  RESIZE_DIRECTIONS,
  type Frame,
  type ResizeDirection,
} from "./dialogFrame";

export interface DialogDragOptions {
  minWidth?: number;
  minHeight?: number;
  viewportMargin?: number;
  dragActivationDelayMs?: number;
  resizeDisabled?: boolean;
}

const CURSORS: Record<ResizeDirection, string> = {
  n: "ns-resize", s: "ns-resize", e: "ew-resize", w: "ew-resize",
  ne: "nesw-resize", sw: "nesw-resize", nw: "nwse-resize", se: "nwse-resize",
};

const NOT_A_DRAG_HANDLE = "button, input, textarea, select, a, [role=button], [contenteditable=true], [contenteditable='']";

function containerOf(element: HTMLElement): { rect: DOMRect; width: number; height: number } {
  const parent = element.offsetParent as HTMLElement | null;
  if (parent && parent !== document.body) {
    const rect = parent.getBoundingClientRect();
    return { rect, width: rect.width, height: rect.height };
  }
  return { rect: new DOMRect(0, 0, window.innerWidth, window.innerHeight), width: window.innerWidth, height: window.innerHeight };
}

// Drag and resize of one dialog element. Once moved, the dialog's own CSS placement is switched
// off and the frame's values apply.
export function useDialogDrag(options: DialogDragOptions = {}) {
  const { minWidth = 320, minHeight = 160, viewportMargin = 10, dragActivationDelayMs = 0 } = options;
  const element = useRef<HTMLDivElement>(null);
  const [frame, setFrame] = useState<Frame | null>(null);
  const frameRef = useRef<Frame | null>(null);
  const abort = useRef<(() => void) | null>(null);

  const measure = useCallback((): { frame: Frame; bounds: ReturnType<typeof dialogBounds> } | null => {
    const node = element.current;
    if (!node) return null;
    const container = containerOf(node);
    const rect = node.getBoundingClientRect();
    const current = frameRef.current ?? {
      left: rect.left - container.rect.left,
      top: rect.top - container.rect.top,
      width: rect.width,
      height: rect.height,
    };
    return { frame: current, bounds: dialogBounds(container.width, container.height, viewportMargin) };
  }, [viewportMargin]);

  const commit = (next: Frame) => {
    frameRef.current = next;
    setFrame(next);
  };

  const track = (event: ReactPointerEvent, update: (dx: number, dy: number) => Frame | null) => {
    const node = element.current;
    if (!node) return;
    const startX = event.clientX;
    const startY = event.clientY;
    const pointer = event.pointerId;
    let pending: Frame | null = null;
    let raf = 0;
    const previousCursor = document.body.style.cursor;
    const previousSelect = document.body.style.userSelect;
    const finish = (keep: boolean) => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onUp);
      window.removeEventListener("blur", onBlur);
      cancelAnimationFrame(raf);
      document.body.style.cursor = previousCursor;
      document.body.style.userSelect = previousSelect;
      try {
        node.releasePointerCapture(pointer);
      } catch {
        // already released
      }
      abort.current = null;
      if (keep && pending) commit(pending);
    };
    const onMove = (move: PointerEvent) => {
      if (move.buttons === 0) return finish(true);
      pending = update(move.clientX - startX, move.clientY - startY);
      cancelAnimationFrame(raf);
      raf = requestAnimationFrame(() => {
        if (pending) commit(pending);
      });
    };
    const onUp = () => finish(true);
    const onBlur = () => finish(true);
    try {
      node.setPointerCapture(pointer);
    } catch {
      // capture is a convenience
    }
    document.body.style.userSelect = "none";
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onUp);
    window.addEventListener("blur", onBlur);
    abort.current = () => finish(false);
    return () => {
      document.body.style.cursor = document.body.style.cursor || previousCursor;
    };
  };

  const onDragPointerDown = (event: ReactPointerEvent) => {
    if (event.button !== 0 || (event.target as Element).closest(NOT_A_DRAG_HANDLE)) return;
    if (element.current?.closest("[inert]")) return;
    const start = measure();
    if (!start) return;
    const begin = () => {
      document.body.style.cursor = "grabbing";
      track(event, (dx, dy) => moveFrame(start.frame, dx, dy, start.bounds));
    };
    if (dragActivationDelayMs <= 0) return begin();
    const x = event.clientX;
    const y = event.clientY;
    const cancel = (move: PointerEvent) => {
      if (Math.hypot(move.clientX - x, move.clientY - y) > 4) stop();
    };
    const timer = window.setTimeout(() => {
      window.removeEventListener("pointermove", cancel);
      begin();
    }, dragActivationDelayMs);
    const stop = () => {
      window.clearTimeout(timer);
      window.removeEventListener("pointermove", cancel);
    };
    window.addEventListener("pointermove", cancel);
    window.addEventListener("pointerup", stop, { once: true });
  };

  const onResizePointerDown = (direction: ResizeDirection) => (event: ReactPointerEvent) => {
    if (event.button !== 0 || options.resizeDisabled) return;
    event.stopPropagation();
    const start = measure();
    if (!start) return;
    document.body.style.cursor = CURSORS[direction];
    track(event, (dx, dy) => resizeFrame(start.frame, direction, dx, dy, start.bounds, minWidth, minHeight));
  };

  const onResizeKeyDown = (direction: ResizeDirection) => (event: ReactKeyboardEvent) => {
    const offset = keyboardResizeOffset(event.key, event.shiftKey, event.altKey || event.ctrlKey || event.metaKey);
    if (!offset || options.resizeDisabled) return;
    event.preventDefault();
    const start = measure();
    if (start) commit(resizeFrame(start.frame, direction, offset.dx, offset.dy, start.bounds, minWidth, minHeight));
  };

  // A resized window or container pulls a placed dialog back inside.
  useEffect(() => {
    const onResize = () => {
      const current = measure();
      if (frameRef.current && current) commit(clampFrame(frameRef.current, current.bounds));
    };
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("resize", onResize);
      abort.current?.();
    };
  }, [measure]);

  const style: CSSProperties | undefined = frame
    ? {
        position: "absolute", left: frame.left, top: frame.top, width: frame.width, height: frame.height,
        transform: "none", animation: "none", minWidth: 0, minHeight: 0, maxWidth: "none", maxHeight: "none", margin: 0,
      }
    : undefined;
  return { element, frame, style, onDragPointerDown, onResizePointerDown, onResizeKeyDown };
}

export interface ResizableDialogProps extends DialogDragOptions, Omit<HTMLAttributes<HTMLDivElement>, "children"> {
  children: ReactNode;
  scrollableBody?: "middle" | "rest";
  labelledBy?: string;
}

// The frame of every modal dialog: a drag area (the whole dialog outside its controls) and eight
// resize handles.
export function ResizableDialog({
  children, scrollableBody = "rest", labelledBy, minWidth, minHeight, viewportMargin, dragActivationDelayMs,
  resizeDisabled, className, style, ...rest
}: ResizableDialogProps) {
  const { t } = useI18n();
  const drag = useDialogDrag({ minWidth, minHeight, viewportMargin, dragActivationDelayMs, resizeDisabled });
  const items = Children.toArray(children);
  const body =
    scrollableBody === "middle" && items.length > 2 ? (
      <>
        {items[0]}
        <div className="dialog__scroll">{items.slice(1, -1)}</div>
        {items[items.length - 1]}
      </>
    ) : (
      <>
        {items[0]}
        {items.length > 1 ? <div className="dialog__scroll">{items.slice(1)}</div> : null}
      </>
    );
  return (
    <div
      {...rest}
      ref={drag.element}
      role="dialog"
      aria-modal="true"
      aria-labelledby={labelledBy}
      className={`dialog${className ? ` ${className}` : ""}`}
      style={{ ...style, ...drag.style }}
      onPointerDown={drag.onDragPointerDown}
    >
      {body}
      {resizeDisabled
        ? null
        : RESIZE_DIRECTIONS.map((direction) => (
            <div
              key={direction}
              className={`dialog__handle dialog__handle--${direction}`}
              role="separator"
              tabIndex={0}
              aria-label={t(`dialog.resize.${direction}`)}
              style={{ cursor: CURSORS[direction] }}
              onPointerDown={drag.onResizePointerDown(direction)}
              onKeyDown={drag.onResizeKeyDown(direction)}
            />
          ))}
    </div>
  );
}
