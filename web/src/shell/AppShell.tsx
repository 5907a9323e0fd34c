import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from "react";
import {
  closeWindow,
  isWindowMaximized,
  minimizeWindow,
  startWindowDragging,
  toggleMaximizeWindow,
} from "../bridge/window";
import { isDesktopRuntime } from "../bridge/runtime";
import { AppAuthGate } from "../account/AppAuthGate";
import { AccountDialogs, AccountMenuItems, RemoteAgentMaintenanceIndicator } from "../account/AccountMenu";
import { RemoteAgentContext } from "../account/RemoteAgentContext";
import { useAppShellRemoteAgent } from "../account/useAppShellRemoteAgent";
import { useI18n } from "../i18n/I18nProvider";
import { i18nMessage, plainMessage, type I18nMessage } from "../i18n/messages";
import { SettingsPanel } from "../settings/SettingsPanel";
import { useClipboardAccess } from "../ui/ClipboardAccessProvider";
import { ContextMenu, type ContextMenuItem } from "../ui/ContextMenu";
import { clamp, LAYOUT_LIMITS, readLayoutState, writeLayoutState, type LayoutState, type WorkbenchPanelMode } from "../workspace/layoutState";
import { baseName, isSamePath } from "../workspace/paths";
import { AppShellErrorBoundary } from "./AppShellErrorBoundary";
import { Icon } from "./icons";
import { saveWindowState, useWindowState } from "./useWindowState";
import { useWorkspaceOpening, type SwitchConfirmation } from "./useWorkspaceOpening";

type MenuId = "file" | "edit" | "terminal" | "help" | "workspace";
type SideView = "explorer" | "search" | "source-control" | "plugins" | "agent-sessions" | `plugin:${string}`;

const RECENT_SHOWN = 10;
const COMPACT_WIDTH = 920;

// Switch confirmations of areas not present yet (running agent tasks, plugin panels) proceed.
const proceed: SwitchConfirmation = async () => true;

function editCommand(command: "undo" | "redo" | "cut" | "copy" | "paste" | "selectAll", focusTarget: Element | null) {
  if (focusTarget instanceof HTMLElement) focusTarget.focus();
  if (command === "selectAll") {
    const offered = new Event("mirel-ai:agent-message-history-select-all", { cancelable: true });
    if (!document.dispatchEvent(offered)) return;
  }
  document.execCommand(command);
}

interface MenuEntry {
  id: string;
  label: string;
  shortcut?: string;
  disabled?: boolean;
  dividerBefore?: boolean;
  run?: () => void;
}

function AppShellInner({ layout, setLayout }: { layout: LayoutState; setLayout: (update: (layout: LayoutState) => LayoutState) => void }) {
  const { t, formatMessage } = useI18n();
  const { dialogOpen: clipboardDialogOpen } = useClipboardAccess();
  const [status, setStatus] = useState<I18nMessage>(i18nMessage("status.ready"));
  const [openMenu, setOpenMenu] = useState<MenuId | null>(null);
  const [menuAnchor, setMenuAnchor] = useState<{ left: number; top: number } | null>(null);
  const [userMenuOpen, setUserMenuOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [chromeMenu, setChromeMenu] = useState<{ x: number; y: number; title: string; items: ContextMenuItem[] } | null>(null);
  const [maximized, setMaximized] = useState(false);
  const [activeView, setActiveView] = useState<SideView>("explorer");
  const [workbenchWidth, setWorkbenchWidth] = useState(() => (typeof window === "undefined" ? 1280 : window.innerWidth));
  const lastFocus = useRef<Element | null>(null);
  const workbench = useRef<HTMLDivElement>(null);
  const centre = useRef<HTMLElement>(null);
  const [zoomIndicator, setZoomIndicator] = useState(false);
  const workspace = useWorkspaceOpening(setStatus, proceed);
  const remote = useAppShellRemoteAgent(setStatus);
  useWindowState(useCallback((value: boolean) => setMaximized(value), []));

  const mode = layout.workbenchPanelMode;
  const editorTabs = 0;
  const editorVisible = mode !== "side-panels" && mode !== "agent-only" && (editorTabs > 0 || mode === "editor-terminal");
  const terminalVisible = mode === "editor-terminal";
  const sideVisible = layout.fileTreeOpen && mode !== "agent-only";
  const agentVisible = layout.agentPaneOpen;
  const compact = workbenchWidth <= COMPACT_WIDTH;

  const closeMenus = useCallback(() => {
    setOpenMenu(null);
    setUserMenuOpen(false);
  }, []);

  // The workbench is ready once the start-up restore has run.
  useEffect(() => {
    if (!workspace.restored) return;
    document.documentElement.dataset.mirelReady = "true";
    performance.mark("mirel-ready");
  }, [workspace.restored]);

  // Drop-downs follow their trigger when the window changes size.
  const menuTrigger = useRef<HTMLElement | null>(null);
  useEffect(() => {
    const onResize = () => {
      setWorkbenchWidth(window.innerWidth);
      const rect = menuTrigger.current?.getBoundingClientRect();
      if (rect) setMenuAnchor({ left: rect.left, top: rect.top + 32 });
    };
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  // Remembers where the focus was outside menus, for the Edit commands.
  useEffect(() => {
    const onFocus = (event: FocusEvent) => {
      if (event.target instanceof Element && !event.target.closest("[data-menu-region], .context-menu-layer")) {
        lastFocus.current = event.target;
      }
    };
    document.addEventListener("focusin", onFocus);
    return () => document.removeEventListener("focusin", onFocus);
  }, []);

  // A press outside the menus closes them; Escape closes menus and panels unless something
  // nearer (a context menu, a dialog) handled it.
  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      if (event.target instanceof Element && event.target.closest("[data-menu-region]")) return;
      closeMenus();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || chromeMenu || clipboardDialogOpen) return;
      closeMenus();
      setSettingsOpen(false);
      setAboutOpen(false);
    };
    document.addEventListener("pointerdown", onPointer);
    window.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      window.removeEventListener("keydown", onKey);
    };
  }, [chromeMenu, clipboardDialogOpen, closeMenus]);

  // Ctrl + wheel over the centre pane zooms the editor in steps of 10 %.
  useEffect(() => {
    const element = centre.current;
    if (!element) return;
    let timer = 0;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey || event.deltaY === 0) return;
      event.preventDefault();
      const { min, max, step } = LAYOUT_LIMITS.zoom;
      setLayout((current) => ({ ...current, editorZoomPercent: clamp(current.editorZoomPercent + (event.deltaY < 0 ? step : -step), min, max) }));
      setZoomIndicator(true);
      window.clearTimeout(timer);
      timer = window.setTimeout(() => setZoomIndicator(false), 650);
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => {
      element.removeEventListener("wheel", onWheel);
      window.clearTimeout(timer);
    };
  }, [setLayout]);

  const toggleMaximize = useCallback(async () => {
    await toggleMaximizeWindow();
    setMaximized(await isWindowMaximized());
    await saveWindowState().catch(() => undefined);
  }, []);

  const changeMode = useCallback(
    (update: Partial<LayoutState>) => setLayout((current) => ({ ...current, ...update })),
    [setLayout],
  );

  const toggleFileTree = () => {
    if (mode === "side-panels") changeMode({ workbenchPanelMode: "agent-only" });
    else if (mode === "agent-only") changeMode({ workbenchPanelMode: "side-panels", fileTreeOpen: true });
    else changeMode({ fileTreeOpen: !layout.fileTreeOpen });
  };
  const togglePanelMode = () => {
    if (mode === "editor") {
      changeMode({ workbenchPanelMode: "editor-terminal" });
      setStatus(i18nMessage("status.terminalOpening"));
    } else {
      changeMode({ workbenchPanelMode: "editor", fileTreeOpen: true, agentPaneOpen: true });
      setStatus(i18nMessage("status.editorPaneRestored"));
    }
  };
  const toggleAgentPane = () => {
    if (!editorVisible && !terminalVisible) changeMode({ workbenchPanelMode: "editor", agentPaneOpen: false });
    else changeMode({ agentPaneOpen: !layout.agentPaneOpen });
  };

  const selectView = (view: SideView) => {
    closeMenus();
    setSettingsOpen(false);
    if (view === activeView && sideVisible) {
      toggleFileTree();
      return;
    }
    setActiveView(view);
    changeMode({ fileTreeOpen: true, ...(mode === "agent-only" ? { workbenchPanelMode: "side-panels" as WorkbenchPanelMode } : {}) });
  };

  const menus: Record<Exclude<MenuId, "workspace">, MenuEntry[]> = {
    file: [
      { id: "newFile", label: t("menu.file.newFile"), disabled: true },
      { id: "newFolder", label: t("menu.file.newFolder"), disabled: true },
      { id: "newMindMap", label: t("menu.file.newMindMap"), disabled: true },
      { id: "openFile", label: t("menu.file.openFile"), disabled: true, dividerBefore: true },
      { id: "openFolder", label: t("menu.file.openFolder"), run: () => void workspace.openWorkspace() },
      { id: "save", label: t("menu.file.save"), shortcut: "Ctrl+S", disabled: true, dividerBefore: true },
      { id: "saveAs", label: t("menu.file.saveAs"), disabled: true },
      { id: "closeEditor", label: t("menu.file.closeEditor"), disabled: true },
      { id: "closeWorkspace", label: t("menu.file.closeWorkspace"), disabled: !workspace.workspacePath, run: workspace.closeWorkspace },
    ],
    edit: [
      { id: "undo", label: t("menu.edit.undo"), shortcut: "Ctrl+Z", run: () => editCommand("undo", lastFocus.current) },
      { id: "redo", label: t("menu.edit.redo"), shortcut: "Ctrl+Y", run: () => editCommand("redo", lastFocus.current) },
      { id: "cut", label: t("menu.edit.cut"), shortcut: "Ctrl+X", dividerBefore: true, run: () => editCommand("cut", lastFocus.current) },
      { id: "copy", label: t("menu.edit.copy"), shortcut: "Ctrl+C", run: () => editCommand("copy", lastFocus.current) },
      { id: "paste", label: t("menu.edit.paste"), shortcut: "Ctrl+V", run: () => editCommand("paste", lastFocus.current) },
      { id: "selectAll", label: t("menu.edit.selectAll"), shortcut: "Ctrl+A", dividerBefore: true, run: () => editCommand("selectAll", lastFocus.current) },
    ],
    terminal: [{ id: "newTerminal", label: t("menu.terminal.newTerminal"), disabled: true }],
    help: [
      { id: "userGuide", label: t("menu.help.userGuide"), disabled: true },
      { id: "feedback", label: t("menu.help.feedback"), disabled: true },
      { id: "checkUpdates", label: t("menu.help.checkUpdates"), disabled: true },
      { id: "updateHistory", label: t("menu.help.updateHistory"), disabled: true },
      { id: "about", label: t("menu.help.about"), disabled: true },
    ],
  };

  const toggleMenu = (menu: MenuId, trigger: HTMLElement) => {
    setSettingsOpen(false);
    setUserMenuOpen(false);
    menuTrigger.current = trigger;
    const rect = trigger.getBoundingClientRect();
    setMenuAnchor({ left: rect.left, top: rect.top + 32 });
    setOpenMenu((current) => (current === menu ? null : menu));
  };

  const openChromeMenu = (event: ReactMouseEvent) => {
    event.preventDefault();
    setChromeMenu({
      x: event.clientX,
      y: event.clientY,
      title: "Mirel AI",
      items: [
        { id: "openFile", label: t("menu.file.openFile"), disabled: true },
        { id: "openFolder", label: t("menu.file.openFolder"), onSelect: () => void workspace.openWorkspace() },
        { id: "save", label: t("menu.file.save"), disabled: true },
        { id: "settings", label: t("topbar.settings"), onSelect: () => setSettingsOpen(true) },
        { id: "minimize", label: t("window.minimize"), dividerBefore: true, onSelect: () => minimizeWindow() },
        { id: "maximize", label: maximized ? t("window.restore") : t("window.maximize"), onSelect: () => toggleMaximize() },
        { id: "close", label: t("window.close"), danger: true, onSelect: () => closeWindow() },
      ],
    });
  };

  // The drag region hands the pointer to the window manager only once it moves with the button
  // held: handing it over at the press would swallow the second press of a double click.
  const dragStart = useRef<{ x: number; y: number } | null>(null);
  const onDragRegionMouseDown = (event: ReactMouseEvent) => {
    dragStart.current = event.button === 0 && event.detail < 2 ? { x: event.clientX, y: event.clientY } : null;
  };
  const onDragRegionMouseMove = (event: ReactMouseEvent) => {
    const start = dragStart.current;
    if (!start) return;
    if ((event.buttons & 1) === 0) {
      dragStart.current = null;
    } else if (Math.abs(event.clientX - start.x) + Math.abs(event.clientY - start.y) > 3) {
      dragStart.current = null;
      void startWindowDragging().catch(() => undefined);
    }
  };
  const onDragRegionDoubleClick = (event: ReactMouseEvent) => {
    dragStart.current = null;
    if (event.button === 0) void toggleMaximize().catch(() => undefined);
  };
  const onIconMouseDown = (event: ReactMouseEvent) => {
    if (event.button === 0) void startWindowDragging().catch(() => undefined);
  };

  const recent = workspace.recentWorkspaces
    .filter((path) => !(workspace.workspacePath && isSamePath(path, workspace.workspacePath)))
    .slice(0, RECENT_SHOWN);

  const dropDown = (() => {
    if (!openMenu || !menuAnchor) return null;
    const style: CSSProperties = { left: menuAnchor.left, top: menuAnchor.top };
    if (openMenu === "workspace") {
      return (
        <div className="menu-dropdown menu-dropdown--workspace" role="menu" style={style} data-menu-region data-testid="workspace-menu">
          <button type="button" role="menuitem" onClick={() => { closeMenus(); void workspace.openWorkspace(); }}>
            {t("topbar.workspace.open")}
          </button>
          {workspace.workspacePath ? (
            <>
              <div className="menu-dropdown__heading">{t("topbar.workspace.current")}</div>
              <div className="menu-dropdown__current" data-testid="workspace-current">
                <strong>{baseName(workspace.workspacePath)}</strong>
                <small>{workspace.workspacePath}</small>
              </div>
            </>
          ) : null}
          <div className="menu-dropdown__heading">{t("topbar.workspace.recent")}</div>
          {recent.length === 0 ? <div className="menu-dropdown__empty">{t("topbar.workspace.noRecent")}</div> : null}
          {recent.map((path) => (
            <button
              key={path}
              type="button"
              role="menuitem"
              data-recent-workspace={path}
              title={t("topbar.workspace.switch", { name: baseName(path) })}
              onClick={() => { closeMenus(); void workspace.openRecentWorkspace(path); }}
            >
              <strong>{baseName(path)}</strong>
              <small>{path}</small>
            </button>
          ))}
        </div>
      );
    }
    return (
      <div className="menu-dropdown" role="menu" style={style} data-menu-region data-testid={`menu-${openMenu}`}>
        {menus[openMenu].map((item) => (
          <div key={item.id} role="none">
            {item.dividerBefore ? <div className="menu-dropdown__divider" role="separator" /> : null}
            <button
              type="button"
              role="menuitem"
              disabled={item.disabled}
              data-menu-item={item.id}
              onClick={() => {
                closeMenus();
                item.run?.();
              }}
            >
              <span>{item.label}</span>
              {item.shortcut ? <kbd>{item.shortcut}</kbd> : null}
            </button>
          </div>
        ))}
      </div>
    );
  })();

  const workbenchStyle = {
    "--left-pane-width": `${layout.leftPaneWidth}px`,
    "--right-pane-width": `${layout.rightPaneWidth}px`,
    "--right-pane-min-width": `${LAYOUT_LIMITS.rightPane.min}px`,
    "--terminal-panel-height": `${layout.terminalPanelHeight}px`,
    "--editor-font-size": `${((13 * layout.editorZoomPercent) / 100).toFixed(2)}px`,
    "--markdown-rich-font-size": `${((13 * layout.editorZoomPercent) / 100 * 15 / 13).toFixed(2)}px`,
    "--markdown-rich-image-max-width": `${Math.min(layout.editorZoomPercent, 100)}%`,
  } as CSSProperties;

  // Pane resizing: the pointer is captured, the custom property follows at most once per frame and
  // the value is committed on release. Another resize or unmounting aborts without committing.
  const abortResize = useRef<(() => void) | null>(null);
  useEffect(() => () => abortResize.current?.(), []);
  const startResize =
    (pane: "left" | "right" | "terminal") => (event: ReactPointerEvent<HTMLDivElement>) => {
      if (event.button !== 0) return;
      abortResize.current?.();
      const width = workbench.current?.getBoundingClientRect().width ?? window.innerWidth;
      const centreHeight = centre.current?.getBoundingClientRect().height ?? window.innerHeight;
      const centreMin = !editorVisible ? 0 : compact ? 300 : 360;
      const allowance = !editorVisible || compact ? 1 : 2;
      const { leftPane, rightPane, terminal } = LAYOUT_LIMITS;
      const property = pane === "left" ? "--left-pane-width" : pane === "right" ? "--right-pane-width" : "--terminal-panel-height";
      const start = pane === "left" ? layout.leftPaneWidth : pane === "right" ? layout.rightPaneWidth : layout.terminalPanelHeight;
      const startX = event.clientX;
      const startY = event.clientY;
      const next = (move: PointerEvent) => {
        if (pane === "left") {
          const right = !editorVisible ? rightPane.min : compact ? 0 : agentVisible ? layout.rightPaneWidth : 0;
          return clamp(start + move.clientX - startX, leftPane.min, Math.min(leftPane.max, width - right - centreMin - allowance));
        }
        if (pane === "right") {
          const left = sideVisible ? layout.leftPaneWidth : 0;
          return clamp(start - (move.clientX - startX), rightPane.min, Math.min(rightPane.max, width - left - centreMin - allowance));
        }
        return clamp(start - (move.clientY - startY), terminal.min, Math.min(terminal.max, centreHeight - 180));
      };
      const target = event.currentTarget;
      const pointer = event.pointerId;
      target.setPointerCapture(pointer);
      document.body.style.cursor = pane === "terminal" ? "row-resize" : "col-resize";
      document.body.style.userSelect = "none";
      let value = start;
      let frame = 0;
      const onMove = (move: PointerEvent) => {
        value = next(move);
        cancelAnimationFrame(frame);
        frame = requestAnimationFrame(() => workbench.current?.style.setProperty(property, `${value}px`));
      };
      const finish = (commit: boolean) => {
        cancelAnimationFrame(frame);
        window.removeEventListener("pointermove", onMove);
        window.removeEventListener("pointerup", onUp);
        window.removeEventListener("pointercancel", onUp);
        try {
          target.releasePointerCapture(pointer);
        } catch {
          // already released
        }
        document.body.style.cursor = "";
        document.body.style.userSelect = "";
        abortResize.current = null;
        if (commit) {
          changeMode(pane === "left" ? { leftPaneWidth: value } : pane === "right" ? { rightPaneWidth: value } : { terminalPanelHeight: value });
        } else {
          workbench.current?.style.setProperty(property, `${start}px`);
        }
      };
      const onUp = () => finish(true);
      window.addEventListener("pointermove", onMove);
      window.addEventListener("pointerup", onUp);
      window.addEventListener("pointercancel", onUp);
      abortResize.current = () => finish(false);
    };

  const statusText = formatMessage(status);
  const busy = workspace.switchingTo !== null;

  return (
    <RemoteAgentContext.Provider value={remote}>
    <div className="app-shell" data-runtime={isDesktopRuntime() ? "desktop" : "browser"} data-panel-mode={mode} data-settings-open={settingsOpen || undefined} data-about-open={aboutOpen || undefined} data-locked={!remote.unlocked || undefined} inert={!remote.unlocked || undefined}>
      <header className="topbar" onContextMenu={openChromeMenu} data-testid="topbar">
        <img className="topbar__icon" src="/mirel-icon.svg" alt="" width={20} height={20} onMouseDown={onIconMouseDown} data-testid="app-icon" />
        <nav className="topbar__menus" aria-label={t("menu.aria")} data-menu-region>
          {(["file", "edit", "terminal", "help"] as const).map((menu) => (
            <button
              key={menu}
              type="button"
              className={openMenu === menu ? "active" : ""}
              data-menu={menu}
              onClick={(event) => {
                // A release of the right button that opened the context menu is no click.
                if (event.button === 0 && !chromeMenu) toggleMenu(menu, event.currentTarget);
              }}
            >
              {t(`menu.${menu}`)}
            </button>
          ))}
          <button type="button" disabled>{t("menu.contribution")}</button>
        </nav>
        <div className="topbar__switcher" data-menu-region>
          <button
            type="button"
            aria-label={t("topbar.workspace.menu")}
            data-testid="workspace-switcher"
            onClick={(event) => toggleMenu("workspace", event.currentTarget)}
          >
            {workspace.workspacePath ? baseName(workspace.workspacePath) : t("topbar.workspace.none")}
          </button>
        </div>
        <span className="topbar__badge" title={t("topbar.testBuild.title")}>{t("topbar.testBuild")}</span>
        <div className="topbar__history" aria-label={t("topbar.navigationHistory")}>
          <button type="button" disabled title={t("topbar.navigateBack")} aria-label={t("topbar.navigateBack")}>‹</button>
          <button type="button" disabled title={t("topbar.navigateForward")} aria-label={t("topbar.navigateForward")}>›</button>
        </div>
        <div
          className="topbar__drag"
          data-testid="drag-region"
          onMouseDown={onDragRegionMouseDown}
          onMouseMove={onDragRegionMouseMove}
          onMouseUp={() => (dragStart.current = null)}
          onDoubleClick={onDragRegionDoubleClick}
        />
        <div className="topbar__toggles" aria-label={t("layout.panelToggles")}>
          {([
            ["toggle-workbench", t("ai.workbench.enter"), "◫", undefined, undefined, true],
            ["toggle-file-tree", sideVisible ? t("layout.closeFileTreePane") : t("layout.openFileTreePane"), "▥", sideVisible, toggleFileTree, false],
            ["toggle-panel-mode", terminalVisible ? t("layout.closeTerminalPane") : t("layout.terminalEditorPanel.openTerminal"), "▤", terminalVisible, togglePanelMode, false],
            ["toggle-agent-pane", agentVisible ? t("layout.closeAiPane") : t("layout.openAiPane"), "▧", agentVisible, toggleAgentPane, false],
          ] as const).map(([id, label, glyph, pressed, action, disabled]) => (
            <button key={id} type="button" data-testid={id} title={label} aria-label={label} aria-pressed={pressed} disabled={disabled} onClick={action}>
              {glyph}
            </button>
          ))}
        </div>
        <button type="button" className="topbar__settings" data-testid="topbar-settings" title={t("topbar.settings")} aria-label={t("topbar.settings")} onClick={() => { closeMenus(); setSettingsOpen(true); }}>
          <Icon name="settings" />
        </button>
        <RemoteAgentMaintenanceIndicator status={remote.status} />
        <div className="topbar__user" data-menu-region>
          <button type="button" data-testid="user-menu" aria-label={t("topbar.userMenu")} onClick={() => { setOpenMenu(null); setUserMenuOpen((open) => !open); }}>
            {remote.account?.username ?? (remote.config.enabled && !remote.localMode ? remote.config.username : t("topbar.userAnonymous"))}
          </button>
          {userMenuOpen ? (
            <div className="menu-dropdown menu-dropdown--user" role="menu">
              <AccountMenuItems remote={remote} onDone={() => setUserMenuOpen(false)} />
            </div>
          ) : null}
        </div>
        <div className="topbar__window" aria-label={t("window.controls")}>
          <button type="button" aria-label={t("window.minimize")} title={t("window.minimize")} onClick={() => void minimizeWindow()}>–</button>
          <button
            type="button"
            data-testid="maximize-button"
            aria-label={maximized ? t("window.restore") : t("window.maximize")}
            title={maximized ? t("window.restore") : t("window.maximize")}
            onClick={() => void toggleMaximize()}
          >
            {maximized ? "❐" : "□"}
          </button>
          <button type="button" className="danger" aria-label={t("window.close")} title={t("window.close")} onClick={() => void closeWindow()}>×</button>
        </div>
      </header>
      <div className="menu-layer">{dropDown}</div>
      <div
        ref={workbench}
        className={`workbench${compact ? " workbench--compact" : ""}`}
        style={workbenchStyle}
        data-testid="workbench"
        aria-busy={busy || undefined}
        inert={busy || undefined}
      >
        <nav className="activity-bar" aria-label={t("activity.aria")}>
          <div className="activity-bar__group">
            {([
              ["explorer", t("activity.explorer")],
              ["search", t("activity.search")],
              ["source-control", t("git.title")],
              ["plugins", t("plugins.title")],
            ] as const).map(([view, label]) => (
              <button
                key={view}
                type="button"
                title={label}
                aria-label={label}
                aria-pressed={sideVisible && activeView === view}
                data-view={view}
                onClick={() => selectView(view)}
              >
                <Icon name={view} />
              </button>
            ))}
          </div>
          <div className="activity-bar__group">
            <button type="button" title={t("topbar.settings")} aria-label={t("topbar.settings")} data-testid="activity-settings" onClick={() => setSettingsOpen(true)}>
              <Icon name="settings" />
            </button>
          </div>
        </nav>
        {sideVisible ? (
          <>
            <aside className="side-pane" data-testid="side-pane" data-view={activeView}>
              {activeView === "explorer" ? (
                <div className="file-tree" data-testid="file-tree" aria-busy={workspace.treeLoading || undefined}>
                  <div className="file-tree__title">{workspace.workspacePath ? baseName(workspace.workspacePath) : t("topbar.workspace.none")}</div>
                  <ul>
                    {workspace.tree.map((entry) => (
                      <li key={entry.path} data-kind={entry.kind} data-path={entry.path}>
                        {entry.kind === "directory" ? "▸ " : ""}
                        {entry.name}
                      </li>
                    ))}
                  </ul>
                </div>
              ) : (
                <div className="side-pane__placeholder" />
              )}
            </aside>
            <div className="pane-resizer" role="separator" aria-label={t("layout.resizeFileTree")} onPointerDown={startResize("left")} />
          </>
        ) : null}
        <main ref={centre} className="centre-pane" aria-hidden={!editorVisible || undefined} inert={!editorVisible || undefined} data-visible={editorVisible}>
          {zoomIndicator ? <div className="zoom-indicator">{`${layout.editorZoomPercent}%`}</div> : null}
          {terminalVisible ? (
            <>
              <div className="pane-resizer pane-resizer--row" role="separator" aria-label={t("layout.resizeTerminalPane")} onPointerDown={startResize("terminal")} />
              <section className="terminal-panel" aria-label={t("menu.terminal")} />
            </>
          ) : null}
        </main>
        {agentVisible ? (
          <>
            {/* With the centre hidden the file tree's edge is the agent pane's edge: one resizer. */}
            {editorVisible || !sideVisible ? (
              <div className="pane-resizer" role="separator" aria-label={t("layout.resizeAiPane")} onPointerDown={startResize("right")} />
            ) : null}
            <aside className="agent-pane" data-testid="agent-pane" />
          </>
        ) : null}
      </div>
      <footer
        className="status-bar"
        onContextMenu={(event) => {
          event.preventDefault();
          event.stopPropagation();
        }}
      >
        <span className="status-bar__message" data-testid="status-message">{statusText}</span>
        <span className="status-bar__file">{t("status.noFile")}</span>
      </footer>
      {busy ? (
        <div className="switch-overlay" role="status" data-testid="workspace-switching">
          <strong>{t("workspace.switching.title")}</strong>
          <span>{t("workspace.switching.detail")}</span>
        </div>
      ) : null}
      {settingsOpen ? (
        <SettingsPanel workspacePath={workspace.workspacePath} onStatus={(text) => setStatus(plainMessage(text))} onClose={() => setSettingsOpen(false)} />
      ) : null}
      {chromeMenu ? (
        <ContextMenu x={chromeMenu.x} y={chromeMenu.y} title={chromeMenu.title} items={chromeMenu.items} onClose={() => setChromeMenu(null)} />
      ) : null}
    </div>
    <AccountDialogs remote={remote} />
    {remote.unlocked ? null : <AppAuthGate remote={remote} />}
    </RemoteAgentContext.Provider>
  );
}

// The main window's root: the layout state lives here so that the failure card can restore it.
export function AppShell() {
  const [layout, setLayoutState] = useState<LayoutState>(readLayoutState);
  const setLayout = useCallback((update: (layout: LayoutState) => LayoutState) => {
    setLayoutState((current) => {
      const next = update(current);
      writeLayoutState(next, Date.now());
      return next;
    });
  }, []);
  const recover = useMemo(() => () => setLayout((current) => ({ ...current, workbenchPanelMode: "editor" })), [setLayout]);
  return (
    <AppShellErrorBoundary onRecover={recover}>
      <AppShellInner layout={layout} setLayout={setLayout} />
    </AppShellErrorBoundary>
  );
}
