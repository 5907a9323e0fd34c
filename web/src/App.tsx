import { StrictMode, useEffect, useState } from "react";
import {
  SECOND_INSTANCE_LAUNCH_EVENT,
  startupWorkspacePath,
  subscribeBackendEvent,
  takePendingSecondaryFilePaths,
  takePendingSecondaryWorkspacePath,
} from "./bridge/invoke";
import { isDesktopRuntime } from "./bridge/runtime";
import { installBrowserShortcutGuard } from "./shortcutGuard";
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

// The workbench frame arrives with its own pieces; until then the shell shows
// the workspace it was started with and what later launches handed over.
function AppShell() {
  const [workspace, setWorkspace] = useState<string | null>(null);
  const [openedFiles, setOpenedFiles] = useState<string[]>([]);

  useEffect(() => {
    let disposed = false;
    void startupWorkspacePath()
      .then((path) => {
        if (!disposed) setWorkspace(path);
      })
      .catch(() => undefined);
    const takeSecondLaunch = async () => {
      const [path, files] = await Promise.all([
        takePendingSecondaryWorkspacePath(),
        takePendingSecondaryFilePaths(),
      ]);
      if (disposed) return;
      if (path) setWorkspace(path);
      if (files.length > 0) setOpenedFiles((current) => [...current, ...files]);
    };
    const unsubscribe = subscribeBackendEvent<null>(SECOND_INSTANCE_LAUNCH_EVENT, () => {
      void takeSecondLaunch().catch(() => undefined);
    });
    return () => {
      disposed = true;
      unsubscribe();
    };
  }, []);

  return (
    <main className="app-shell" data-runtime={isDesktopRuntime() ? "desktop" : "browser"}>
      <header className="app-shell__title">Mirel AI</header>
      <section className="app-shell__workspace">
        <span>Workspace</span>
        <code data-testid="workspace-path">{workspace ?? "No folder opened"}</code>
      </section>
      <ul className="app-shell__files" data-testid="opened-files">
        {openedFiles.map((file) => (
          <li key={file}>{file}</li>
        ))}
      </ul>
    </main>
  );
}

function AppRoot({ kind }: { kind: WindowKind }) {
  useEffect(() => installBrowserShortcutGuard(document), []);
  return kind === "completion-toast" ? <CompletionToastWindow /> : <AppShell />;
}

export function ApplicationProviders({ kind }: { kind: WindowKind }) {
  return (
    <StrictMode>
      <AppRoot kind={kind} />
    </StrictMode>
  );
}
