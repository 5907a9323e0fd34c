// The page's own WebSocket connection to the account service: sign-in or sign-up, device trust,
// the managed AI credential, remote commands from the user's other clients.
import {
  CONNECTION_TIMEOUT_MS,
  HEARTBEAT_INTERVAL_MS,
  HEARTBEAT_TIMEOUT_MS,
  MAINTENANCE_DEFAULT_RETRY_MS,
  MAINTENANCE_STATUS,
  SESSION_INVALIDATING_CODES,
  TERMINAL_CODES,
  maintenanceRetryMs,
  num,
  parseMessage,
  readAccount,
  readAccountLevel,
  readManagedAi,
  reconnectDelayMs,
  str,
  type AuthenticatedAccount,
  type LoginEmailChallenge,
  type ManagedAiState,
  type Message,
  type RemoteAgentStatus,
  type RemoteCommand,
  WIRE,
} from "./remoteAgentProtocol";
import { effectiveConfig, isConfigComplete, normalizeServerUrl, secretsMayTravel, type RemoteAgentConfig } from "./remoteAgentConfig";

export type AuthMode = "login" | "register";

export interface RegistrationCodes {
  emailCode: string;
  smsCode: string;
}

export interface RemoteAgentCallbacks {
  getWorkspaces?: () => unknown[];
  getTrustToken: () => string | null;
  onCommand?: (command: RemoteCommand) => Promise<{ ok: boolean; message: string }>;
  onCommandCancel?: (command: Omit<RemoteCommand, "text">) => Promise<{ ok: boolean; message: string }>;
  onProfileState?: (profile: unknown) => void;
  onAuthenticatedAccountChange: (account: AuthenticatedAccount | null) => void;
  onDeviceTrustTokenChange: (token: string | null) => void;
  onRegistered: () => void;
  onLoginEmailCodeRequired: (challenge: LoginEmailChallenge) => void;
  onLoginEmailCodeAccepted: () => void;
  onRouteConnected?: (url: string) => void;
  onManagedAiState: (state: ManagedAiState | null) => void;
  onStatus: (status: RemoteAgentStatus) => void;
  onManagedAiQuotaResult?: (result: QuotaResult) => void;
  onManagedAiQuotaResetCapability?: (capability: { enabled: boolean; protocolVersion: number }) => void;
  onManagedAiQuotaResetResult?: (result: QuotaResetResult) => void;
}

export type QuotaResult = { requestId: string; ok: true; quota: Message } | { requestId: string; ok: false; code: string };
export type QuotaResetResult = { requestId: string; ok: true; answer: Message } | { requestId: string; ok: false; code: string };

const QUOTA_CODES = new Set(["managed_ai_not_eligible", "managed_ai_provisioning", "managed_ai_unavailable", "managed_ai_quota_exhausted", "managed_ai_session_expired"]);
const QUOTA_RESET_CODES = new Set([
  "quota_reset_not_supported", "quota_reset_not_eligible", "quota_reset_mapping_unavailable", "quota_reset_not_needed", "quota_reset_rate_limited",
  "quota_reset_conflict", "quota_reset_unavailable", "quota_reset_session_expired", "quota_reset_bad_request",
]);
const QUOTA_FIELDS = ["totalCnyMinor", "usedCnyMinor", "remainingCnyMinor", "totalQuotaUnits", "usedQuotaUnits", "remainingQuotaUnits", "asOf"];
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const validRequestId = (id: string) => id.trim() !== "" && id.length <= 128;

export interface RemoteAgentClientOptions {
  config: RemoteAgentConfig;
  authMode: AuthMode;
  registration?: RegistrationCodes;
  loginEmailCode?: string;
  deviceId: string;
  appVersion: string;
  callbacks: RemoteAgentCallbacks;
  // Tests give a socket of their own.
  createSocket?: (url: string) => WebSocket;
}

export const INSECURE_SERVER_CODE = "insecure_server";
export const INSECURE_SERVER_MESSAGE = "The account service must use wss:; plain ws: is allowed only on this machine";

export function clientDescriptor(appVersion: string) {
  const agent = typeof navigator === "undefined" ? "" : navigator.userAgent;
  return {
    appVersion,
    platform: "linux",
    architecture: /arm64|aarch64/i.test(agent) ? "aarch64" : "x86_64",
    channel: "production",
    managedCredentialVersion: 1,
  };
}

export class RemoteAgentClient {
  private socket: WebSocket | null = null;
  private disposed = false;
  private signedIn = false;
  private mode: AuthMode;
  private attempt = 0;
  private autoReconnect = false;
  private maintenance = false;
  private maintenanceRetry = 0;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private connectTimer: ReturnType<typeof setTimeout> | null = null;
  private heartbeatTimer: ReturnType<typeof setTimeout> | null = null;
  private pongTimer: ReturnType<typeof setTimeout> | null = null;
  private refreshTimer: ReturnType<typeof setTimeout> | null = null;
  private profileSyncSupported = true;
  private pendingQuota: string | null = null;
  private pendingResetQuery: string | null = null;
  private pendingResetSubmit: string | null = null;

  constructor(private readonly options: RemoteAgentClientOptions) {
    this.mode = options.authMode;
  }

  private get callbacks() {
    return this.options.callbacks;
  }

  private report(status: RemoteAgentStatus) {
    if (!this.disposed || status.state !== "connecting") this.callbacks.onStatus(status);
  }

  // While maintenance is on, connecting, error and time-out reports read as maintenance.
  private reportTransport(status: RemoteAgentStatus) {
    this.report(this.maintenance ? MAINTENANCE_STATUS : status);
  }

  private clearTimers() {
    for (const timer of [this.reconnectTimer, this.connectTimer, this.heartbeatTimer, this.pongTimer, this.refreshTimer]) {
      if (timer !== null) clearTimeout(timer);
    }
    this.reconnectTimer = this.connectTimer = this.heartbeatTimer = this.pongTimer = this.refreshTimer = null;
  }

  connect(): void {
    if (this.disposed) return;
    const { config } = this.options;
    if (!config.enabled || !isConfigComplete(config)) {
      this.report({ state: "disabled", message: "Remote Agent disabled", cause: "configuration", recoverable: false });
      return;
    }
    this.clearTimers();
    this.signedIn = false;
    this.profileSyncSupported = true;
    const url = normalizeServerUrl(effectiveConfig(config).serverUrl);
    // The password and trust token travel only over TLS, or to this machine.
    if (!secretsMayTravel(url)) {
      this.report({ state: "error", message: INSECURE_SERVER_MESSAGE, code: INSECURE_SERVER_CODE, cause: "configuration", recoverable: false });
      this.disposed = true;
      return;
    }
    this.reportTransport({ state: "connecting", message: "Connecting to Remote Agent broker", cause: "transport", recoverable: true });
    let socket: WebSocket;
    try {
      socket = this.options.createSocket ? this.options.createSocket(url) : new WebSocket(url);
    } catch (error) {
      this.reportTransport({ state: "error", message: error instanceof Error ? error.message : String(error), code: "transport_error", cause: "transport", recoverable: true });
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    this.connectTimer = setTimeout(() => {
      if (this.socket !== socket || this.signedIn) return;
      this.reportTransport({ state: "error", message: "Remote Agent connection timed out", code: "connection_timeout", cause: "transport", recoverable: true });
      socket.close();
    }, CONNECTION_TIMEOUT_MS);
    socket.onopen = () => {
      if (!this.current(socket)) return;
      this.callbacks.onRouteConnected?.(socket.url || url);
      this.send(this.mode === "register" ? this.registerMessage() : this.authMessage());
    };
    socket.onerror = () => {
      if (!this.current(socket)) return;
      this.reportTransport({ state: "error", message: "Remote Agent connection failed", code: "transport_error", cause: "transport", recoverable: true });
    };
    socket.onclose = (event) => {
      if (!this.current(socket)) return;
      this.onClose(event.code);
    };
    socket.onmessage = (event) => {
      if (!this.current(socket)) return;
      const message = parseMessage(event.data);
      if (message) this.onMessage(message);
    };
  }

  // Final: no further reconnects.
  disconnect(): void {
    this.disposed = true;
    this.clearTimers();
    const socket = this.socket;
    this.socket = null;
    this.signedIn = false;
    socket?.close();
  }

  sendCommandStatus(requestId: string, status: "accepted" | "completed" | "failed" | "cancelled", message: string): void {
    this.send({ type: "pc.command_status", requestId, status, message });
  }

  private live() {
    return this.signedIn && this.socket !== null && this.socket.readyState === 1;
  }

  requestManagedAiQuota(requestId: string): void {
    if (!validRequestId(requestId)) return;
    if (!this.live()) return this.callbacks.onManagedAiQuotaResult?.({ requestId, ok: false, code: "managed_ai_session_expired" });
    this.pendingQuota = requestId;
    this.send({ type: "managed_ai.quota.get", requestId });
  }

  requestManagedAiQuotaResetState(requestId: string): void {
    if (!validRequestId(requestId)) return;
    if (!this.live()) return this.callbacks.onManagedAiQuotaResetResult?.({ requestId, ok: false, code: "quota_reset_session_expired" });
    this.pendingResetQuery = requestId;
    this.send({ type: "managed_ai.quota_reset.get", requestId });
  }

  requestManagedAiQuotaReset(requestId: string, reason: string, idempotencyKey?: string): void {
    if (!validRequestId(requestId)) return;
    if (!this.live()) return this.callbacks.onManagedAiQuotaResetResult?.({ requestId, ok: false, code: "quota_reset_session_expired" });
    this.pendingResetSubmit = requestId;
    const message: Message = { type: "managed_ai.quota_reset.create", requestId, idempotencyKey: idempotencyKey && UUID.test(idempotencyKey) ? idempotencyKey : crypto.randomUUID() };
    if (reason.trim()) message.reason = reason.trim().slice(0, 500);
    this.send(message);
  }

  // Pending quota answers fail when the connection goes.
  private failPending() {
    if (this.pendingQuota !== null) this.callbacks.onManagedAiQuotaResult?.({ requestId: this.pendingQuota, ok: false, code: "managed_ai_session_expired" });
    this.callbacks.onManagedAiQuotaResetCapability?.({ enabled: false, protocolVersion: 0 });
    for (const id of [this.pendingResetQuery, this.pendingResetSubmit]) {
      if (id !== null) this.callbacks.onManagedAiQuotaResetResult?.({ requestId: id, ok: false, code: "quota_reset_session_expired" });
    }
    this.pendingQuota = this.pendingResetQuery = this.pendingResetSubmit = null;
  }

  registerWorkspaces(workspaces: unknown[]): void {
    if (this.signedIn) this.send({ type: "pc.register", workspaces });
  }

  private current(socket: WebSocket) {
    return !this.disposed && this.socket === socket;
  }

  private send(message: Message) {
    const socket = this.socket;
    if (!socket || socket.readyState !== 1) return;
    socket.send(JSON.stringify(message));
  }

  private baseAuthFields(): Message {
    const { config, deviceId, appVersion } = this.options;
    return {
      role: "pc",
      username: config.username.trim(),
      password: config.password,
      deviceId,
      deviceName: config.deviceName.trim() || "Mirel AI PC",
      connectionReason: this.autoReconnect ? "autoReconnect" : "interactive",
      client: clientDescriptor(appVersion),
    };
  }

  private authMessage(): Message {
    const message: Message = { type: WIRE.auth, ...this.baseAuthFields() };
    const token = this.callbacks.getTrustToken();
    if (token) message.deviceTrustToken = token;
    if (this.options.loginEmailCode) message.emailCode = this.options.loginEmailCode;
    return message;
  }

  private registerMessage(): Message {
    const { config, registration } = this.options;
    return {
      type: WIRE.authRegister,
      ...this.baseAuthFields(),
      accountType: config.accountType,
      companyName: config.accountType === "personal" ? "" : config.companyName.trim(),
      email: config.email.trim(),
      emailCode: registration?.emailCode ?? "",
      smsCode: registration?.smsCode ?? "",
      phone: config.phone.trim(),
    };
  }

  private onClose(code: number) {
    this.clearTimers();
    this.socket = null;
    this.signedIn = false;
    this.failPending();
    if (code === 1012) {
      this.maintenance = true;
      if (this.maintenanceRetry <= 0) this.maintenanceRetry = MAINTENANCE_DEFAULT_RETRY_MS;
    }
    if (this.maintenance) this.report(MAINTENANCE_STATUS);
    else if (code === 4000) this.report({ state: "error", message: "Remote Agent heartbeat timed out", code: "heartbeat_timeout", cause: "transport", recoverable: true });
    else this.report({ state: "error", message: "Remote Agent disconnected", code: "transport_disconnected", cause: "transport", recoverable: true });
    this.scheduleReconnect();
  }

  private scheduleReconnect() {
    if (this.disposed || this.reconnectTimer !== null) return;
    const delay = reconnectDelayMs(this.attempt, this.maintenance, this.maintenanceRetry);
    this.attempt += 1;
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.autoReconnect = true;
      this.connect();
    }, delay);
  }

  private startHeartbeat(socket: WebSocket) {
    this.heartbeatTimer = setTimeout(() => {
      if (!this.current(socket) || !this.signedIn) return;
      this.send({ type: "ping", clientTime: Date.now() });
      this.pongTimer = setTimeout(() => {
        if (!this.current(socket) || !this.signedIn) return;
        this.report({ state: "error", message: "Remote Agent heartbeat timed out", code: "heartbeat_timeout", cause: "transport", recoverable: true });
        socket.close(4000, "heartbeat_timeout");
      }, HEARTBEAT_TIMEOUT_MS);
    }, HEARTBEAT_INTERVAL_MS);
  }

  private handManagedAi(state: ManagedAiState | null) {
    if (this.refreshTimer !== null) clearTimeout(this.refreshTimer);
    this.refreshTimer = null;
    this.callbacks.onManagedAiState(state);
    if (state?.status !== "active") return;
    const socket = this.socket;
    const due = Math.max(1000, state.expiresAt! - state.refreshAheadSeconds! * 1000 - Date.now());
    this.refreshTimer = setTimeout(() => {
      if (socket && this.current(socket) && this.signedIn) this.send({ type: "managed_ai.access_token.refresh" });
    }, due);
  }

  private onMessage(message: Message) {
    const socket = this.socket!;
    switch (str(message, "type")) {
      case WIRE.authOk: {
        const registered = message.registered === true;
        this.callbacks.onAuthenticatedAccountChange(readAccount(message.account));
        const token = str(message, "deviceTrustToken");
        if (token) this.callbacks.onDeviceTrustTokenChange(token);
        this.signedIn = true;
        this.handManagedAi(readManagedAi(message.managedAi));
        const reset = message.quotaReset as Message | undefined;
        const resetEnabled = typeof reset === "object" && reset !== null && reset.enabled === true;
        this.callbacks.onManagedAiQuotaResetCapability?.({ enabled: resetEnabled, protocolVersion: resetEnabled ? num(reset, "protocolVersion") : 0 });
        this.maintenance = false;
        this.maintenanceRetry = 0;
        this.attempt = 0;
        if (this.connectTimer !== null) clearTimeout(this.connectTimer);
        this.connectTimer = null;
        this.startHeartbeat(socket);
        this.report({
          state: "connected",
          message: registered ? "Remote Agent registered" : "Remote Agent connected",
          cause: "service",
          recoverable: true,
          accountLevel: readAccountLevel(message.accountLevel),
        });
        if (registered || this.mode === "register") {
          this.mode = "login";
          this.callbacks.onRegistered();
        }
        this.callbacks.onLoginEmailCodeAccepted();
        this.send({ type: "pc.register", workspaces: this.callbacks.getWorkspaces?.() ?? [] });
        if (this.profileSyncSupported) this.send({ type: "profile.get" });
        return;
      }
      case WIRE.authEmailCodeRequired: {
        this.handManagedAi(null);
        this.callbacks.onDeviceTrustTokenChange(null);
        this.callbacks.onLoginEmailCodeRequired({
          email: str(message, "email"),
          expiresInSeconds: num(message, "expiresInSeconds"),
          resendAfterSeconds: num(message, "resendAfterSeconds"),
          serverTime: num(message, "serverTime") || Date.now(),
        });
        this.report({ state: "error", message: "Remote Agent login verification required", code: "login_email_code_required", cause: "authentication", recoverable: false });
        this.disconnect();
        return;
      }
      case "managed_ai.access_token.ok":
        this.handManagedAi(readManagedAi(message.managedAi));
        return;
      case "managed_ai.access_token.error":
        this.handManagedAi(null);
        return;
      case "managed_ai.quota.ok": {
        const requestId = str(message, "requestId");
        const valid = str(message, "currency") === "CNY" && QUOTA_FIELDS.every((field) => Number.isSafeInteger(message[field]) && (message[field] as number) >= 0);
        if (requestId !== this.pendingQuota || !valid) return;
        this.pendingQuota = null;
        this.callbacks.onManagedAiQuotaResult?.({ requestId, ok: true, quota: message });
        return;
      }
      case "managed_ai.quota.error": {
        const requestId = str(message, "requestId");
        const code = str(message, "code");
        if (requestId !== this.pendingQuota || !QUOTA_CODES.has(code)) return;
        this.pendingQuota = null;
        this.callbacks.onManagedAiQuotaResult?.({ requestId, ok: false, code });
        return;
      }
      case "managed_ai.quota_reset.get.ok":
      case "managed_ai.quota_reset.create.ok":
      case "managed_ai.quota_reset.error": {
        const requestId = str(message, "requestId");
        const isQuery = requestId === this.pendingResetQuery;
        if (!isQuery && requestId !== this.pendingResetSubmit) return;
        const code = str(message, "code");
        if (str(message, "type") === "managed_ai.quota_reset.error" && !QUOTA_RESET_CODES.has(code)) return;
        if (isQuery) this.pendingResetQuery = null;
        else this.pendingResetSubmit = null;
        this.callbacks.onManagedAiQuotaResetResult?.(code ? { requestId, ok: false, code } : { requestId, ok: true, answer: message });
        return;
      }
      case "server.maintenance":
        this.maintenance = true;
        this.maintenanceRetry = maintenanceRetryMs(message.retryAfterMs);
        this.report(MAINTENANCE_STATUS);
        return;
      case "pong":
        if (this.pongTimer !== null) clearTimeout(this.pongTimer);
        this.pongTimer = null;
        this.startHeartbeat(socket);
        return;
      case "profile.state":
        if (this.signedIn) this.callbacks.onProfileState?.(message.profile);
        return;
      case "pc.command":
        void this.onRemoteCommand(message);
        return;
      case "pc.command_cancel":
        void this.onRemoteCancel(message);
        return;
      case "pc.model_config.get":
      case "pc.model_config.update":
        this.send({
          type: "pc.model_config.result",
          requestId: str(message, "requestId"),
          workspaceId: str(message, "workspaceId"),
          ok: false,
          message: str(message, "type") === "pc.model_config.get" ? "Desktop model configuration is unavailable" : "Desktop model configuration update is invalid",
        });
        return;
      case "error":
        this.onError(message);
        return;
      default:
        return;
    }
  }

  private async onRemoteCommand(message: Message) {
    const command: RemoteCommand = {
      requestId: str(message, "requestId"),
      workspaceId: str(message, "workspaceId"),
      sessionId: str(message, "sessionId"),
      text: str(message, "text"),
    };
    if (!command.requestId || !command.workspaceId || !command.text) {
      this.sendCommandStatus(command.requestId, "failed", "Remote command is missing requestId, workspaceId, or text");
      return;
    }
    const handler = this.callbacks.onCommand;
    if (!handler) {
      this.sendCommandStatus(command.requestId, "failed", "Remote commands are not available on this desktop");
      return;
    }
    try {
      const result = await handler(command);
      this.sendCommandStatus(command.requestId, result.ok ? "accepted" : "failed", result.message);
    } catch (error) {
      this.sendCommandStatus(command.requestId, "failed", error instanceof Error ? error.message : String(error));
    }
  }

  private async onRemoteCancel(message: Message) {
    const requestId = str(message, "requestId");
    const workspaceId = str(message, "workspaceId");
    const handler = this.callbacks.onCommandCancel;
    if (!requestId || !workspaceId || !handler) {
      this.sendCommandStatus(requestId, "failed", "Remote command cancellation is unavailable");
      return;
    }
    try {
      const result = await handler({ requestId, workspaceId, sessionId: str(message, "sessionId") });
      this.sendCommandStatus(requestId, result.ok ? "cancelled" : "failed", result.message);
    } catch (error) {
      this.sendCommandStatus(requestId, "failed", error instanceof Error ? error.message : String(error));
    }
  }

  private onError(message: Message) {
    const code = str(message, "code");
    const text = str(message, "message");
    if (this.pendingQuota !== null && text.includes("managed_ai.quota.get")) {
      this.callbacks.onManagedAiQuotaResult?.({ requestId: this.pendingQuota, ok: false, code: "managed_ai_unavailable" });
      this.pendingQuota = null;
      return;
    }
    if ((this.pendingResetQuery !== null || this.pendingResetSubmit !== null) && text.includes("managed_ai.quota_reset.")) {
      for (const id of [this.pendingResetQuery, this.pendingResetSubmit]) {
        if (id !== null) this.callbacks.onManagedAiQuotaResetResult?.({ requestId: id, ok: false, code: "quota_reset_unavailable" });
      }
      this.pendingResetQuery = this.pendingResetSubmit = null;
      return;
    }
    if (code.startsWith("analytics_")) return;
    if (text === "Unsupported PC message type: profile.get" || text === "Unsupported PC message type: profile.update") {
      this.profileSyncSupported = false;
      return;
    }
    const terminal = TERMINAL_CODES.has(code) && (!this.signedIn || SESSION_INVALIDATING_CODES.has(code));
    this.report({
      state: "error",
      message: text || "Remote Agent broker error",
      code: code || undefined,
      cause: terminal ? "authentication" : "service",
      recoverable: !terminal,
    });
    if (!terminal) return;
    this.handManagedAi(null);
    this.callbacks.onAuthenticatedAccountChange(null);
    this.disconnect();
  }
}
