// The AI settings object of the UI and its file form, the models configuration (providers.json).
// Reading is lenient where the file allows defaults and strict where a field has the wrong type;
// writing keeps the file's own top-level keys.
import type { ModelCatalogEntry } from "./modelCatalog";
import { networkProfile } from "./networkProfile";

export const REASONING_EFFORTS = ["minimal", "low", "medium", "high", "xhigh", "max"] as const;
export type ReasoningEffort = (typeof REASONING_EFFORTS)[number];
export type AiMode = "account" | "default" | "user_key" | "local";
const MODES: readonly AiMode[] = ["account", "default", "user_key", "local"];
export type ProviderType = "openai-chat" | "openai-responses" | "anthropic";
export const PROVIDER_TYPES: readonly ProviderType[] = ["openai-chat", "openai-responses", "anthropic"];
export type FileAccessMode = "workspaceLimited" | "strictApproval" | "externalFullAccess";
export const FILE_ACCESS_MODES: readonly FileAccessMode[] = ["workspaceLimited", "strictApproval", "externalFullAccess"];
export type WebSearchFallback = "whenProviderSearchUnavailable" | "never" | "alwaysForWebSearchRequests";
export const WEB_SEARCH_FALLBACKS: readonly WebSearchFallback[] = ["never", "whenProviderSearchUnavailable", "alwaysForWebSearchRequests"];

export interface AiConfiguredModelConfig {
  id: string;
  apiModel: string;
  displayName: string;
  defaultOn: boolean;
  subagentPreferred: boolean;
  supportsAgent: boolean;
  supportsImages: boolean;
  supportsImageGeneration: boolean;
  supportsCmdK: boolean;
  supportsFastApply: boolean;
  thinking: boolean;
  thinkingLevel: ReasoningEffort;
  contextTokenLimit: number;
  contextTokenLimitForMaxMode: number;
  maxOutputTokens: number;
  tooltipMarkdown: string;
  reasoningOptions: ReasoningEffort[];
}

export interface AiConfiguredProviderConfig {
  id: string;
  name: string;
  type: ProviderType;
  baseUrl: string;
  auth: string;
  managed: boolean;
  authMode?: "mirel-account";
  proxyUrl: string;
  webSearch: boolean;
  customHeaders: string;
  models: AiConfiguredModelConfig[];
}

export interface AiSettings {
  mode: AiMode;
  baseUrl: string;
  apiKey: string;
  model: string;
  reasoningEffort: ReasoningEffort;
  fileAccessMode: FileAccessMode;
  agentPanel: { autoCollapseThinking: boolean; autoScroll: boolean };
  selectedProviderId: string;
  selectedModelId: string;
  webSearchBroker: { enabled: boolean; baseUrl: string; token: string; fallbackMode: WebSearchFallback };
  providers: AiConfiguredProviderConfig[];
}

// The public endpoint new providers start from; a setting like every other service host.
export const NEW_PROVIDER_BASE_URL = "https://api.deepseek.com/v1";
const LEGACY_LOCAL_BASE_URL = "http://127.0.0.1:11434/v1";

const isEffort = (value: unknown): value is ReasoningEffort => REASONING_EFFORTS.includes(value as ReasoningEffort);
const canonicalOptions = (options: Iterable<unknown>): ReasoningEffort[] => {
  const set = new Set(options);
  return REASONING_EFFORTS.filter((effort) => set.has(effort));
};

export function coerceEffort(value: unknown, options: readonly ReasoningEffort[], fallback?: ReasoningEffort): ReasoningEffort {
  if (isEffort(value) && options.includes(value)) return value;
  if (fallback && options.includes(fallback)) return fallback;
  return options[0] ?? "medium";
}

const base36Id = (prefix: string, now: number, random: () => number) =>
  `${prefix}-${now.toString(36)}-${Array.from({ length: 6 }, () => Math.floor(random() * 36).toString(36)).join("")}`;

export function newModel(n: number, now = Date.now(), random = Math.random): AiConfiguredModelConfig {
  return {
    id: base36Id("model", now, random), apiModel: `model-${n}`, displayName: `Model ${n}`, defaultOn: true, subagentPreferred: false,
    supportsAgent: true, supportsImages: false, supportsImageGeneration: false, supportsCmdK: true, supportsFastApply: false,
    thinking: true, thinkingLevel: "medium", contextTokenLimit: 128_000, contextTokenLimitForMaxMode: 200_000, maxOutputTokens: 8_192,
    tooltipMarkdown: "", reasoningOptions: [...REASONING_EFFORTS],
  };
}

export function newProvider(n: number, now = Date.now(), random = Math.random): AiConfiguredProviderConfig {
  return {
    id: base36Id("provider", now, random), name: `Provider ${n}`, type: "openai-chat", baseUrl: NEW_PROVIDER_BASE_URL, auth: "",
    managed: false, proxyUrl: "", webSearch: false, customHeaders: "", models: [newModel(1, now, random)],
  };
}

export function defaultAiSettings(): AiSettings {
  const model: AiConfiguredModelConfig = {
    id: "model-default-flash-v4-1", apiModel: "deepseek-flash", displayName: "deepseek-v4.1-flash", defaultOn: true, subagentPreferred: false,
    supportsAgent: true, supportsImages: true, supportsImageGeneration: false, supportsCmdK: true, supportsFastApply: false,
    thinking: true, thinkingLevel: "max", contextTokenLimit: 512_000, contextTokenLimitForMaxMode: 512_000, maxOutputTokens: 384_000,
    tooltipMarkdown: "", reasoningOptions: ["high", "max"],
  };
  return syncSelectedAiSettings({
    mode: "account", baseUrl: "", apiKey: "", model: "", reasoningEffort: "max", fileAccessMode: "workspaceLimited",
    agentPanel: { autoCollapseThinking: true, autoScroll: true }, selectedProviderId: "provider-default", selectedModelId: model.id,
    webSearchBroker: { enabled: true, baseUrl: "", token: "", fallbackMode: "whenProviderSearchUnavailable" },
    providers: [{
      id: "provider-default", name: "DeepSeek", type: "openai-chat", baseUrl: networkProfile().managedAiGatewayBaseUrl, auth: "",
      managed: true, authMode: "mirel-account", proxyUrl: "", webSearch: false, customHeaders: "", models: [model],
    }],
  });
}

export class ModelsConfigError extends Error {}
const fail = (message: string): never => {
  throw new ModelsConfigError(message);
};

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json => typeof value === "object" && value !== null && !Array.isArray(value);

function str(record: Json, key: string, fallback = "", name = key): string {
  const value = record[key];
  if (value === undefined || value === null) return fallback;
  if (typeof value !== "string") fail(`providers.json field \`${name}\` must be a string`);
  return value as string;
}
const bool = (record: Json, key: string, fallback: boolean) => (typeof record[key] === "boolean" ? (record[key] as boolean) : fallback);
function count(value: unknown, fallback: number): number {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(number) && number >= 0 ? Math.floor(number) : fallback;
}

function readModel(raw: Json, index: number): AiConfiguredModelConfig {
  const fresh = newModel(index + 1);
  const parameters = isObject(raw.parameters) ? raw.parameters : {};
  const listed = Array.isArray(parameters.reasoning) ? parameters.reasoning : Array.isArray(raw.reasoningOptions) ? raw.reasoningOptions : null;
  const options = listed ? canonicalOptions(listed) : [];
  const reasoningOptions = options.length ? options : [...REASONING_EFFORTS];
  const context = count(raw.contextTokenLimit, fresh.contextTokenLimit);
  return {
    id: str(raw, "id", `model-${index + 1}`),
    apiModel: str(raw, "apiModel", "") || str(raw, "model", "") || "deepseek-flash",
    displayName: str(raw, "displayName", ""),
    defaultOn: bool(raw, "defaultOn", true),
    subagentPreferred: bool(raw, "subagentPreferred", false),
    supportsAgent: bool(raw, "supportsAgent", true),
    supportsImages: bool(raw, "supportsImages", false),
    supportsImageGeneration: bool(raw, "supportsImageGeneration", false),
    supportsCmdK: bool(raw, "supportsCmdK", bool(raw, "cmd+k", true)),
    supportsFastApply: bool(raw, "supportsFastApply", bool(raw, "fast", false)),
    thinking: bool(raw, "thinking", true),
    thinkingLevel: coerceEffort(raw.thinkingLevel, reasoningOptions, "medium"),
    contextTokenLimit: context,
    contextTokenLimitForMaxMode: count(raw.contextTokenLimitForMaxMode, Math.max(context, fresh.contextTokenLimitForMaxMode)),
    maxOutputTokens: count(raw.maxOutputTokens, fresh.maxOutputTokens),
    tooltipMarkdown: str(raw, "tooltipMarkdown", ""),
    reasoningOptions,
  };
}

function readProvider(raw: Json, index: number): AiConfiguredProviderConfig {
  const id = str(raw, "id", "") || `provider-${index + 1}`;
  const managed = raw.managed === true;
  const type = PROVIDER_TYPES.includes(raw.type as ProviderType) ? (raw.type as ProviderType) : "openai-chat";
  const modelsRaw = raw.models;
  let models: AiConfiguredModelConfig[];
  if (Array.isArray(modelsRaw)) {
    if (!modelsRaw.every(isObject)) fail("providers.json field `models` must contain objects");
    models = (modelsRaw as Json[]).map(readModel);
  } else if (isObject(modelsRaw)) {
    models = [readModel(modelsRaw, 0)];
  } else {
    models = [];
  }
  if (!models.length) models = [newModel(1)];
  const headers = raw.customHeaders;
  return {
    id,
    name: str(raw, "name", "") || id,
    type,
    baseUrl: str(raw, "baseUrl"),
    auth: managed ? "" : str(raw, "auth", "") || str(raw, "apiKey", ""),
    managed,
    ...(managed && raw.authMode === "mirel-account" ? { authMode: "mirel-account" as const } : {}),
    proxyUrl: str(raw, "proxyUrl"),
    webSearch: raw.webSearch === true,
    customHeaders: isObject(headers) ? (Object.keys(headers).length ? JSON.stringify(headers, null, 2) : "") : typeof headers === "string" ? headers : "",
    models,
  };
}

// Turns the text of providers.json into settings; `fallbackApiKey` is the key the back end reads
// from its own settings.
export function parseAiModelsConfigContents(contents: string, fallbackApiKey = ""): AiSettings {
  if (contents.trim() === "") fail("providers.json cannot be empty");
  let value: unknown;
  try {
    value = JSON.parse(contents);
  } catch (error) {
    fail(`providers.json is not valid JSON: ${error instanceof Error ? error.message : String(error)}`);
  }
  return settingsFromModelsConfigValue(value, fallbackApiKey);
}

export function settingsFromModelsConfigValue(value: unknown, fallbackApiKey = ""): AiSettings {
  if (!isObject(value)) return fail("providers.json must contain a JSON object");
  const defaults = defaultAiSettings();
  const effortField = (fallback: ReasoningEffort | undefined) => {
    const raw = value.reasoningEffort;
    if (raw === undefined || raw === null) return fallback;
    if (!isEffort(raw)) fail("providers.json field `reasoningEffort` is invalid");
    return raw as ReasoningEffort;
  };
  const modeField = (): AiMode | undefined => {
    const raw = value.mode;
    if (raw === undefined || raw === null) return undefined;
    if (!MODES.includes(raw as AiMode)) fail("providers.json field `mode` is invalid");
    return raw as AiMode;
  };
  const fileAccessMode = FILE_ACCESS_MODES.includes(value.fileAccessMode as FileAccessMode) ? (value.fileAccessMode as FileAccessMode) : "workspaceLimited";
  const agentPanelRaw = isObject(value.agentPanel) ? value.agentPanel : {};
  const brokerRaw = isObject(value.webSearchBroker) ? value.webSearchBroker : {};
  const common = {
    fileAccessMode,
    agentPanel: { autoCollapseThinking: bool(agentPanelRaw, "autoCollapseThinking", true), autoScroll: bool(agentPanelRaw, "autoScroll", true) },
    webSearchBroker: {
      enabled: bool(brokerRaw, "enabled", true),
      baseUrl: str(brokerRaw, "baseUrl", "", "webSearchBroker.baseUrl"),
      token: str(brokerRaw, "token", "", "webSearchBroker.token"),
      fallbackMode: WEB_SEARCH_FALLBACKS.includes(brokerRaw.fallbackMode as WebSearchFallback) ? (brokerRaw.fallbackMode as WebSearchFallback) : "whenProviderSearchUnavailable",
    },
  };

  if (value.providers === undefined) {
    // The single-endpoint form of older files.
    const mode = modeField() ?? "default";
    const model = { ...newModel(1), id: "model-default", apiModel: str(value, "model", "glm-5.2"), displayName: "" };
    const effort = effortField(undefined);
    const provider: AiConfiguredProviderConfig = {
      ...newProvider(1), id: "provider-default", name: mode === "default" ? "Default" : "Custom",
      baseUrl: str(value, "baseUrl", LEGACY_LOCAL_BASE_URL), auth: str(value, "apiKey", "") || fallbackApiKey, models: [model],
    };
    return syncSelectedAiSettings({
      ...defaults, ...common, mode, selectedProviderId: provider.id, selectedModelId: model.id,
      reasoningEffort: effort ?? model.thinkingLevel, providers: [provider],
    });
  }
  if (!Array.isArray(value.providers)) return fail("providers.json field `providers` must be an array");
  if (!value.providers.every(isObject)) fail("providers.json field `providers` must contain objects");
  const providers = (value.providers as Json[]).map(readProvider);
  if (!providers.length) providers.push(newProvider(1));
  const mode = modeField();
  const apiKey = mode === "account" ? "" : str(value, "apiKey", "") || fallbackApiKey;
  const selectedProviderId = str(value, "selectedProviderId", providers[0]!.id);
  const selectedModelId = str(value, "selectedModelId", "");
  const draft: AiSettings = {
    ...defaults, ...common, mode: mode ?? "user_key", baseUrl: str(value, "baseUrl"), model: str(value, "model"), apiKey,
    selectedProviderId, selectedModelId, providers, reasoningEffort: "medium",
  };
  const selectedProvider = getSelectedAiProvider(draft);
  if (apiKey && !selectedProvider.managed && !selectedProvider.auth) selectedProvider.auth = apiKey;
  draft.reasoningEffort = effortField(undefined) ?? getSelectedAiModel(draft).thinkingLevel;
  return normalizeAiSettings(draft);
}

export const getSelectedAiProvider = (settings: AiSettings): AiConfiguredProviderConfig =>
  settings.providers.find((provider) => provider.id === settings.selectedProviderId) ?? settings.providers[0]!;

export function getSelectedAiModel(settings: AiSettings): AiConfiguredModelConfig {
  const provider = getSelectedAiProvider(settings);
  return provider.models.find((model) => model.id === settings.selectedModelId) ?? provider.models[0]!;
}

const LUNA_FAMILY = new Set(["gpt-5.6-luna", "gpt-5.6-sol", "gpt-5.6-terra"]);

function uniqueIds<T extends { id: string }>(items: T[]): T[] {
  const seen = new Set<string>();
  return items.map((item, index) => {
    const id = seen.has(item.id) ? `${item.id}-${index + 1}` : item.id;
    seen.add(id);
    return id === item.id ? item : { ...item, id };
  });
}

export function normalizeAiSettings(settings: AiSettings): AiSettings {
  let preferredSeen = false;
  const providers = uniqueIds(settings.providers).map((provider) => ({
    ...provider,
    models: uniqueIds(provider.models).map((model) => {
      const next = { ...model };
      if (next.subagentPreferred) {
        if (preferredSeen) next.subagentPreferred = false;
        preferredSeen = true;
      }
      if (LUNA_FAMILY.has(next.apiModel)) {
        if (next.contextTokenLimit === 353_000) next.contextTokenLimit = 272_000;
        if (next.contextTokenLimitForMaxMode === 353_000) next.contextTokenLimitForMaxMode = 272_000;
      }
      return next;
    }),
  }));
  return syncSelectedAiSettings({ ...settings, providers });
}

export function inferMode(provider: AiConfiguredProviderConfig): AiMode {
  if (provider.managed && provider.authMode === "mirel-account") return "account";
  if (provider.auth.trim()) return "user_key";
  if (provider.baseUrl.includes("127.0.0.1") || provider.baseUrl.includes("localhost")) return "local";
  return "user_key";
}

export function syncSelectedAiSettings(settings: AiSettings): AiSettings {
  const provider = settings.providers.find((entry) => entry.id === settings.selectedProviderId) ?? settings.providers[0]!;
  const model = provider.models.find((entry) => entry.id === settings.selectedModelId) ?? provider.models[0]!;
  return {
    ...settings,
    selectedProviderId: provider.id,
    selectedModelId: model.id,
    baseUrl: provider.baseUrl,
    apiKey: provider.managed ? "" : provider.auth,
    model: model.apiModel,
    mode: settings.mode === "default" ? "default" : inferMode(provider),
    reasoningEffort: coerceEffort(settings.reasoningEffort, model.reasoningOptions, model.thinkingLevel),
  };
}

export const withSelectedAiModel = (settings: AiSettings, providerId: string, modelId: string): AiSettings =>
  syncSelectedAiSettings({ ...settings, selectedProviderId: providerId, selectedModelId: modelId });

export const withAiReasoningEffort = (settings: AiSettings, effort: ReasoningEffort): AiSettings =>
  syncSelectedAiSettings({ ...settings, reasoningEffort: effort });

export function providerNeedsAttention(settings: AiSettings): boolean {
  if (settings.mode === "default") return false;
  const provider = getSelectedAiProvider(settings);
  const model = getSelectedAiModel(settings);
  if (!provider.baseUrl.trim() || !model.apiModel.trim()) return true;
  if (settings.mode === "account") return !(provider.managed && provider.authMode === "mirel-account");
  if (settings.mode === "user_key") return !provider.auth.trim();
  return false;
}

function headersObject(text: string): Json {
  if (text.trim() === "") return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = undefined;
  }
  if (!isObject(parsed)) fail("providers.json field `customHeaders` must be a JSON object");
  return parsed as Json;
}

// The file text for these settings, keeping the current file's other top-level keys.
export function modelsConfigContentsFromSettings(settings: AiSettings, currentContents: string): string {
  let current: Json = {};
  try {
    const parsed: unknown = JSON.parse(currentContents);
    if (isObject(parsed)) current = parsed;
  } catch {
    current = {};
  }
  const { apiKey: _dropped, ...kept } = current;
  const synced = syncSelectedAiSettings(settings);
  const out: Json = {
    ...kept,
    $schemaVersion: kept.$schemaVersion ?? 1,
    mode: synced.mode,
    selectedProviderId: synced.selectedProviderId,
    selectedModelId: synced.selectedModelId,
    baseUrl: synced.baseUrl,
    ...(synced.mode === "account" ? {} : { apiKey: synced.apiKey }),
    model: synced.model,
    reasoningEffort: synced.reasoningEffort,
    fileAccessMode: synced.fileAccessMode,
    agentPanel: { autoCollapseThinking: synced.agentPanel.autoCollapseThinking, autoScroll: synced.agentPanel.autoScroll },
    webSearchBroker: { ...synced.webSearchBroker },
    providers: synced.providers.map((provider) => ({
      id: provider.id,
      name: provider.name,
      type: provider.type,
      baseUrl: provider.baseUrl,
      ...(provider.managed ? { managed: true, authMode: "mirel-account" } : { auth: provider.auth }),
      proxyUrl: provider.proxyUrl,
      webSearch: provider.webSearch,
      customHeaders: headersObject(provider.customHeaders),
      models: provider.models.map((model) => ({
        id: model.id, apiModel: model.apiModel, displayName: model.displayName, thinking: model.thinking, defaultOn: model.defaultOn,
        subagentPreferred: model.subagentPreferred, contextTokenLimit: model.contextTokenLimit,
        contextTokenLimitForMaxMode: model.contextTokenLimitForMaxMode, maxOutputTokens: model.maxOutputTokens,
        supportsAgent: model.supportsAgent, supportsImages: model.supportsImages, supportsImageGeneration: model.supportsImageGeneration,
        supportsCmdK: model.supportsCmdK, supportsFastApply: model.supportsFastApply, thinkingLevel: model.thinkingLevel,
        tooltipMarkdown: model.tooltipMarkdown, parameters: { reasoning: model.reasoningOptions },
      })),
    })),
  };
  return `${JSON.stringify(out, null, 2)}\n`;
}

// Toggling a reasoning option: at least one stays, the list keeps canonical order and the level
// moves to the first option when its own option goes.
export function toggleReasoningOption(model: AiConfiguredModelConfig, effort: ReasoningEffort): AiConfiguredModelConfig {
  const has = model.reasoningOptions.includes(effort);
  if (has && model.reasoningOptions.length === 1) return model;
  const reasoningOptions = canonicalOptions(has ? model.reasoningOptions.filter((entry) => entry !== effort) : [...model.reasoningOptions, effort]);
  return { ...model, reasoningOptions, thinkingLevel: reasoningOptions.includes(model.thinkingLevel) ? model.thinkingLevel : reasoningOptions[0]! };
}

export const blankApiModelProvider = (settings: AiSettings): AiConfiguredProviderConfig | undefined =>
  settings.providers.find((provider) => provider.models.some((model) => !model.apiModel.trim()));

// A model taken from a catalog entry: its limits, image input and reasoning efforts.
export function modelFromCatalogEntry(entry: ModelCatalogEntry, n: number, now = Date.now(), random = Math.random): AiConfiguredModelConfig {
  const efforts = entry.reasoning ? canonicalOptions(entry.reasoningEfforts) : [];
  const reasoningOptions: ReasoningEffort[] = efforts.length ? efforts : ["minimal"];
  return {
    ...newModel(n, now, random),
    apiModel: entry.id,
    displayName: entry.name || entry.id,
    supportsImages: entry.attachment || entry.inputModalities.includes("image"),
    supportsImageGeneration: false,
    thinking: entry.reasoning,
    reasoningOptions,
    thinkingLevel: entry.reasoning ? coerceEffort("medium", reasoningOptions) : "minimal",
    contextTokenLimit: entry.context ?? 128_000,
    contextTokenLimitForMaxMode: entry.context ?? 200_000,
    maxOutputTokens: entry.output ?? 8_192,
  };
}

// Dropping an entry onto another puts it in that entry's place; the ones between shift by one.
// Unknown ids and a drop onto itself leave the list as it is.
export function moveEntry<T extends { id: string }>(entries: readonly T[], movedId: string, targetId: string): T[] {
  const from = entries.findIndex((entry) => entry.id === movedId);
  const to = entries.findIndex((entry) => entry.id === targetId);
  if (from < 0 || to < 0 || from === to) return [...entries];
  const next = [...entries];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved!);
  return next;
}

export const moveProvider = (settings: AiSettings, movedId: string, targetId: string): AiSettings =>
  ({ ...settings, providers: moveEntry(settings.providers, movedId, targetId) });

export const moveModel = (settings: AiSettings, providerId: string, movedId: string, targetId: string): AiSettings => ({
  ...settings,
  providers: settings.providers.map((provider) => (provider.id === providerId ? { ...provider, models: moveEntry(provider.models, movedId, targetId) } : provider)),
});

// Opening or closing one card of a set of open ones.
export function toggleOpen(open: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(open);
  if (!next.delete(id)) next.add(id);
  return next;
}
