import { DESKTOP_RUNTIME_UNAVAILABLE, nativeBridge, type BackendEvent } from "./runtime";

// Sends a named command with a JSON argument object (camelCase keys). Rejects
// with the command's error value, or at once outside the desktop shell.
export function invokeCommand<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = nativeBridge();
  if (!bridge) return Promise.reject(new Error(DESKTOP_RUNTIME_UNAVAILABLE));
  return bridge.invoke(command, args) as Promise<T>;
}

export type Unsubscribe = () => void;

// Registers a handler for a back-end event; resolves to the unsubscribe
// function, or to null outside the desktop shell.
export async function listenToBackendEvent<T>(
  event: string,
  handler: (payload: T) => void,
): Promise<Unsubscribe | null> {
  const bridge = nativeBridge();
  if (!bridge) return null;
  return bridge.listen(event, (message: BackendEvent) => handler(message.payload as T));
}

// The subscription pattern every component follows: a registration that
// completes after the component went away is removed at once.
export function subscribeBackendEvent<T>(event: string, handler: (payload: T) => void): () => void {
  let disposed = false;
  let unsubscribe: Unsubscribe | null = null;
  void listenToBackendEvent<T>(event, handler)
    .then((off) => {
      if (disposed) off?.();
      else unsubscribe = off;
    })
    .catch(() => undefined);
  return () => {
    disposed = true;
    unsubscribe?.();
    unsubscribe = null;
  };
}

// A channel the back end sends messages on while one command runs. Pass it as
// a command argument (usually `onEvent`).
export class Channel<T> {
  onmessage: (message: T) => void;
  private readonly native: { id: number; toJSON(): unknown } | null;

  constructor(onmessage: (message: T) => void = () => undefined) {
    this.onmessage = onmessage;
    const bridge = nativeBridge();
    this.native = bridge ? bridge.createChannel((message) => this.onmessage(message as T)) : null;
  }

  get id(): number | null {
    return this.native?.id ?? null;
  }

  close(): void {
    const bridge = nativeBridge();
    if (bridge && this.native) bridge.closeChannel(this.native.id);
  }

  toJSON(): unknown {
    return this.native ? this.native.toJSON() : null;
  }
}

async function orFallback<T>(fallback: T, call: () => Promise<T>): Promise<T> {
  if (!nativeBridge()) return fallback;
  return call();
}

export const startupWorkspacePath = () =>
  orFallback<string | null>(null, () => invokeCommand("startup_workspace_path"));
export const takePendingSecondaryWorkspacePath = () =>
  orFallback<string | null>(null, () => invokeCommand("take_pending_secondary_workspace_path"));
export const takePendingSecondaryFilePaths = () =>
  orFallback<string[]>([], () => invokeCommand("take_pending_secondary_file_paths"));
export const systemDeviceName = () => orFallback<string | null>(null, () => invokeCommand("system_device_name"));

export const SECOND_INSTANCE_LAUNCH_EVENT = "mirel_ai_second_instance_launch";
