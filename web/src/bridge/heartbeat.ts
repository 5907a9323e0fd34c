import { invokeCommand } from "./invoke";
import { nativeBridge } from "./runtime";

const HEARTBEAT_INTERVAL_MS = 2000;

// Tells the shell that the main window's page is alive; the shell judges a
// heartbeat older than 6 s as a stalled page. Returns the stop function.
export function startMainWebviewHeartbeat(): () => void {
  if (!nativeBridge()) return () => undefined;
  let sequence = 0;
  const beat = () => {
    sequence += 1;
    const active = typeof document === "undefined" || document.visibilityState === "visible";
    void invokeCommand<boolean>("main_webview_heartbeat", { sequence, active }).catch(() => undefined);
  };
  beat();
  const timer = setInterval(beat, HEARTBEAT_INTERVAL_MS);
  return () => clearInterval(timer);
}
