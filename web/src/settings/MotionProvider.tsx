import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { applyMotionPreference, MOTION_KEY, readMotionPreference, resolvedMotion, systemPrefersReducedMotion, writeStorage, type MotionPreference } from "../storage/localStore";

export interface MotionValue {
  preference: MotionPreference;
  systemReduced: boolean;
  motion: "full" | "reduced";
  setPreference: (preference: MotionPreference) => void;
}

const MotionContext = createContext<MotionValue | null>(null);
const REDUCED_QUERY = "(prefers-reduced-motion: reduce)";

// The motion preference and the system's reduced-motion request, followed live.
export function MotionProvider({ children }: { children: ReactNode }) {
  const [preference, setPreferenceState] = useState<MotionPreference>(readMotionPreference);
  const [systemReduced, setSystemReduced] = useState(systemPrefersReducedMotion);
  useEffect(() => {
    let query: MediaQueryList;
    try {
      query = window.matchMedia(REDUCED_QUERY);
    } catch {
      return;
    }
    const onChange = () => setSystemReduced(query.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);
  useEffect(() => applyMotionPreference(preference), [preference, systemReduced]);
  const setPreference = useCallback((next: MotionPreference) => {
    writeStorage(MOTION_KEY, next);
    setPreferenceState(next);
  }, []);
  const value = useMemo<MotionValue>(
    () => ({ preference, systemReduced, motion: resolvedMotion(preference, systemReduced), setPreference }),
    [preference, systemReduced, setPreference],
  );
  return <MotionContext.Provider value={value}>{children}</MotionContext.Provider>;
}

export function useMotion(): MotionValue {
  const value = useContext(MotionContext);
  if (!value) throw new Error("useMotion must be used inside MotionProvider");
  return value;
}
