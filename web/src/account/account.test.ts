import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { adoptNetworkProfile } from "../settings/networkProfile";
import { installLocalStorage } from "../testing/memoryStorage";
import { hasChinaLengthError, registrationFailure } from "./registrationChecks";
import { RemoteAgentClient, type RemoteAgentCallbacks } from "./remoteAgentClient";
import {
  defaultRemoteAgentConfig,
  identityKey,
  normalizeServerUrl,
  readRemoteAgentConfig,
  REMOTE_AGENT_KEY,
  ROUTE_MIGRATION_KEY,
  secretsMayTravel,
  takeLegacyClearPassword,
  type RemoteAgentConfig,
} from "./remoteAgentConfig";
import { stableHash, type RemoteAgentStatus } from "./remoteAgentProtocol";

const SERVICE = "wss://account.example.test/ws";

beforeEach(() => {
  installLocalStorage();
  adoptNetworkProfile({ remoteAgentServerUrl: SERVICE });
});

const complete = (patch: Partial<RemoteAgentConfig> = {}): RemoteAgentConfig => ({
  ...defaultRemoteAgentConfig(),
  enabled: true,
  username: "bob",
  password: "pw",
  accountType: "personal",
  phone: "+8613800138000",
  email: "bob@example.test",
  ...patch,
});

describe("account configuration", () => {
  it("reads stored records by the reading rules", () => {
    window.localStorage.setItem(REMOTE_AGENT_KEY, JSON.stringify({ serverUrl: SERVICE + "/", useCustomServer: true, accountType: "x", companyName: " Acme ", enabled: "yes", deviceName: " " }));
    const config = readRemoteAgentConfig();
    expect(config).toMatchObject({ useCustomServer: false, serverUrl: SERVICE, accountType: "company", companyName: "Acme", enabled: false, deviceName: "Mirel AI PC" });
    // The official URL stored as custom is written back normalised, and the move noted once.
    expect(JSON.parse(window.localStorage.getItem(REMOTE_AGENT_KEY)!)).toMatchObject({ useCustomServer: false, serverUrl: SERVICE });
    expect(JSON.parse(window.localStorage.getItem(ROUTE_MIGRATION_KEY)!)).toEqual({ version: 1, fromServerUrl: SERVICE + "/", fromUseCustomServer: true, toServerUrl: SERVICE });
    window.localStorage.setItem(REMOTE_AGENT_KEY, JSON.stringify({ serverUrl: "ws://10.0.0.5/ws" }));
    expect(readRemoteAgentConfig()).toMatchObject({ useCustomServer: true, serverUrl: "ws://10.0.0.5/ws" });
  });

  it("moves a clear password out of the stored record", () => {
    window.localStorage.setItem(REMOTE_AGENT_KEY, JSON.stringify({ username: "bob", password: "old" }));
    expect(takeLegacyClearPassword()).toBe("old");
    expect(window.localStorage.getItem(REMOTE_AGENT_KEY)).not.toContain("old");
    expect(takeLegacyClearPassword()).toBeNull();
  });

  it("normalises server URLs and lets secrets travel only over TLS or to this machine", () => {
    expect(normalizeServerUrl(" https://a.test/ws ")).toBe("wss://a.test/ws");
    expect(normalizeServerUrl("http://a.test/ws")).toBe("ws://a.test/ws");
    expect(normalizeServerUrl("a.test:8787/ws")).toBe("ws://a.test:8787/ws");
    expect(normalizeServerUrl("")).toBe(SERVICE);
    expect([SERVICE, "ws://127.0.0.1:9/ws", "ws://localhost/ws", "ws://a.test/ws", "http://a.test"].map(secretsMayTravel)).toEqual([true, true, true, false, false]);
  });

  it("keys trust tokens by server, user and device, with one identity for the official server", () => {
    expect(identityKey(complete({ username: " Bob " }), "pc-1")).toBe("builtin:account-service\nbob\npc-1");
    expect(identityKey(complete({ useCustomServer: true, serverUrl: "WSS://Other.test/ws" }), "pc-1")).toBe("wss://other.test/ws\nbob\npc-1");
    expect(identityKey(complete({ username: "" }), "pc-1")).toBe("");
    expect(stableHash("")).toBe("811c9dc5");
    expect(stableHash("a")).toBe("e40c292c");
  });
});

describe("sign-up checks", () => {
  it("stop at the first failure in the form's order", () => {
    const cases: Array<[Partial<RemoteAgentConfig>, string, string, string, string | null]> = [
      [{ username: "" }, "pw", "123456", "654321", "auth.missingUsername"],
      [{ username: "bad name" }, "pw", "123456", "654321", "auth.invalidUsername"],
      [{ accountType: "company", companyName: "" }, "pw", "123456", "654321", "auth.missingCompanyName"],
      [{ accountType: "company", companyName: "12345" }, "pw", "123456", "654321", "auth.invalidCompanyName"],
      [{ phone: "" }, "pw", "123456", "654321", "auth.missingPhone"],
      [{ phone: "+8612345" }, "pw", "123456", "654321", "auth.invalidChinaPhoneLength"],
      [{ phone: "+1 555" }, "pw", "123456", "654321", "auth.invalidPhone"],
      [{ password: "" }, "", "123456", "654321", "settings.remote.missingAccountConfig"],
      [{ email: "bob@localhost" }, "pw", "123456", "654321", "settings.remote.invalidEmail"],
      [{}, "pw", "", "654321", "settings.remote.missingEmailCode"],
      [{}, "pw", "12345", "654321", "settings.remote.invalidEmailCode"],
      // The password check comes before the SMS checks.
      [{}, "other", "123456", "", "settings.remote.passwordMismatch"],
      [{}, "pw", "123456", "", "auth.smsCodeRequired"],
      [{}, "pw", "123456", "65432", "auth.smsCodeInvalid"],
      [{}, "pw", "123456", "654321", null],
    ];
    for (const [patch, confirmPassword, emailCode, smsCode, expected] of cases) {
      expect(registrationFailure({ config: complete(patch), confirmPassword, emailCode, smsCode }), JSON.stringify(patch)).toBe(expected);
    }
    expect(hasChinaLengthError("+86 138 0013 8000")).toBe(false);
  });
});

// A socket the test drives by hand.
class FakeSocket {
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: Record<string, unknown>[] = [];
  closedWith: number | null = null;
  onopen: (() => void) | null = null;
  onclose: ((event: { code: number }) => void) | null = null;
  onerror: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  close(code = 1000) {
    this.closedWith = code;
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  receive(message: unknown) {
    this.onmessage?.({ data: typeof message === "string" ? message : JSON.stringify(message) });
  }
  drop(code: number) {
    this.readyState = 3;
    this.onclose?.({ code });
  }
}

describe("connection client", () => {
  let statuses: RemoteAgentStatus[];
  let callbacks: RemoteAgentCallbacks;
  let managed: unknown[];
  beforeEach(() => {
    vi.useFakeTimers();
    FakeSocket.all = [];
    statuses = [];
    managed = [];
    callbacks = {
      getTrustToken: () => "trust-1",
      onAuthenticatedAccountChange: () => undefined,
      onDeviceTrustTokenChange: () => undefined,
      onRegistered: () => undefined,
      onLoginEmailCodeRequired: () => undefined,
      onLoginEmailCodeAccepted: () => undefined,
      onManagedAiState: (state) => managed.push(state),
      onStatus: (status) => statuses.push(status),
    };
  });
  afterEach(() => vi.useRealTimers());

  const client = (config = complete(), more: Partial<RemoteAgentCallbacks> = {}) =>
    new RemoteAgentClient({ config, authMode: "login", deviceId: "pc-1", appVersion: "1.0", callbacks: { ...callbacks, ...more }, createSocket: (url) => new FakeSocket(url) as unknown as WebSocket });

  const signIn = (socket: FakeSocket, extra: Record<string, unknown> = {}) => {
    socket.open();
    socket.receive({ type: "auth.ok", account: { username: "bob" }, ...extra });
  };

  it("signs in with the trust token as a linux client and keeps the connection alive", () => {
    client().connect();
    const socket = FakeSocket.all[0]!;
    expect(socket.url).toBe(SERVICE);
    socket.open();
    expect(socket.sent[0]).toMatchObject({ type: "auth", role: "pc", username: "bob", password: "pw", deviceTrustToken: "trust-1", connectionReason: "interactive", client: { platform: "linux", managedCredentialVersion: 1 } });
    socket.receive({ type: "auth.ok", account: { username: "bob" }, accountLevel: "root" });
    expect(statuses.at(-1)).toMatchObject({ state: "connected", message: "Remote Agent connected", accountLevel: "standard" });
    expect(socket.sent.map((m) => m.type)).toEqual(["auth", "pc.register", "profile.get"]);
    vi.advanceTimersByTime(5000);
    expect(socket.sent.at(-1)).toMatchObject({ type: "ping" });
    vi.advanceTimersByTime(5000);
    expect(statuses.at(-1)).toMatchObject({ code: "heartbeat_timeout" });
    expect(socket.closedWith).toBe(4000);
  });

  it("waits at least 3 s after a 1012 close and reconnects as an automatic reconnect", () => {
    client().connect();
    signIn(FakeSocket.all[0]!);
    FakeSocket.all[0]!.drop(1012);
    expect(statuses.at(-1)).toMatchObject({ state: "maintenance", code: "server_maintenance" });
    vi.advanceTimersByTime(2999);
    expect(FakeSocket.all).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(FakeSocket.all).toHaveLength(2);
    expect(statuses.at(-1)?.state).toBe("maintenance");
    FakeSocket.all[1]!.open();
    expect(FakeSocket.all[1]!.sent[0]).toMatchObject({ connectionReason: "autoReconnect" });
  });

  it("ends on terminal errors and on a new-device challenge, keeps going on others", () => {
    const first = client();
    first.connect();
    signIn(FakeSocket.all[0]!);
    FakeSocket.all[0]!.receive({ type: "error", code: "email_code_invalid", message: "bad code" });
    expect(statuses.at(-1)).toMatchObject({ state: "error", cause: "service", recoverable: true });
    expect(FakeSocket.all[0]!.closedWith).toBeNull();
    FakeSocket.all[0]!.receive({ type: "error", code: "auth_failed" });
    expect(statuses.at(-1)).toMatchObject({ cause: "authentication", recoverable: false, message: "Remote Agent broker error" });
    expect(FakeSocket.all[0]!.closedWith).toBe(1000);
    vi.advanceTimersByTime(20000);
    expect(FakeSocket.all).toHaveLength(1);

    const challenged: unknown[] = [];
    client(complete(), { onLoginEmailCodeRequired: (c) => challenged.push(c) }).connect();
    FakeSocket.all[1]!.open();
    FakeSocket.all[1]!.receive({ type: "auth.email_code_required", email: "b@x.test", serverTime: 0 });
    expect(challenged).toHaveLength(1);
    expect(statuses.at(-1)).toMatchObject({ code: "login_email_code_required", recoverable: false });
    vi.advanceTimersByTime(20000);
    expect(FakeSocket.all).toHaveLength(2);
  });

  it("refuses to send the password over plain ws to another machine", () => {
    client(complete({ useCustomServer: true, serverUrl: "ws://account.example.test/ws" })).connect();
    expect(FakeSocket.all).toHaveLength(0);
    expect(statuses.at(-1)).toMatchObject({ state: "error", code: "insecure_server", recoverable: false });
  });

  it("hands on managed AI states and refreshes them ahead of expiry", () => {
    client().connect();
    const socket = FakeSocket.all[0]!;
    const expiresAt = Date.now() + 30000;
    signIn(socket, { managedAi: { status: "active", protocolVersion: 1, accessToken: "t", expiresAt, refreshAheadSeconds: 60, credentialVersion: 1, gatewayBaseUrl: "https://gw.test/v1" } });
    expect(managed.at(-1)).toMatchObject({ status: "active", accessToken: "t" });
    vi.advanceTimersByTime(1000);
    expect(socket.sent.at(-1)).toEqual({ type: "managed_ai.access_token.refresh" });
    socket.receive({ type: "managed_ai.access_token.ok", managedAi: { status: "active", protocolVersion: 1 } });
    expect(managed.at(-1)).toBeNull();
  });

  it("matches quota answers to their pending request and fails them when the connection goes", () => {
    const results: unknown[] = [];
    const quota = client(complete(), { onManagedAiQuotaResult: (result) => results.push(result) });
    quota.requestManagedAiQuota("q0");
    expect(results).toEqual([{ requestId: "q0", ok: false, code: "managed_ai_session_expired" }]);
    quota.connect();
    const socket = FakeSocket.all[0]!;
    signIn(socket);
    quota.requestManagedAiQuota("x".repeat(129));
    quota.requestManagedAiQuota("q1");
    expect(socket.sent.filter((m) => m.type === "managed_ai.quota.get")).toEqual([{ type: "managed_ai.quota.get", requestId: "q1" }]);
    const figures = { totalCnyMinor: 100, usedCnyMinor: 25, remainingCnyMinor: 75, totalQuotaUnits: 10, usedQuotaUnits: 2, remainingQuotaUnits: 8, asOf: 1 };
    socket.receive({ type: "managed_ai.quota.ok", requestId: "other", currency: "CNY", ...figures });
    socket.receive({ type: "managed_ai.quota.ok", requestId: "q1", currency: "USD", ...figures });
    expect(results).toHaveLength(1);
    socket.receive({ type: "managed_ai.quota.ok", requestId: "q1", currency: "CNY", ...figures });
    expect(results.at(-1)).toMatchObject({ requestId: "q1", ok: true });
    quota.requestManagedAiQuota("q2");
    socket.drop(1006);
    expect(results.at(-1)).toEqual({ requestId: "q2", ok: false, code: "managed_ai_session_expired" });
  });

  it("answers remote commands and ignores what is not a message", async () => {
    const commands: unknown[] = [];
    client(complete(), { onCommand: async (command) => (commands.push(command), { ok: true, message: "started" }) }).connect();
    const socket = FakeSocket.all[0]!;
    signIn(socket);
    socket.receive("not json");
    socket.receive([1, 2]);
    socket.receive({ type: "pc.command", requestId: "r1", workspaceId: "w", text: "   " });
    socket.receive({ type: "pc.command", requestId: "r2", workspaceId: "w", sessionId: "s", text: " build " });
    await vi.runOnlyPendingTimersAsync();
    const answers = socket.sent.filter((m) => m.type === "pc.command_status");
    expect(answers).toEqual([
      { type: "pc.command_status", requestId: "r1", status: "failed", message: "Remote command is missing requestId, workspaceId, or text" },
      { type: "pc.command_status", requestId: "r2", status: "accepted", message: "started" },
    ]);
    expect(commands).toEqual([{ requestId: "r2", workspaceId: "w", sessionId: "s", text: "build" }]);
  });
});
