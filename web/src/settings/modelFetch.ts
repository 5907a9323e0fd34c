// Fetching a provider's model list: one fetch per provider at a time, a 35 s deadline after which a
// late answer is ignored, and the catalog match of every id.
import { invokeCommand } from "../bridge/invoke";
import { loadModelCatalog, matchProviderModelCatalogEntry, type CatalogMatch } from "./modelCatalog";

export const FETCH_DEADLINE_MS = 35_000;
export const FETCH_SLOW_MS = 5_000;

export interface FetchedModel { id: string; match: CatalogMatch | null }
export interface FetchResult { models: FetchedModel[]; normalizedBaseUrl: string | null }

export class FetchStopped extends Error {
  constructor(readonly reason: "timeout" | "cancelled" | "busy") {
    super(reason);
  }
}

// Providers whose earlier fetch has not answered yet, even if the UI stopped waiting for it.
const running = new Set<string>();

type FetchModels = (baseUrl: string, apiKey: string) => Promise<{ models: { id: string }[]; normalizedBaseUrl?: string | null }>;
const backendFetch: FetchModels = (baseUrl, apiKey) => invokeCommand("ai_fetch_provider_models", { baseUrl, apiKey });
const yieldToUi = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export function fetchProviderModels(
  providerId: string,
  baseUrl: string,
  apiKey: string,
  { signal, onSlow, fetchModels = backendFetch }: { signal?: AbortSignal; onSlow?: () => void; fetchModels?: FetchModels } = {},
): Promise<FetchResult> {
  if (running.has(providerId)) return Promise.reject(new FetchStopped("busy"));
  running.add(providerId);
  const work = Promise.all([fetchModels(baseUrl, apiKey), loadModelCatalog()]).finally(() => running.delete(providerId));
  return new Promise<FetchResult>((resolve, reject) => {
    const slow = setTimeout(() => onSlow?.(), FETCH_SLOW_MS);
    const deadline = setTimeout(() => finish(() => reject(new FetchStopped("timeout"))), FETCH_DEADLINE_MS);
    let done = false;
    const finish = (settle: () => void) => {
      if (done) return;
      done = true;
      clearTimeout(slow);
      clearTimeout(deadline);
      signal?.removeEventListener("abort", onAbort);
      settle();
    };
    const onAbort = () => finish(() => reject(new FetchStopped("cancelled")));
    signal?.addEventListener("abort", onAbort);
    work.then(
      async ([answer, catalogState]) => {
        const ids = [...new Set((answer.models ?? []).map((model) => String(model.id ?? "").trim()).filter(Boolean))];
        if (!ids.length) return finish(() => reject(new Error("Provider /models response did not include model ids")));
        const models: FetchedModel[] = [];
        let slice = performance.now();
        for (const id of ids) {
          if (done) return;
          models.push({ id, match: matchProviderModelCatalogEntry(catalogState.catalog, id) });
          if (performance.now() - slice > 8) {
            await yieldToUi();
            slice = performance.now();
          }
        }
        finish(() => resolve({ models, normalizedBaseUrl: answer.normalizedBaseUrl ?? null }));
      },
      (error: unknown) => finish(() => reject(error)),
    );
  });
}
