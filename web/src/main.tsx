import { createRoot } from "react-dom/client";
import { ApplicationProviders, StartupFallback } from "./App";
import { startMainWebviewHeartbeat } from "./bridge/heartbeat";
import { windowKind } from "./windowKind";
import "./styles.css";

const nextMacrotask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function initializeApplication(): Promise<void> {
  const element = document.getElementById("root");
  if (!element) throw new Error("The page has no root element");
  const root = createRoot(element);
  if (windowKind === "completion-toast") {
    root.render(<ApplicationProviders kind={windowKind} />);
    return;
  }
  root.render(<StartupFallback />);
  await nextMacrotask();
  root.render(<ApplicationProviders kind={windowKind} />);
  startMainWebviewHeartbeat();
  document.documentElement.dataset.mirelReady = "true";
}

void initializeApplication();
