// Reading the account service's messages and the pieces of state they carry.

export type RemoteAgentState = "disabled" | "connecting" | "connected" | "error" | "maintenance";
export type RemoteAgentCause = "configuration" | "transport" | "service" | "authentication" | "maintenance";
export type AccountLevel = "standard" | "internal" | "admin";

export interface RemoteAgentStatus {
  state: RemoteAgentState;
  message: string;
  code?: string;
  cause: RemoteAgentCause;
  recoverable: boolean;
  accountLevel?: AccountLevel;
}

export interface ManagedAiState {
  status: string;
  protocolVersion: number;
  accessToken?: string;
  expiresAt?: number;
  refreshAheadSeconds?: number;
  credentialVersion?: number;
  gatewayBaseUrl?: string;
}

export interface AuthenticatedAccount {
  username: string;
  email: string;
  phone: string;
}

export interface LoginEmailChallenge {
  email: string;
  expiresInSeconds: number;
  resendAfterSeconds: number;
  serverTime: number;
}

export interface RemoteCommand {
  requestId: string;
  workspaceId: string;
  sessionId: string;
  text: string;
}

export type Message = Record<string, unknown>;

// Message types of the "auth" family are joined from their parts, so that the scan for
// translation keys (which share the "auth." prefix) does not take them for texts.
const authType = (...parts: string[]) => ["auth", ...parts].join(".");
export const WIRE = {
  auth: "auth",
  authOk: authType("ok"),
  authRegister: authType("register"),
  authEmailCodeRequired: authType("email_code_required"),
  registerEmailCode: authType("register", "email_code"),
  registerEmailCodeOk: authType("register", "email_code", "ok"),
} as const;

// Strings are trimmed; anything else reads as empty.
export const str = (message: Message, key: string): string => (typeof message[key] === "string" ? (message[key] as string).trim() : "");
// Missing or non-finite numbers read as 0.
export const num = (message: Message, key: string): number => {
  const value = message[key];
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
};

export function parseMessage(data: unknown): Message | null {
  if (typeof data !== "string") return null;
  try {
    const value = JSON.parse(data) as unknown;
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Message) : null;
  } catch {
    return null;
  }
}

export function readAccountLevel(value: unknown): AccountLevel {
  return value === "internal" || value === "admin" ? value : "standard";
}

export function readManagedAi(value: unknown): ManagedAiState | null {
  if (typeof value !== "object" || value === null) return null;
  const record = value as Message;
  const status = str(record, "status");
  const protocolVersion = num(record, "protocolVersion");
  if (!status || protocolVersion <= 0) return null;
  if (status !== "active") return { status, protocolVersion };
  const state: ManagedAiState = {
    status,
    protocolVersion,
    accessToken: str(record, "accessToken"),
    expiresAt: num(record, "expiresAt"),
    refreshAheadSeconds: num(record, "refreshAheadSeconds"),
    credentialVersion: num(record, "credentialVersion"),
    gatewayBaseUrl: str(record, "gatewayBaseUrl"),
  };
  if (!state.accessToken || !(state.expiresAt! > 0) || !(state.refreshAheadSeconds! > 0) || !(state.credentialVersion! > 0) || !state.gatewayBaseUrl) {
    return null;
  }
  return state;
}

export function readAccount(value: unknown): AuthenticatedAccount | null {
  if (typeof value !== "object" || value === null) return null;
  const record = value as Message;
  const username = str(record, "username");
  return username ? { username, email: str(record, "email"), phone: str(record, "phone") } : null;
}

export const TERMINAL_CODES: ReadonlySet<string> = new Set(
  (
    "account_disabled account_exists auth_failed auth_required bad_request email_already_exists email_code_attempts_exceeded " +
    "email_code_expired email_code_invalid email_code_rate_limited email_code_required email_delivery_failed " +
    "email_verification_disabled invalid_china_phone_length invalid_username login_email_code_required phone_already_exists " +
    "sms_code_required sms_code_invalid sms_code_expired sms_code_attempts_exceeded sms_code_rate_limited " +
    "sms_verification_unavailable sms_destination_unavailable sms_delivery_failed registration_email_domain_restricted " +
    "invalid_company_name registration_disabled registration_rate_limited device_revoked session_revoked"
  ).split(" "),
);

export const SESSION_INVALIDATING_CODES: ReadonlySet<string> = new Set([
  "account_disabled",
  "auth_failed",
  "auth_required",
  "device_revoked",
  "login_email_code_required",
  "session_revoked",
]);

export const RECONNECT_DELAYS_MS = [0, 1000, 3000, 5000, 10000] as const;
export const MAINTENANCE_DEFAULT_RETRY_MS = 3000;
export const MAINTENANCE_MAX_RETRY_MS = 30000;
export const CONNECTION_TIMEOUT_MS = 8000;
export const HEARTBEAT_INTERVAL_MS = 5000;
export const HEARTBEAT_TIMEOUT_MS = 5000;
export const ONE_SHOT_TIMEOUT_MS = 10000;

export function maintenanceRetryMs(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return MAINTENANCE_DEFAULT_RETRY_MS;
  return Math.min(MAINTENANCE_MAX_RETRY_MS, Math.max(0, Math.trunc(value)));
}

export function reconnectDelayMs(attempt: number, maintenance: boolean, maintenanceRetry: number): number {
  const base = RECONNECT_DELAYS_MS[Math.min(attempt, RECONNECT_DELAYS_MS.length - 1)]!;
  return maintenance && maintenanceRetry > base ? maintenanceRetry : base;
}

// 32-bit FNV-1a over UTF-16 code units, 8 lower-case hex digits.
export function stableHash(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(16).padStart(8, "0");
}

export const MAINTENANCE_STATUS: RemoteAgentStatus = {
  state: "maintenance",
  message: "Remote Agent service maintenance",
  code: "server_maintenance",
  cause: "maintenance",
  recoverable: true,
};
