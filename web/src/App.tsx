import { StrictMode, useEffect } from "react";
import { I18nProvider } from "./i18n/I18nProvider";
import { FontPreferencesProvider } from "./settings/FontPreferencesProvider";
import { MotionProvider } from "./settings/MotionProvider";
import { AppShell } from "./shell/AppShell";
import { installBrowserShortcutGuard } from "./shortcutGuard";
import { ClipboardAccessProvider } from "./ui/ClipboardAccessProvider";
import type { WindowKind } from "./windowKind";

export function StartupFallback() {
  return (
    <div className="startup-fallback" role="status" aria-busy="true" aria-label="Mirel AI">
      <img src="/mirel-icon.svg" alt="" width={96} height={96} />
    </div>
  );
}

function CompletionToastWindow() {
  return <div className="completion-toast" data-window="completion-toast" />;
}

function AppRoot({ kind }: { kind: WindowKind }) {
  useEffect(() => installBrowserShortcutGuard(document), []);
  return kind === "completion-toast" ? <CompletionToastWindow /> : <AppShell />;
}

export function ApplicationProviders({ kind }: { kind: WindowKind }) {
  return (
    <StrictMode>
      <I18nProvider>
        <MotionProvider>
          <FontPreferencesProvider>
            <ClipboardAccessProvider>
              <AppRoot kind={kind} />
            </ClipboardAccessProvider>
          </FontPreferencesProvider>
        </MotionProvider>
      </I18nProvider>
    </StrictMode>
  );
}
