import { createRoot } from "react-dom/client";
import { prepareAccountStartup } from "./account/accountStartup";
import { ApplicationProviders, StartupFallback } from "./App";
import { startMainWebviewHeartbeat } from "./bridge/heartbeat";
import { applySyntaxTheme, readSyntaxColors, readSyntaxTheme, readThemeSetting, resetAutoAiContext } from "./settings/ideSettings";
import { applyMotionPreference, applyTheme, runConfigMigrations } from "./storage/localStore";
import { windowKind } from "./windowKind";
import "./styles.css";

const nextMacrotask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function initializeApplication(): Promise<void> {
  // The stored motion preference applies before anything renders.
  applyMotionPreference();
  const element = document.getElementById("root");
  if (!element) throw new Error("The page has no root element");
  const root = createRoot(element);
  if (windowKind === "completion-toast") {
    applyTheme(readThemeSetting());
    root.render(<ApplicationProviders kind={windowKind} />);
    document.documentElement.dataset.mirelReady = "true";
    performance.mark("mirel-ready");
    return;
  }
  // The installer's theme record does not exist on Linux: the stored theme, else "classic".
  applyTheme(readThemeSetting());
  applySyntaxTheme(readSyntaxTheme(), readSyntaxColors());
  resetAutoAiContext();
  root.render(<StartupFallback />);
  await nextMacrotask();
  try {
    runConfigMigrations();
  } catch {
    console.warn("[WARN] - Application configuration migration failed.");
  }
  // The account's device name and protected secrets, so that a known device opens at once.
  await prepareAccountStartup();
  // The workbench marks the document ready once its start-up restore has run.
  root.render(<ApplicationProviders kind={windowKind} />);
  startMainWebviewHeartbeat();
}

void initializeApplication();
