import { useCallback, useEffect, useState } from "react";
import { readStorage, writeStorage } from "../storage/localStore";
import { EXTERNAL_FILE_POLICY_KEY, readExternalFilePolicy, type ExternalFilePolicy } from "./ideSettings";

export const EXTERNAL_FILE_POLICY_EVENT = "mirel-ai-external-file-policy";

// The policy for files changed outside the program. When storage refuses the write the choice
// holds for this session only.
export function useExternalFilePolicy(): [ExternalFilePolicy, (policy: ExternalFilePolicy) => void] {
  const [policy, setPolicyState] = useState<ExternalFilePolicy>(readExternalFilePolicy);
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === EXTERNAL_FILE_POLICY_KEY) setPolicyState(readExternalFilePolicy());
    };
    const onChange = (event: Event) => setPolicyState((event as CustomEvent<ExternalFilePolicy>).detail);
    window.addEventListener("storage", onStorage);
    window.addEventListener(EXTERNAL_FILE_POLICY_EVENT, onChange);
    return () => {
      window.removeEventListener("storage", onStorage);
      window.removeEventListener(EXTERNAL_FILE_POLICY_EVENT, onChange);
    };
  }, []);
  const setPolicy = useCallback((next: ExternalFilePolicy) => {
    writeStorage(EXTERNAL_FILE_POLICY_KEY, next);
    if (readStorage(EXTERNAL_FILE_POLICY_KEY) !== next) console.warn("[WARN] - The external file policy holds for this session only.");
    window.dispatchEvent(new CustomEvent(EXTERNAL_FILE_POLICY_EVENT, { detail: next }));
  }, []);
  return [policy, setPolicy];
}
