// The live AI settings of the page: read from and written to the models configuration through the
// back end; outside the desktop program the text is parsed and normalised locally.
import { useEffect, useState } from "react";
import { invokeCommand } from "../bridge/invoke";
import { nativeBridge } from "../bridge/runtime";
import { defaultAiSettings, modelsConfigContentsFromSettings, parseAiModelsConfigContents, type AiSettings } from "./aiSettings";

interface ModelsConfigAnswer { path: string; rulesPath: string; contents: string; settings?: { apiKey?: string } }

let live: AiSettings = defaultAiSettings();
let contents = "";
let path = "";
let loaded: Promise<void> | null = null;
const listeners = new Set<(settings: AiSettings) => void>();

function apply(answer: ModelsConfigAnswer) {
  const parsed = parseAiModelsConfigContents(answer.contents, answer.settings?.apiKey ?? "");
  contents = answer.contents;
  path = answer.path;
  live = parsed;
  for (const listener of listeners) listener(live);
}

export const getAiSettings = () => live;
export const modelsConfigPath = () => path;

export function loadAiSettings(): Promise<void> {
  if (!nativeBridge()) return Promise.resolve();
  loaded ??= invokeCommand<ModelsConfigAnswer>("ai_read_models_config").then(apply);
  return loaded;
}

// Writes the settings; a file that fails to parse after the write keeps the previous settings and
// reports the error.
export async function saveAiSettings(settings: AiSettings): Promise<AiSettings> {
  const text = modelsConfigContentsFromSettings(settings, contents);
  if (!nativeBridge()) {
    apply({ path, rulesPath: "", contents: text });
    return live;
  }
  const answer = await invokeCommand<ModelsConfigAnswer>("ai_write_models_config", { contents: text });
  apply(answer);
  return live;
}

export function useAiSettings(): { settings: AiSettings; error: string | null; loading: boolean } {
  const [settings, setSettings] = useState(live);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(nativeBridge() !== null && contents === "");
  useEffect(() => {
    listeners.add(setSettings);
    loadAiSettings()
      .then(() => setSettings(live))
      .catch((failure: unknown) => {
        loaded = null;
        setError(failure instanceof Error ? failure.message : String(failure));
      })
      .finally(() => setLoading(false));
    return () => void listeners.delete(setSettings);
  }, []);
  return { settings, error, loading };
}

