// The shell's account state for the areas inside it (the settings' service section).
import { createContext, useContext } from "react";
import type { RemoteAgentShellState } from "./useAppShellRemoteAgent";

export const RemoteAgentContext = createContext<RemoteAgentShellState | null>(null);
export const useRemoteAgent = (): RemoteAgentShellState | null => useContext(RemoteAgentContext);
