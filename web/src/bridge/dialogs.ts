import { DESKTOP_RUNTIME_UNAVAILABLE, nativeBridge } from "./runtime";
import { invokeCommand } from "./invoke";

interface DialogFilter {
  name: string;
  extensions: string[];
}

function requireDesktop(): void {
  if (!nativeBridge()) throw new Error(DESKTOP_RUNTIME_UNAVAILABLE);
}

async function openDialog(options: Record<string, unknown>): Promise<unknown> {
  requireDesktop();
  return invokeCommand("plugin:dialog|open", { options });
}

const asPath = (value: unknown): string | null => (typeof value === "string" ? value : null);

export async function pickFile(): Promise<string | null> {
  return asPath(await openDialog({ multiple: false }));
}

export async function pickFiles(defaultPath?: string): Promise<string[]> {
  const result = await openDialog({ multiple: true, defaultPath });
  if (typeof result === "string") return [result];
  return Array.isArray(result) ? result.filter((item): item is string => typeof item === "string") : [];
}

export async function pickFirmwareFile(filterName: string): Promise<string | null> {
  return asPath(await openDialog({ multiple: false, filters: [{ name: filterName, extensions: ["bin", "hex"] }] }));
}

export async function pickPluginPackage(): Promise<string | null> {
  return asPath(
    await openDialog({ multiple: false, filters: [{ name: "Mirel AI Plugin", extensions: ["mirelex", "quex", "zip"] }] }),
  );
}

export async function pickDirectory(): Promise<string | null> {
  return asPath(await openDialog({ directory: true, multiple: false }));
}

export async function pickSavePath(defaultPath?: string, filters: DialogFilter[] = []): Promise<string | null> {
  requireDesktop();
  return asPath(await invokeCommand("plugin:dialog|save", { options: { defaultPath, filters } }));
}
