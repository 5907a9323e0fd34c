// The desktop shell places a frozen bridge object into the top frame of its own
// pages before any page script runs. Anything else (a browser preview, a
// frame) has no bridge, and every bridge function takes its fallback.

export const DESKTOP_RUNTIME_UNAVAILABLE = "Desktop runtime is not available";

export interface BackendEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface NativeChannel {
  id: number;
  onmessage: (message: unknown) => void;
  toJSON(): unknown;
}

export interface NativeBridge {
  readonly windowLabel: string;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: BackendEvent) => void): () => void;
  createChannel(onmessage: (message: unknown) => void): NativeChannel;
  closeChannel(id: number): void;
}

interface BridgeGlobal {
  __MIREL_IPC__?: NativeBridge;
  __MIREL_AI_DESKTOP__?: boolean;
}

function bridgeGlobal(): BridgeGlobal | undefined {
  return typeof window === "undefined" ? undefined : (window as unknown as BridgeGlobal);
}

export function nativeBridge(): NativeBridge | undefined {
  const global = bridgeGlobal();
  if (!global || global.__MIREL_AI_DESKTOP__ !== true) return undefined;
  return global.__MIREL_IPC__;
}

export function isDesktopRuntime(): boolean {
  return nativeBridge() !== undefined;
}
