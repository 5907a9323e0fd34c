import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useI18n } from "../i18n/I18nProvider";

export interface ContextMenuItem {
  id: string;
  label: string;
  description?: string;
  icon?: ReactNode;
  shortcut?: string;
  checked?: boolean;
  danger?: boolean;
  disabled?: boolean;
  dividerBefore?: boolean;
  children?: ContextMenuItem[];
  onSelect?: () => void | Promise<unknown>;
}

export interface ContextMenuProps {
  x: number;
  y: number;
  items: ContextMenuItem[];
  title?: string;
  ariaLabel?: string;
  onClose: () => void;
}

const EDGE = 6;

// Keeps a panel of the given size 6 px inside the window.
export function clampMenuPosition(x: number, y: number, width: number, height: number, viewWidth: number, viewHeight: number) {
  return {
    x: Math.max(EDGE, Math.min(x, viewWidth - width - EDGE)),
    y: Math.max(EDGE, Math.min(y, viewHeight - height - EDGE)),
  };
}

// Index of the next enabled item from `current` in `direction`, wrapping around.
export function nextEnabledIndex(items: ContextMenuItem[], current: number, direction: 1 | -1): number {
  const count = items.length;
  if (count === 0) return -1;
  let index = current < 0 ? (direction === 1 ? -1 : count) : current;
  for (let step = 0; step < count; step += 1) {
    index = (index + direction + count) % count;
    if (!items[index]!.disabled) return index;
  }
  return -1;
}

interface PanelProps {
  items: ContextMenuItem[];
  x: number;
  y: number;
  title?: string;
  ariaLabel: string;
  busy: boolean;
  failure: string | null;
  focusFirst: boolean;
  onChoose: (item: ContextMenuItem) => void;
  onCloseSubmenu?: () => void;
}

function MenuPanel({ items, x, y, title, ariaLabel, busy, failure, focusFirst, onChoose, onCloseSubmenu }: PanelProps) {
  const panel = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState({ x, y });
  const [focused, setFocused] = useState(-1);
  const [submenu, setSubmenu] = useState<{ index: number; x: number; y: number; focusFirst: boolean } | null>(null);
  const buttons = useRef<Array<HTMLButtonElement | null>>([]);
  const withIcons = items.some((item) => item.icon !== undefined);

  useLayoutEffect(() => {
    const rect = panel.current?.getBoundingClientRect();
    if (!rect) return;
    setPosition(clampMenuPosition(x, y, rect.width, rect.height, window.innerWidth, window.innerHeight));
  }, [x, y]);

  useEffect(() => {
    if (focusFirst) setFocused(nextEnabledIndex(items, -1, 1));
    else panel.current?.focus();
  }, [focusFirst, items]);

  useEffect(() => {
    if (focused >= 0) buttons.current[focused]?.focus();
  }, [focused]);

  const openSubmenu = (index: number, fromKeyboard: boolean) => {
    const button = buttons.current[index];
    const rect = button?.getBoundingClientRect();
    const panelRect = panel.current?.getBoundingClientRect();
    if (!rect || !panelRect) return;
    const width = panelRect.width;
    const right = panelRect.right + width + EDGE <= window.innerWidth;
    setSubmenu({ index, x: right ? panelRect.right : panelRect.left - width, y: rect.top, focusFirst: fromKeyboard });
  };

  const onKeyDown = (event: ReactKeyboardEvent) => {
    const key = event.key;
    if (key === "ArrowDown" || key === "ArrowUp") {
      setFocused((current) => nextEnabledIndex(items, current, key === "ArrowDown" ? 1 : -1));
    } else if (key === "Home") {
      setFocused(nextEnabledIndex(items, -1, 1));
    } else if (key === "End") {
      setFocused(nextEnabledIndex(items, -1, -1));
    } else if (key === "ArrowRight" && focused >= 0 && items[focused]?.children?.length) {
      openSubmenu(focused, true);
    } else if ((key === "ArrowLeft" || key === "Escape") && onCloseSubmenu) {
      onCloseSubmenu();
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  };

  if (items.length === 0) return null;
  const open = submenu ? items[submenu.index] : undefined;
  return (
    <>
      <div
        ref={panel}
        className={`context-menu${withIcons ? " context-menu--icons" : ""}`}
        role="menu"
        aria-label={ariaLabel}
        data-submenu={onCloseSubmenu ? "true" : undefined}
        tabIndex={-1}
        style={{ left: position.x, top: position.y }}
        onKeyDown={onKeyDown}
      >
        {title ? <div className="context-menu__title">{title}</div> : null}
        {items.map((item, index) => (
          <div key={item.id} role="none">
            {item.dividerBefore ? <div className="context-menu__divider" role="separator" /> : null}
            <button
              ref={(element) => {
                buttons.current[index] = element;
              }}
              type="button"
              role={item.checked !== undefined ? "menuitemradio" : "menuitem"}
              aria-checked={item.checked}
              aria-haspopup={item.children ? "menu" : undefined}
              className={`context-menu__item${item.danger ? " context-menu__item--danger" : ""}`}
              data-menu-item={item.id}
              disabled={busy || item.disabled}
              onMouseEnter={() => {
                if (item.children?.length) openSubmenu(index, false);
                else setSubmenu(null);
              }}
              onClick={(event) => {
                if (item.children?.length) openSubmenu(index, event.detail === 0);
                else onChoose(item);
              }}
            >
              {withIcons ? <span className="context-menu__icon">{item.icon}</span> : null}
              <span className="context-menu__check">{item.checked ? "✓" : ""}</span>
              <span className="context-menu__label">
                {item.label}
                {item.description ? <small>{item.description}</small> : null}
              </span>
              {item.shortcut ? <span className="context-menu__shortcut">{item.shortcut}</span> : null}
              {item.children ? <span className="context-menu__arrow">›</span> : null}
            </button>
          </div>
        ))}
        {failure ? <div className="context-menu__failure" role="alert">{failure}</div> : null}
      </div>
      {submenu && open?.children ? (
        <MenuPanel
          items={open.children}
          x={submenu.x}
          y={submenu.y}
          ariaLabel={open.label}
          busy={busy}
          failure={null}
          focusFirst={submenu.focusFirst}
          onChoose={onChoose}
          onCloseSubmenu={() => {
            const index = submenu.index;
            setSubmenu(null);
            setFocused(index);
            buttons.current[index]?.focus();
          }}
        />
      ) : null}
    </>
  );
}

// The one context menu of the UI. It closes on a press outside, a window resize, a scroll outside
// it and Escape; its action may return a promise, during which every item is disabled.
export function ContextMenu({ x, y, items, title, ariaLabel, onClose }: ContextMenuProps) {
  const { t } = useI18n();
  const root = useRef<HTMLDivElement>(null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const inside = (target: EventTarget | null) => target instanceof Node && !!root.current?.contains(target);
    const onPointer = (event: Event) => {
      if (!inside(event.target)) closeRef.current();
    };
    const onScroll = (event: Event) => {
      if (!inside(event.target)) closeRef.current();
    };
    const onResize = () => closeRef.current();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      // Escape inside a submenu closes only that submenu (its panel handles it).
      if (event.target instanceof Element && event.target.closest("[data-submenu]")) return;
      event.preventDefault();
      event.stopPropagation();
      closeRef.current();
    };
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", onResize);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", onResize);
      document.removeEventListener("keydown", onKey, true);
    };
  }, []);

  const choose = (item: ContextMenuItem) => {
    setFailure(null);
    let result: void | Promise<unknown>;
    try {
      result = item.onSelect?.();
    } catch {
      setFailure(t("contextMenu.actionFailed"));
      return;
    }
    if (result && typeof (result as Promise<unknown>).then === "function") {
      setBusy(true);
      (result as Promise<unknown>).then(
        () => {
          setBusy(false);
          closeRef.current();
        },
        () => {
          setBusy(false);
          setFailure(t("contextMenu.actionFailed"));
        },
      );
      return;
    }
    closeRef.current();
  };

  if (items.length === 0) return null;
  return createPortal(
    <div
      ref={root}
      className="context-menu-layer"
      data-testid="context-menu"
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
      }}
      onPointerDown={(event) => event.stopPropagation()}
    >
      <MenuPanel
        items={items}
        x={x}
        y={y}
        title={title}
        ariaLabel={ariaLabel ?? title ?? t("contextMenu.aria")}
        busy={busy}
        failure={failure}
        focusFirst={false}
        onChoose={choose}
      />
    </div>,
    document.body,
  );
}
