import { useEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { invokeCommand } from "../bridge/invoke";
import { nativeBridge } from "../bridge/runtime";
import { useI18n } from "../i18n/I18nProvider";
import {
  blankApiModelProvider,
  getSelectedAiModel,
  modelFromCatalogEntry,
  moveModel,
  moveProvider,
  newModel,
  newProvider,
  normalizeAiSettings,
  PROVIDER_TYPES,
  REASONING_EFFORTS,
  syncSelectedAiSettings,
  toggleOpen,
  toggleReasoningOption,
  withSelectedAiModel,
  type AiConfiguredModelConfig,
  type AiConfiguredProviderConfig,
  type AiSettings,
  type ProviderType,
} from "./aiSettings";
import { saveAiSettings } from "./aiSettingsStore";
import { fetchProviderModels, FetchStopped, type FetchedModel } from "./modelFetch";
import { getModelCatalogState, refreshModelCatalog, searchModelCatalog, subscribeModelCatalog, type ModelCatalogEntry, type ModelCatalogState } from "./modelCatalog";

type Patch<T> = (patch: Partial<T>) => void;

// Cards and model rows are reordered by dragging their handle; the drag carries the entry's id
// under a type of its own, so a provider never lands among models or the other way round.
const PROVIDER_DRAG = "application/x-mirel-provider";
const modelDragType = (providerId: string) => `application/x-mirel-model-${providerId.toLowerCase()}`;

function dragHandle(type: string, id: string, title: string, action: string) {
  return (
    <span
      className="settings__drag-handle" draggable title={title} aria-label={title} data-action={action}
      onDragStart={(event) => {
        event.dataTransfer.setData(type, id);
        event.dataTransfer.effectAllowed = "move";
      }}
    >
      ⠿
    </span>
  );
}

function dropTarget(type: string, onDrop: (movedId: string) => void) {
  return {
    onDragOver: (event: DragEvent) => {
      if (!event.dataTransfer.types.includes(type)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
    },
    onDrop: (event: DragEvent) => {
      const moved = event.dataTransfer.getData(type);
      if (!moved) return;
      event.preventDefault();
      event.stopPropagation();
      onDrop(moved);
    },
  };
}
const isAccountProvider = (provider: AiConfiguredProviderConfig) => provider.managed && provider.authMode === "mirel-account";

function useModelCatalog(): ModelCatalogState {
  const [state, setState] = useState(getModelCatalogState);
  useEffect(() => {
    const unsubscribe = subscribeModelCatalog(setState);
    void refreshModelCatalog(false);
    return unsubscribe;
  }, []);
  return state;
}

const formatCount = (value: number) => value.toLocaleString("en-US");

export function catalogFacts(entry: ModelCatalogEntry, t: (key: string, params?: Record<string, string | number>) => string): string {
  return [
    entry.context ? t("settings.model.catalogContext", { count: formatCount(entry.context) }) : t("settings.model.catalogContextUnknown"),
    ...(entry.output ? [t("settings.model.catalogOutput", { count: formatCount(entry.output) })] : []),
    entry.reasoning ? t("settings.model.catalogReasoning") : t("settings.model.catalogNoReasoning"),
    ...(entry.attachment || entry.inputModalities.includes("image") ? [t("settings.model.catalogImages")] : []),
  ].join(" / ");
}

function ModelRow({ model, selected, onSelect, onChange, onRemove, removable, test, reorder }: {
  model: AiConfiguredModelConfig; selected: boolean; onSelect: () => void; onChange: Patch<AiConfiguredModelConfig>; onRemove: () => void; removable: boolean;
  test: { run: () => void; disabled: boolean }; reorder: { type: string; onDrop: (movedId: string) => void };
}) {
  const { t } = useI18n();
  const [expanded, setExpanded] = useState(false);
  const flag = (key: keyof AiConfiguredModelConfig, label: string) => (
    <label key={key}>
      <input type="checkbox" checked={model[key] as boolean} onChange={(event) => onChange({ [key]: event.target.checked } as Partial<AiConfiguredModelConfig>)} />
      {label}
    </label>
  );
  const number = (key: "contextTokenLimit" | "contextTokenLimitForMaxMode" | "maxOutputTokens", label: string) => (
    <label>
      {label}
      <input type="number" min={0} value={model[key]} onChange={(event) => onChange({ [key]: Math.max(0, Math.floor(Number(event.target.value) || 0)) })} />
    </label>
  );
  return (
    <div className="settings__card" data-selected={selected} data-model-id={model.id} data-api-model={model.apiModel} {...dropTarget(reorder.type, reorder.onDrop)}>
      <div className="settings__actions">
        {dragHandle(reorder.type, model.id, t("settings.provider.reorder"), "drag-model")}
        <input type="radio" checked={selected} onChange={onSelect} aria-label={t("settings.activeModel")} />
        <label>
          {t("settings.model.api")}
          <input value={model.apiModel} data-field="apiModel" onChange={(event) => onChange({ apiModel: event.target.value })} placeholder={t("settings.model.placeholder")} />
        </label>
        <button type="button" data-action="test-model" disabled={test.disabled || !model.apiModel.trim()} onClick={test.run}>{t("settings.model.test")}</button>
        <button type="button" onClick={() => setExpanded(!expanded)}>{t(expanded ? "settings.model.collapse" : "settings.model.expand")}</button>
        <button type="button" className="danger" disabled={!removable} onClick={onRemove}>{t("settings.model.remove")}</button>
      </div>
      {expanded ? (
        <>
          <div className="settings__fields">
            <label>
              {t("settings.model.display")}
              <input value={model.displayName} onChange={(event) => onChange({ displayName: event.target.value })} />
            </label>
            <label>
              {t("settings.reason")}
              <select value={model.thinkingLevel} onChange={(event) => onChange({ thinkingLevel: event.target.value as AiConfiguredModelConfig["thinkingLevel"] })}>
                {model.reasoningOptions.map((effort) => <option key={effort} value={effort}>{t(`settings.reason.${effort}`)}</option>)}
              </select>
            </label>
            {number("contextTokenLimit", t("settings.model.context"))}
            {number("contextTokenLimitForMaxMode", t("settings.model.contextMax"))}
            {number("maxOutputTokens", t("settings.model.output"))}
            <label>
              {t("settings.model.tooltip")}
              <input value={model.tooltipMarkdown} onChange={(event) => onChange({ tooltipMarkdown: event.target.value })} />
            </label>
          </div>
          <div className="settings__actions" aria-label={t("settings.model.capabilities")}>
            {flag("supportsAgent", t("settings.model.agent"))}
            {flag("supportsImages", t("settings.model.images"))}
            {flag("supportsCmdK", t("settings.model.cmdk"))}
            {flag("supportsFastApply", t("settings.model.fast"))}
            {flag("thinking", t("settings.model.thinking"))}
            {flag("defaultOn", t("settings.model.defaultOn"))}
            {flag("subagentPreferred", t("settings.model.subagentPreferred"))}
          </div>
          <div className="settings__actions" aria-label={t("settings.model.reasoningOptions")}>
            <span className="settings__hint">{t("settings.model.reasoningOptions")}</span>
            {REASONING_EFFORTS.map((effort) => (
              <label key={effort}>
                <input type="checkbox" checked={model.reasoningOptions.includes(effort)} onChange={() => onChange(toggleReasoningOption(model, effort))} />
                {t(`settings.reason.${effort}`)}
              </label>
            ))}
          </div>
        </>
      ) : null}
    </div>
  );
}

function ImportDialog({ fetched, provider, onImport, onClose }: { fetched: FetchedModel[]; provider: AiConfiguredProviderConfig; onImport: (models: FetchedModel[]) => void; onClose: () => void }) {
  const { t } = useI18n();
  const added = new Set(provider.models.map((model) => model.apiModel));
  const [filter, setFilter] = useState("");
  const [page, setPage] = useState(0);
  const [selected, setSelected] = useState(() => new Set(fetched.filter((model) => !added.has(model.id)).map((model) => model.id)));
  const visible = fetched.filter((model) => {
    const needle = filter.trim().toLowerCase();
    const source = model.match?.sourceEntry;
    return !needle || [model.id, source?.name ?? "", source?.providerName ?? ""].some((text) => text.toLowerCase().includes(needle));
  });
  const pages = Math.max(1, Math.ceil(visible.length / 100));
  const shown = visible.slice(page * 100, page * 100 + 100);
  const setAll = (on: boolean) => setSelected((current) => {
    const next = new Set(current);
    for (const model of visible) if (!added.has(model.id)) (on ? next.add(model.id) : next.delete(model.id));
    return next;
  });
  return (
    <div className="settings__card" data-testid="model-import">
      <strong>{t("settings.model.importTitle")}</strong>
      <div className="settings__actions">
        <input value={filter} placeholder={t("settings.model.importSearchPlaceholder")} aria-label={t("settings.model.importSearch")} onChange={(event) => { setFilter(event.target.value); setPage(0); }} />
        <button type="button" onClick={() => setAll(true)}>{t("settings.model.importSelectVisible")}</button>
        <button type="button" data-action="import-clear" onClick={() => setAll(false)}>{t("settings.model.importClearVisible")}</button>
      </div>
      {shown.length === 0 ? <div className="settings__hint">{t("settings.model.importEmpty")}</div> : null}
      {shown.map((model) => (
        <label key={model.id} className="settings__actions" data-import-id={model.id} data-match={model.match?.kind ?? "none"}>
          <input type="checkbox" disabled={added.has(model.id)} checked={selected.has(model.id)} onChange={(event) => setSelected((current) => {
            const next = new Set(current);
            if (event.target.checked) next.add(model.id);
            else next.delete(model.id);
            return next;
          })} />
          <code>{model.id}</code>
          <span className="settings__hint">
            {added.has(model.id)
              ? t("settings.model.importAlreadyAdded")
              : model.match?.kind === "exact"
                ? t("settings.model.importMatched")
                : model.match?.kind === "fuzzy"
                  ? t("settings.model.importFuzzyMatched", { name: `${model.match.sourceEntry.providerId}/${model.match.sourceEntry.id}` })
                  : t("settings.model.importUnmatched")}
          </span>
        </label>
      ))}
      <div className="settings__actions">
        <button type="button" disabled={page === 0} onClick={() => setPage(page - 1)}>{t("settings.model.importPreviousPage")}</button>
        <span>{t("settings.model.importPage", { page: page + 1, pages })}</span>
        <button type="button" disabled={page + 1 >= pages} onClick={() => setPage(page + 1)}>{t("settings.model.importNextPage")}</button>
        <span className="settings__hint">{t("settings.model.importSummary", { selected: selected.size, total: fetched.length })}</span>
        <button type="button" className="primary" data-action="import-confirm" onClick={() => onImport(fetched.filter((model) => selected.has(model.id) && !added.has(model.id)))}>{t("settings.model.importConfirm")}</button>
        <button type="button" onClick={onClose}>{t("settings.close")}</button>
      </div>
    </div>
  );
}

function ProviderCard({ provider, draft, onChange, onDraft, onRemove, removable, status, testing, expanded, onToggle }: {
  provider: AiConfiguredProviderConfig; draft: AiSettings; onChange: Patch<AiConfiguredProviderConfig>; onDraft: (update: (draft: AiSettings) => AiSettings) => void;
  onRemove: () => void; removable: boolean; status: (text: string) => void; testing: { busy: boolean; run: (model: AiConfiguredModelConfig) => void };
  expanded: boolean; onToggle: () => void;
}) {
  const { t } = useI18n();
  const catalog = useModelCatalog();
  const [catalogQuery, setCatalogQuery] = useState("");
  const [fetchState, setFetchState] = useState<"idle" | "fetching" | "slow">("idle");
  const [fetchMessage, setFetchMessage] = useState("");
  const [fetched, setFetched] = useState<FetchedModel[] | null>(null);
  const abort = useRef<AbortController | null>(null);
  const account = isAccountProvider(provider);
  const canFetch = !account && provider.baseUrl.trim() !== "" && provider.auth.trim() !== "";
  const results = useMemo(() => (catalogQuery.trim() ? searchModelCatalog(catalog.catalog, catalogQuery, 8) : []), [catalog.catalog, catalogQuery]);
  const selectedModel = getSelectedAiModel(draft);

  // A change of the provider's connection abandons a running fetch.
  useEffect(() => () => abort.current?.abort(), [provider.baseUrl, provider.auth]);

  const addModels = (models: AiConfiguredModelConfig[]) => {
    if (!models.length) return;
    onDraft((current) => withSelectedAiModel({
      ...current,
      providers: current.providers.map((entry) => (entry.id === provider.id ? { ...entry, models: [...entry.models, ...models] } : entry)),
    }, provider.id, models[0]!.id));
  };

  const startFetch = () => {
    const controller = new AbortController();
    abort.current = controller;
    setFetchState("fetching");
    setFetchMessage(t("settings.model.fetching"));
    fetchProviderModels(provider.id, provider.baseUrl, provider.auth, { signal: controller.signal, onSlow: () => setFetchState("slow") })
      .then((result) => {
        if (result.normalizedBaseUrl && result.normalizedBaseUrl !== provider.baseUrl) onChange({ baseUrl: result.normalizedBaseUrl });
        setFetched(result.models);
        setFetchMessage(t("settings.model.fetchLoaded", { count: result.models.length }));
      })
      .catch((error: unknown) => {
        if (error instanceof FetchStopped) {
          setFetchMessage(t(error.reason === "timeout" ? "settings.model.fetchTimeout" : error.reason === "busy" ? "settings.model.fetchBackground" : "settings.model.fetchCancelled"));
        } else {
          setFetchMessage(t("settings.model.fetchFailed", { message: error instanceof Error ? error.message : String(error) }));
        }
      })
      .finally(() => setFetchState("idle"));
  };

  const importModels = (chosen: FetchedModel[]) => {
    const start = provider.models.length + 1;
    const models = chosen.map((entry, index) =>
      entry.match ? modelFromCatalogEntry(entry.match.entry, start + index) : { ...newModel(start + index), apiModel: entry.id, displayName: entry.id },
    );
    addModels(models);
    setFetched(null);
    const unmatched = chosen.filter((entry) => !entry.match).length;
    status(unmatched ? t("settings.model.importedWithUnmatched", { count: models.length, unmatched }) : t("settings.model.imported", { count: models.length }));
  };

  const patchModel = (modelId: string, patch: Partial<AiConfiguredModelConfig>) => {
    onDraft((current) => {
      let providers = current.providers.map((entry) =>
        entry.id !== provider.id ? entry : { ...entry, models: entry.models.map((model) => (model.id === modelId ? { ...model, ...patch } : model)) },
      );
      // Marking one model as the subagent's clears the mark everywhere else.
      if (patch.subagentPreferred) {
        providers = providers.map((entry) => ({ ...entry, models: entry.models.map((model) => (model.id === modelId ? model : { ...model, subagentPreferred: false })) }));
      }
      return syncSelectedAiSettings({ ...current, providers });
    });
  };

  return (
    <div
      className="settings__card" data-provider-id={provider.id} data-selected={draft.selectedProviderId === provider.id} data-expanded={expanded}
      {...dropTarget(PROVIDER_DRAG, (movedId) => onDraft((current) => moveProvider(current, movedId, provider.id)))}
    >
      <div className="settings__card-header">
        {dragHandle(PROVIDER_DRAG, provider.id, t("settings.provider.reorder"), "drag-provider")}
        {/* Choosing a provider selects its first model. */}
        <button
          type="button" className="settings__card-title" data-action="select-provider"
          onClick={() => provider.models[0] && onDraft((current) => withSelectedAiModel(current, provider.id, provider.models[0]!.id))}
        >
          <strong>{provider.name.trim() || provider.id}</strong> <span className="settings__hint">{provider.type} · {t("settings.provider.modelCount", { count: provider.models.length })}</span>
        </button>
        <button type="button" data-action="toggle-provider" aria-expanded={expanded} onClick={onToggle}>
          {t(expanded ? "settings.provider.collapse" : "settings.provider.expand")}
        </button>
      </div>
      {expanded ? (
      <>
      <div className="settings__fields">
        <label>
          {t("settings.provider.name")}
          <input value={provider.name} data-field="name" onChange={(event) => onChange({ name: event.target.value })} />
        </label>
        <label>
          {t("settings.provider.type")}
          <select value={provider.type} data-field="type" onChange={(event) => onChange({ type: event.target.value as ProviderType })}>
            {PROVIDER_TYPES.map((type) => <option key={type} value={type}>{type}</option>)}
          </select>
        </label>
        {account ? (
          <span className="settings__hint">{t("settings.provider.managedCredential")}</span>
        ) : (
          <>
            <label>
              {t("settings.base")}
              <input value={provider.baseUrl} data-field="baseUrl" onChange={(event) => onChange({ baseUrl: event.target.value })} />
            </label>
            <label>
              {t("settings.key")}
              <input type="password" autoComplete="off" value={provider.auth} data-field="apiKey" placeholder={t("settings.apiKey.placeholder")} onChange={(event) => onChange({ auth: event.target.value })} />
            </label>
          </>
        )}
      </div>
      <details>
        <summary>{t("settings.design.advancedConnection")}</summary>
        <div className="settings__fields">
          <label>
            {t("settings.provider.proxy")}
            <input value={provider.proxyUrl} onChange={(event) => onChange({ proxyUrl: event.target.value })} />
          </label>
          <label>
            {t("settings.provider.headers")}
            <textarea rows={3} value={provider.customHeaders} data-field="customHeaders" onChange={(event) => onChange({ customHeaders: event.target.value })} />
          </label>
        </div>
        <div className="settings__hint">{t("settings.design.advancedConnectionHint")}</div>
      </details>
      <div className="settings__hint">{t("settings.provider.modelCount", { count: provider.models.length })}</div>
      {provider.models.map((model) => (
        <ModelRow
          key={model.id}
          model={model}
          selected={draft.selectedProviderId === provider.id && selectedModel.id === model.id}
          onSelect={() => onDraft((current) => withSelectedAiModel(current, provider.id, model.id))}
          onChange={(patch) => patchModel(model.id, patch)}
          removable={provider.models.length > 1}
          onRemove={() => onDraft((current) => syncSelectedAiSettings({
            ...current,
            providers: current.providers.map((entry) => (entry.id === provider.id ? { ...entry, models: entry.models.filter((other) => other.id !== model.id) } : entry)),
          }))}
          test={{ disabled: testing.busy, run: () => testing.run(model) }}
          reorder={{ type: modelDragType(provider.id), onDrop: (movedId) => onDraft((current) => moveModel(current, provider.id, movedId, model.id)) }}
        />
      ))}
      <div className="settings__actions">
        <button type="button" data-action="add-model" onClick={() => addModels([newModel(provider.models.length + 1)])}>{t("settings.model.add")}</button>
        <button type="button" data-action="fetch-models" disabled={!canFetch || fetchState !== "idle"} title={canFetch ? undefined : t("settings.model.fetchDisabled")} onClick={startFetch}>
          {t("settings.model.fetch")}
        </button>
        {fetchState !== "idle" ? <button type="button" onClick={() => abort.current?.abort()}>{t("settings.model.fetchCancelWait")}</button> : null}
        <button type="button" className="danger" disabled={!removable} onClick={onRemove}>{t("settings.provider.remove")}</button>
      </div>
      {fetchState === "slow" ? <div className="settings__hint">{t("settings.model.fetchSlow")}</div> : null}
      {fetchMessage ? <div className="settings__status" data-testid="fetch-status">{fetchMessage}</div> : null}
      {fetched ? <ImportDialog fetched={fetched} provider={provider} onImport={importModels} onClose={() => setFetched(null)} /> : null}
      <label className="settings__fields">
        {t("settings.model.catalogSearch")}
        <input value={catalogQuery} data-field="catalogSearch" placeholder={t("settings.model.catalogPlaceholder")} onChange={(event) => setCatalogQuery(event.target.value)} />
      </label>
      {results.map((entry) => (
        <button key={`${entry.providerId}/${entry.id}`} type="button" className="settings__catalog-result" onClick={() => {
          addModels([modelFromCatalogEntry(entry, provider.models.length + 1)]);
          setCatalogQuery("");
        }}>
          <strong>{entry.name}</strong> <code>{entry.id}</code> <span>{entry.providerName}</span>
          <div className="settings__hint">{catalogFacts(entry, t)}</div>
        </button>
      ))}
      </>
      ) : null}
    </div>
  );
}

export function ProviderSettings({ live, onStatus }: { live: AiSettings; onStatus: (text: string) => void }) {
  const { t, localizeError } = useI18n();
  const [draft, setDraft] = useState(live);
  const [status, setStatus] = useState("");
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState<number | null>(null);
  const latestTest = useRef(0);
  const catalog = useModelCatalog();
  // The selected provider's card starts open; added ones open too.
  const [open, setOpen] = useState<Set<string>>(() => new Set([live.selectedProviderId]));
  useEffect(() => setDraft(live), [live]);

  const report = (text: string) => {
    setStatus(text);
    onStatus(text);
  };
  const updateProvider = (id: string, patch: Partial<AiConfiguredProviderConfig>) =>
    setDraft((current) => syncSelectedAiSettings({ ...current, providers: current.providers.map((entry) => (entry.id === id ? { ...entry, ...patch } : entry)) }));

  const save = async () => {
    const blank = blankApiModelProvider(draft);
    if (blank) {
      setOpen((current) => new Set([...current, blank.id]));
      return report(t("settings.modelsConfig.missingApiModel", { provider: blank.name }));
    }
    setSaving(true);
    setStatus(t("settings.modelsConfig.saving"));
    try {
      await saveAiSettings(normalizeAiSettings(draft));
      report(t("settings.modelsConfig.saved"));
    } catch (error) {
      report(localizeError(error));
    } finally {
      setSaving(false);
    }
  };

  const testModel = (provider: AiConfiguredProviderConfig, model: AiConfiguredModelConfig) => {
    const request = ++latestTest.current;
    setTesting(request);
    const label = model.displayName || model.apiModel;
    setStatus(t("settings.model.testing", { model: label }));
    const config = withSelectedAiModel(draft, provider.id, model.id);
    const answer = nativeBridge()
      ? invokeCommand<{ ok: boolean; message: string; normalizedBaseUrl?: string | null }>("ai_test_model", { config })
      : Promise.reject(new Error("Desktop runtime unavailable"));
    void answer
      .then((result) => {
        if (request !== latestTest.current) return;
        setStatus(t(result.ok ? "settings.model.connection.ok" : "settings.model.connection.failed", { model: label, message: result.message }));
        if (result.normalizedBaseUrl && result.normalizedBaseUrl !== provider.baseUrl) {
          setDraft((current) => {
            const now = current.providers.find((entry) => entry.id === provider.id);
            return now && now.baseUrl === provider.baseUrl ? syncSelectedAiSettings({ ...current, providers: current.providers.map((entry) => (entry.id === provider.id ? { ...entry, baseUrl: result.normalizedBaseUrl! } : entry)) }) : current;
          });
        }
      })
      .catch((error: unknown) => {
        if (request === latestTest.current) setStatus(t("settings.model.connection.failed", { model: label, message: localizeError(error) }));
      })
      .finally(() => {
        if (request === latestTest.current) setTesting(null);
      });
  };

  const catalogStatus = catalog.error
    ? t("settings.model.catalogRefreshFailed")
    : t(catalog.source === "online" ? "settings.model.catalogOnline" : catalog.source === "cache" ? "settings.model.catalogCached" : "settings.model.catalogBuiltin");

  return (
    <div data-testid="provider-settings">
      {draft.providers.map((provider) => (
        <ProviderCard
          key={provider.id}
          provider={provider}
          draft={draft}
          onChange={(patch) => updateProvider(provider.id, patch)}
          onDraft={(update) => setDraft((current) => update(current))}
          removable={draft.providers.length > 1}
          onRemove={() => setDraft((current) => syncSelectedAiSettings({ ...current, providers: current.providers.filter((entry) => entry.id !== provider.id) }))}
          status={report}
          testing={{ busy: testing !== null, run: (model) => testModel(provider, model) }}
          expanded={open.has(provider.id)}
          onToggle={() => setOpen((current) => toggleOpen(current, provider.id))}
        />
      ))}
      <div className="settings__actions">
        <button type="button" data-action="add-provider" onClick={() => {
          const provider = newProvider(draft.providers.length + 1);
          setOpen((ids) => new Set([...ids, provider.id]));
          setDraft((current) => withSelectedAiModel({ ...current, providers: [...current.providers, provider] }, provider.id, provider.models[0]!.id));
        }}>
          {t("settings.provider.add")}
        </button>
        <button type="button" className="primary" data-action="save-config" disabled={saving} onClick={() => void save()}>{t("settings.modelsConfig.save")}</button>
        {/* Opening providers.json needs the code editor. */}
        <button type="button" disabled>{t("settings.modelsConfig.openSource")}</button>
        <button type="button" disabled={catalog.refreshing} onClick={() => void refreshModelCatalog(true)}>{t("settings.model.catalogRefresh")}</button>
        <span className="settings__hint">{catalogStatus}</span>
      </div>
      <div className="settings__status" data-testid="ai-settings-status" role="status">{status}</div>
    </div>
  );
}
