import { invokeCommand } from "./invoke";
import { nativeBridge } from "./runtime";

// Thin wrappers of commands whose browser fallbacks are part of the UI's
// contract. Best-effort ones never disturb the UI: any error resolves to false.

const WEBVIEW2_DOWNLOAD_URL = "https://developer.microsoft.com/microsoft-edge/webview2/";

async function orFalse(command: string, args?: Record<string, unknown>): Promise<boolean> {
  if (!nativeBridge()) return false;
  return (await invokeCommand<boolean | null>(command, args)) === true;
}

// `answered` turns the command's answer into the wrapper's boolean.
async function bestEffort(
  command: string,
  args?: Record<string, unknown>,
  answered: (value: unknown) => boolean = (value) => value === true,
): Promise<boolean> {
  if (!nativeBridge()) return false;
  try {
    return answered(await invokeCommand<unknown>(command, args));
  } catch {
    return false;
  }
}

export const startupFilePaths = async (): Promise<string[]> =>
  nativeBridge() ? invokeCommand<string[]>("startup_file_paths") : [];

export const acknowledgeAppShutdown = (token: string, persisted: boolean, error: string | null = null) =>
  orFalse("acknowledge_app_shutdown", { token, persisted, error });

export interface TrayMenuLabels {
  showMainWindowLabel: string;
  repairDisplayLabel: string;
  restartLabel: string;
  exitLabel: string;
  recoveryLabels?: Record<string, string> | null;
}
export const configureSystemTrayMenu = (labels: TrayMenuLabels) =>
  orFalse("configure_system_tray_menu", { ...labels });

export const startWorkspaceWatcher = (path: string) => orFalse("start_workspace_watcher", { path });
export const stopWorkspaceWatcher = () => orFalse("stop_workspace_watcher");

export const sendSystemNotification = (title: string, body: string) =>
  bestEffort("plugin:notification|notify", { options: { title, body, sound: "default" } }, () => true);
export const playCompletionSound = () => bestEffort("play_completion_sound");

export interface CompletionToast {
  title: string;
  status: string;
  body: string;
  workspaceKey: string;
  sessionId: string;
}
export const showCompletionToast = (toast: CompletionToast) => bestEffort("show_completion_toast", { ...toast });
export const focusCompletionToastSession = (workspaceKey: string | null, sessionId: string | null) =>
  bestEffort("focus_main_window", { workspaceKey, sessionId }, (answer) =>
    typeof answer === "object" && answer !== null && (answer as { main?: unknown }).main === true);
export const closeCompletionToast = () => bestEffort("close_completion_toast");
export const isPortableDistribution = () => bestEffort("is_portable_distribution");

// Opens a page in the system browser through the shell, or in a new tab of the
// browser the UI runs in.
function openPage(command: string, browserUrl: string): Promise<void> {
  if (!nativeBridge()) {
    if (typeof window !== "undefined") window.open(browserUrl, "_blank", "noopener,noreferrer");
    return Promise.resolve();
  }
  return invokeCommand<null>(command).then(() => undefined);
}

export const openWebview2DownloadPage = () => openPage("open_webview2_download_page", WEBVIEW2_DOWNLOAD_URL);
export const openPortableDownloadPage = (websiteUrl: string) => openPage("open_portable_download_page", websiteUrl);

export interface DirectoryEntry {
  path: string;
  target_path?: string;
  name: string;
  kind: "file" | "directory";
  readonly: boolean;
  has_children: boolean;
}
export const listDir = (path: string) => invokeCommand<DirectoryEntry[]>("list_dir", { path });

export const WORKSPACE_FILES_CHANGED_EVENT = "mirel_ai_workspace_files_changed";
export interface WorkspaceFilesChanged {
  root: string;
  paths: string[];
  overflow: boolean;
}
