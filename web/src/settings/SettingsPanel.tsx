import { useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { ContextMenu, type ContextMenuItem } from "../ui/ContextMenu";
import { ResizableDialog } from "../ui/ResizableDialog";
import { AiSettingsSection } from "./AiSettingsSection";
import { IdeSettingsSection } from "./IdeSettingsSection";
import { ServiceSettingsSection } from "./ServiceSettingsSection";

export type SettingsSection = "ide" | "ai" | "network";
const SECTIONS: readonly SettingsSection[] = ["ide", "ai", "network"];

export interface SettingsPanelProps {
  workspacePath: string | null;
  initialSection?: SettingsSection;
  onStatus: (text: string) => void;
  onClose: () => void;
}

export function SettingsHeading({ eyebrow, title, description }: { eyebrow: string; title: string; description: string }) {
  return (
    <header className="settings__heading">
      <span className="settings__eyebrow">{eyebrow}</span>
      <h3>{title}</h3>
      <p>{description}</p>
    </header>
  );
}

export function SettingsRow({ label, children, hint }: { label: string; children: ReactNode; hint?: ReactNode }) {
  return (
    <div className="settings__row">
      <span className="settings__label">{label}</span>
      <div className="settings__control">
        {children}
        {hint ? <div className="settings__hint">{hint}</div> : null}
      </div>
    </div>
  );
}

const isEditable = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.matches("input:not([type=checkbox]):not([type=radio]):not([type=color]), textarea") || target.isContentEditable);

// The movable, resizable settings dialog with its three sections.
export function SettingsPanel({ workspacePath, initialSection = "ide", onStatus, onClose }: SettingsPanelProps) {
  const { t } = useI18n();
  const [section, setSection] = useState<SettingsSection>(initialSection);
  const [menu, setMenu] = useState<{ x: number; y: number; items: ContextMenuItem[] } | null>(null);
  const titleId = useRef(`settings-title-${Math.random().toString(16).slice(2)}`).current;

  const openMenu = (event: ReactMouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const target = event.target;
    const items: ContextMenuItem[] = isEditable(target)
      ? (["cut", "copy", "paste", "selectAll"] as const).map((command) => ({
          id: command,
          label: t(`menu.edit.${command}`),
          onSelect: () => {
            (target as HTMLElement).focus();
            if (command === "paste") void navigator.clipboard?.readText().then((text) => document.execCommand("insertText", false, text));
            else document.execCommand(command);
          },
        }))
      : [
          ...SECTIONS.map((id) => ({ id, label: t(`settings.section.${id}`), checked: id === section, onSelect: () => setSection(id) })),
          { id: "close", label: t("settings.close"), dividerBefore: true, onSelect: onClose },
        ];
    setMenu({ x: event.clientX, y: event.clientY, items });
  };

  return (
    <div
      className="dialog-backdrop settings-backdrop"
      onKeyDown={(event) => {
        if (event.key === "Escape" && !menu) {
          event.preventDefault();
          onClose();
        }
      }}
      onContextMenu={openMenu}
    >
      <ResizableDialog
        className="settings"
        labelledBy={titleId}
        minWidth={520}
        minHeight={420}
        viewportMargin={16}
        dragActivationDelayMs={50}
        data-testid="settings-panel"
        data-section={section}
      >
        <header className="dialog__header">
          <h2 id={titleId}>{`Mirel AI / ${t("topbar.settings")}`}</h2>
          <button type="button" className="dialog__close" aria-label={t("settings.close")} title={t("settings.close")} data-testid="settings-close" onClick={onClose}>
            ×
          </button>
        </header>
        <div className="settings__layout">
          <nav className="settings__nav" aria-label={t("settings.sections")}>
            <span className="settings__caption">{t("settings.sections")}</span>
            {SECTIONS.map((id) => (
              <button key={id} type="button" aria-current={id === section || undefined} data-section={id} onClick={() => setSection(id)}>
                {t(`settings.section.${id}`)}
              </button>
            ))}
          </nav>
          <div className="settings__content">
            {section === "ide" ? <IdeSettingsSection workspacePath={workspacePath} /> : null}
            {section === "ai" ? <AiSettingsSection onStatus={onStatus} /> : null}
            {section === "network" ? <ServiceSettingsSection /> : null}
          </div>
        </div>
      </ResizableDialog>
      {menu ? <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} /> : null}
    </div>
  );
}
