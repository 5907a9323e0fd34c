// The account part of the user menu and the maintenance indicator of the title bar.
import { useEffect, useRef, useState } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { PasswordChangeDialog } from "./PasswordDialogs";
import type { RemoteAgentStatus } from "./remoteAgentProtocol";
import type { RemoteAgentShellState } from "./useAppShellRemoteAgent";

export function AccountMenuItems({ remote, onDone }: { remote: RemoteAgentShellState; onDone: () => void }) {
  const { t } = useI18n();
  if (remote.localMode) {
    return <div className="menu-dropdown__heading">{t("settings.service.noAccountService")}</div>;
  }
  const signedIn = remote.config.enabled;
  return (
    <>
      <div className="menu-dropdown__heading">{t("topbar.userName")}</div>
      <div className="menu-dropdown__empty">{remote.config.username.trim() || t("topbar.userAnonymous")}</div>
      <button type="button" role="menuitem" disabled={!signedIn} onClick={() => { onDone(); remote.setPasswordChangeOpen(true); }}>
        {t("topbar.userChangePassword")}
      </button>
      <button
        type="button"
        role="menuitem"
        data-testid={signedIn ? "sign-out" : "sign-in"}
        onClick={() => {
          onDone();
          if (signedIn) remote.handleRemoteLogout();
          else remote.handleRemoteLogin();
        }}
      >
        {signedIn ? t("topbar.remoteLogout") : t("topbar.remoteLogin")}
      </button>
    </>
  );
}

const RESTORED_NOTICE_MS = 2000;

export function RemoteAgentMaintenanceIndicator({ status }: { status: RemoteAgentStatus }) {
  const { t } = useI18n();
  const [restored, setRestored] = useState(false);
  const previous = useRef(status.state);
  useEffect(() => {
    const was = previous.current;
    previous.current = status.state;
    if (status.state === "connected" && was === "maintenance") {
      setRestored(true);
      const timer = setTimeout(() => setRestored(false), RESTORED_NOTICE_MS);
      return () => clearTimeout(timer);
    }
    if (status.state === "disabled" || (status.cause === "authentication" && !status.recoverable)) setRestored(false);
    return undefined;
  }, [status]);
  if (status.state !== "maintenance" && !restored) return null;
  const tooltip = restored ? t("topbar.remoteMaintenance.restoredTooltip") : t("topbar.remoteMaintenance.tooltip");
  return (
    <span className="topbar__maintenance" data-testid="maintenance-indicator" data-restored={restored || undefined} title={tooltip} aria-label={tooltip} role="status">
      {restored ? "✓" : "⟳"}
    </span>
  );
}

// Dialogs the user menu opens; they outlive the menu.
export function AccountDialogs({ remote }: { remote: RemoteAgentShellState }) {
  if (!remote.passwordChangeOpen || remote.localMode) return null;
  return (
    <PasswordChangeDialog
      config={remote.config}
      deviceId={remote.deviceId}
      onClose={() => remote.setPasswordChangeOpen(false)}
      onPasswordChanged={remote.handleRemotePasswordChanged}
    />
  );
}
