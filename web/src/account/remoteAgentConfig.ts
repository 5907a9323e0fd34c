// What the UI keeps about the user's account between connections: the stored account
// configuration, the device identity, the offline access record. Secrets (the password, the
// device trust tokens) never live here: they are in protected storage (./credentials) and only
// mirrored in memory while the page runs.
import { isRecord, readJson, readStorage, removeStorage, writeJson, writeStorage } from "../storage/localStore";
import { networkProfile } from "../settings/networkProfile";

export const REMOTE_AGENT_KEY = "mirel_ai.remoteAgent";
export const DEVICE_ID_KEY = "mirel_ai.remoteAgentDeviceId";
export const SYSTEM_DEVICE_NAME_KEY = "mirel_ai.remoteAgentSystemDeviceName";
export const OFFLINE_ACCESS_KEY = "mirel_ai.remoteAgentOfflineAccess";
export const LEGACY_TRUST_TOKENS_KEY = "mirel_ai.remoteAgentDeviceTrustTokens";
export const ROUTE_MIGRATION_KEY = "mirel_ai.remoteAgentRouteMigrationV1";
export const LEGACY_DEVICE_NAME = "Mirel AI PC";
export const LEGACY_LOCAL_SERVER_URL = "ws://127.0.0.1:8787/ws";

export type AccountType = "company" | "personal";

export interface RemoteAgentConfig {
  enabled: boolean;
  useCustomServer: boolean;
  serverUrl: string;
  accountType: AccountType;
  companyName: string;
  username: string;
  email: string;
  phone: string;
  password: string;
  deviceName: string;
}

// The account service of the installation; empty when none is configured (local mode).
export const defaultServerUrl = (): string => networkProfile().remoteAgentServerUrl.trim();
export const accountServiceConfigured = (): boolean => defaultServerUrl() !== "";

const withoutTrailingSlashes = (url: string) => url.replace(/\/+$/, "");

// https: -> wss:, http: -> ws:, a bare host gets ws://; empty means the default.
export function normalizeServerUrl(text: string): string {
  const trimmed = text.trim();
  if (!trimmed) return defaultServerUrl();
  if (/^https:/i.test(trimmed)) return "wss:" + trimmed.slice(6);
  if (/^http:/i.test(trimmed)) return "ws:" + trimmed.slice(5);
  if (/^wss?:/i.test(trimmed)) return trimmed;
  return "ws://" + trimmed;
}

function comparable(url: string): string | null {
  try {
    const parsed = new URL(url);
    if (parsed.username || parsed.password || parsed.search || parsed.hash) return null;
    return withoutTrailingSlashes(parsed.href);
  } catch {
    return null;
  }
}

export function sameOfficialServer(a: string, b: string): boolean {
  const left = comparable(a);
  return left !== null && left === comparable(b);
}

// The official built-in servers: the installation's account service (this build has no other
// generation of official addresses).
export const builtInServerUrls = (): string[] => (accountServiceConfigured() ? [defaultServerUrl()] : []);
export const isOfficialServerUrl = (url: string): boolean => builtInServerUrls().some((official) => sameOfficialServer(official, url));

export function defaultRemoteAgentConfig(): RemoteAgentConfig {
  return {
    enabled: false,
    useCustomServer: false,
    serverUrl: defaultServerUrl(),
    accountType: "company",
    companyName: "",
    username: "",
    email: "",
    phone: "",
    password: "",
    deviceName: LEGACY_DEVICE_NAME,
  };
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

// Reads a stored record by the reading rules; `password` stays empty (protected storage fills it).
export function readRemoteAgentRecord(stored: unknown): RemoteAgentConfig {
  const config = defaultRemoteAgentConfig();
  if (!isRecord(stored)) return config;
  config.enabled = stored.enabled === true;
  const storedUrl = text(stored.serverUrl).trim();
  const official = storedUrl !== "" && isOfficialServerUrl(storedUrl);
  const legacy = storedUrl === LEGACY_LOCAL_SERVER_URL;
  if (official) config.useCustomServer = false;
  else if (typeof stored.useCustomServer === "boolean") config.useCustomServer = stored.useCustomServer;
  else config.useCustomServer = storedUrl !== "" && !legacy;
  if (storedUrl && !(legacy && !config.useCustomServer) && !official) config.serverUrl = storedUrl;
  config.accountType = stored.accountType === "personal" ? "personal" : "company";
  config.companyName = config.accountType === "personal" ? "" : text(stored.companyName).trim();
  if (text(stored.username).trim()) config.username = text(stored.username);
  config.email = text(stored.email).trim();
  config.phone = text(stored.phone).trim();
  if (text(stored.deviceName).trim()) config.deviceName = text(stored.deviceName);
  return config;
}

// The stored form: everything but the password.
export function storedForm(config: RemoteAgentConfig): Record<string, unknown> {
  const { password: _password, ...rest } = config;
  return rest;
}

export function readRemoteAgentConfig(): RemoteAgentConfig {
  const stored = readJson(REMOTE_AGENT_KEY);
  const config = readRemoteAgentRecord(stored);
  // An official server stored in another form is written back normalised, and the move noted once.
  if (isRecord(stored) && typeof stored.serverUrl === "string" && isOfficialServerUrl(stored.serverUrl.trim())) {
    const fromUseCustomServer = stored.useCustomServer === true;
    if (fromUseCustomServer || stored.serverUrl !== config.serverUrl) {
      writeRemoteAgentConfig(config);
      recordRouteMigration(stored.serverUrl, fromUseCustomServer, config.serverUrl);
    }
  }
  return config;
}
export const writeRemoteAgentConfig = (config: RemoteAgentConfig): void => writeJson(REMOTE_AGENT_KEY, storedForm(config));

// A clear password left by earlier storage: taken out of the record (the caller moves it into
// protected storage) and the record written back without it.
export function takeLegacyClearPassword(): string | null {
  const stored = readJson(REMOTE_AGENT_KEY);
  if (!isRecord(stored) || typeof stored.password !== "string") return null;
  const { password, ...rest } = stored;
  writeJson(REMOTE_AGENT_KEY, rest);
  return (password as string) || null;
}

// Trust tokens left by earlier storage, removed from local storage.
export function takeLegacyTrustTokens(): Array<[string, string]> {
  const stored = readJson(LEGACY_TRUST_TOKENS_KEY);
  if (readStorage(LEGACY_TRUST_TOKENS_KEY) !== null) removeStorage(LEGACY_TRUST_TOKENS_KEY);
  if (!isRecord(stored)) return [];
  return Object.entries(stored).filter((entry): entry is [string, string] => typeof entry[1] === "string" && entry[0] !== "" && entry[1] !== "");
}

export function effectiveConfig(config: RemoteAgentConfig): RemoteAgentConfig {
  return config.useCustomServer ? config : { ...config, serverUrl: defaultServerUrl() };
}

export function isConfigComplete(config: RemoteAgentConfig): boolean {
  const effective = effectiveConfig(config);
  return normalizeServerUrl(effective.serverUrl) !== "" && config.username.trim() !== "" && config.password !== "";
}

// The canonical built-in identity used in trust-token keys: tokens survive moves between
// official servers.
const CANONICAL_BUILT_IN_IDENTITY = "builtin:account-service";

export function identityKey(config: RemoteAgentConfig, deviceId: string): string {
  const server = normalizeServerUrl(effectiveConfig(config).serverUrl);
  const serverPart = !config.useCustomServer && isOfficialServerUrl(server) ? CANONICAL_BUILT_IN_IDENTITY : server.toLowerCase();
  const username = config.username.trim().toLowerCase();
  if (!serverPart || !username || !deviceId) return "";
  return [serverPart, username, deviceId].join("\n");
}

const randomHex = () => Math.floor(Math.random() * 0xffffffff).toString(16);

export function readDeviceId(): string {
  const stored = readStorage(DEVICE_ID_KEY);
  if (stored && stored.startsWith("pc-")) return stored;
  const created = ["pc", Date.now(), randomHex()].join("-");
  writeStorage(DEVICE_ID_KEY, created);
  return created;
}

export const INSTANCE_ID = ["pc-instance", Date.now(), randomHex()].join("-");

export interface OfflineAccess {
  identity: string;
  verifiedAt: number;
}

export function readOfflineAccess(): OfflineAccess | null {
  const stored = readJson(OFFLINE_ACCESS_KEY);
  if (!isRecord(stored) || typeof stored.identity !== "string" || !stored.identity) return null;
  return { identity: stored.identity, verifiedAt: typeof stored.verifiedAt === "number" ? stored.verifiedAt : 0 };
}

export const writeOfflineAccess = (identity: string): void => writeJson(OFFLINE_ACCESS_KEY, { identity, verifiedAt: Date.now() });
export const clearOfflineAccess = (): void => writeStorage(OFFLINE_ACCESS_KEY, "");

// The device name follows the system's name unless the user chose one of their own.
export function adoptSystemDeviceName(config: RemoteAgentConfig, systemName: string): RemoteAgentConfig | null {
  const name = systemName.trim().slice(0, 256);
  if (!name) return null;
  const lastSystemName = readStorage(SYSTEM_DEVICE_NAME_KEY);
  writeStorage(SYSTEM_DEVICE_NAME_KEY, name);
  const current = config.deviceName.trim();
  if (current && current !== LEGACY_DEVICE_NAME && current !== lastSystemName) return null;
  return current === name ? null : { ...config, deviceName: name };
}

export function recordRouteMigration(fromServerUrl: string, fromUseCustomServer: boolean, toServerUrl: string): void {
  if (readStorage(ROUTE_MIGRATION_KEY)) return;
  if (!isOfficialServerUrl(fromServerUrl) || !isOfficialServerUrl(toServerUrl)) return;
  writeJson(ROUTE_MIGRATION_KEY, { version: 1, fromServerUrl, fromUseCustomServer, toServerUrl });
}

// Plain ws: carries the password only to this machine.
export function isLoopbackUrl(url: string): boolean {
  try {
    const host = new URL(url).hostname;
    return host === "127.0.0.1" || host === "localhost" || host === "[::1]" || host === "::1";
  } catch {
    return false;
  }
}

export function secretsMayTravel(url: string): boolean {
  return /^wss:/i.test(url) || (/^ws:/i.test(url) && isLoopbackUrl(url));
}
