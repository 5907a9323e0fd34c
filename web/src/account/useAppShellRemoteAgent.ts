// The account state of the shell: configuration, connection status, session access (whether the
// workspace is unlocked) and the account actions. Until the agent panel exists, the shell also
// owns the connection client.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invokeCommand } from "../bridge/invoke";
import { nativeBridge } from "../bridge/runtime";
import { i18nMessage, type I18nMessage } from "../i18n/messages";
import { startupRemoteAgentConfig } from "./accountStartup";
import { cachedTrustToken, deleteTrustToken, loadTrustToken, PASSWORD_CREDENTIAL_KEY, storeTrustToken, writeCredential } from "./credentials";
import { RemoteAgentClient, type AuthMode, type RegistrationCodes } from "./remoteAgentClient";
import {
  accountServiceConfigured,
  clearOfflineAccess,
  identityKey,
  isConfigComplete,
  normalizeServerUrl,
  effectiveConfig,
  readDeviceId,
  readOfflineAccess,
  writeOfflineAccess,
  writeRemoteAgentConfig,
  type RemoteAgentConfig,
} from "./remoteAgentConfig";
import type { AuthenticatedAccount, LoginEmailChallenge, ManagedAiState, RemoteAgentStatus, RemoteCommand } from "./remoteAgentProtocol";

export const RECONNECT_GRACE_MS = 5000;
const APP_VERSION = "0.1.0";

export interface SessionAccess {
  authenticated: boolean;
  reconnectGraceExpired: boolean;
}

// Fields whose change requires signing in again.
const RESIGN_FIELDS: ReadonlyArray<keyof RemoteAgentConfig> = ["useCustomServer", "serverUrl", "username", "password", "accountType"];

const quiet = (work: Promise<unknown>) => void work.catch(() => undefined);

function initialStatus(config: RemoteAgentConfig): RemoteAgentStatus {
  return config.enabled
    ? { state: "connecting", message: "Connecting to Remote Agent broker", cause: "transport", recoverable: true }
    : { state: "disabled", message: "Remote Agent disabled", cause: "configuration", recoverable: false };
}

interface RouteContext {
  connectionId: string;
  storedServerUrl: string;
  effectiveServerUrl: string;
  useCustomServer: boolean;
}

function routeContext(config: RemoteAgentConfig): RouteContext {
  return {
    connectionId: ["managed-route", Date.now(), Math.floor(Math.random() * 0xffffffff).toString(16)].join("-"),
    storedServerUrl: config.serverUrl,
    effectiveServerUrl: normalizeServerUrl(effectiveConfig(config).serverUrl),
    useCustomServer: config.useCustomServer,
  };
}

function recordRoute(phase: "connecting" | "connected" | "cleared" | "sync_failed", context: RouteContext) {
  if (!nativeBridge()) return;
  invokeCommand("ai_record_managed_ai_route_diagnostic", { phase, context }).catch(() =>
    console.warn("[WARN] - Managed AI route diagnostic could not be recorded."),
  );
}

function forwardManagedAi(state: ManagedAiState | null, route: RouteContext) {
  if (!nativeBridge()) return;
  const active = state?.status === "active" && (state.expiresAt ?? 0) > Date.now();
  if (!active) {
    quiet(invokeCommand("ai_clear_managed_credential"));
    recordRoute("cleared", route);
    return;
  }
  const credential = { accessToken: state.accessToken, expiresAt: state.expiresAt, gatewayBaseUrl: state.gatewayBaseUrl, credentialVersion: state.credentialVersion };
  invokeCommand("ai_set_managed_credential", { credential, routeContext: route }).catch(() => {
    quiet(invokeCommand("ai_clear_managed_credential"));
    recordRoute("sync_failed", route);
  });
}

// Remote commands go to whoever runs turns here (the agent panel installs itself).
export type RemoteCommandHandler = (command: RemoteCommand, report: (status: "completed" | "failed" | "cancelled", message: string) => void) => Promise<{ ok: boolean; message: string }>;
let remoteCommandHandler: RemoteCommandHandler | null = null;
export function setRemoteCommandHandler(handler: RemoteCommandHandler | null): void {
  remoteCommandHandler = handler;
}

export function useAppShellRemoteAgent(setStatusMessage: (message: I18nMessage) => void) {
  const localMode = !accountServiceConfigured();
  const [config, setConfigState] = useState<RemoteAgentConfig>(startupRemoteAgentConfig);
  const [clientConfig, setClientConfig] = useState<RemoteAgentConfig>(config);
  const deviceId = useMemo(readDeviceId, []);
  const [status, setStatus] = useState<RemoteAgentStatus>(() => initialStatus(config));
  const [access, setAccess] = useState<SessionAccess>(() => {
    const offline = readOfflineAccess();
    const identity = identityKey(config, deviceId);
    const known = config.enabled && isConfigComplete(config) && identity !== "" && offline?.identity === identity;
    return { authenticated: known, reconnectGraceExpired: false };
  });
  const [account, setAccount] = useState<AuthenticatedAccount | null>(null);
  const [mode, setMode] = useState<AuthMode>("login");
  const [registration, setRegistration] = useState<RegistrationCodes | null>(null);
  const [loginEmailCode, setLoginEmailCode] = useState("");
  const [challenge, setChallenge] = useState<LoginEmailChallenge | null>(null);
  const [trustRevision, setTrustRevision] = useState(0);
  const [passwordChangeOpen, setPasswordChangeOpen] = useState(false);
  const configRef = useRef(config);
  configRef.current = config;
  const accessRef = useRef(access);
  accessRef.current = access;
  const graceTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The mode and codes go with the next client; every action that sets them also replaces the
  // configuration object, which is what starts a new client.
  const clientInputs = useRef({ mode, registration, loginEmailCode });
  clientInputs.current = { mode, registration, loginEmailCode };
  const restartClientRef = useRef<(patch: Partial<RemoteAgentConfig>) => void>(() => undefined);
  const clientRef = useRef<RemoteAgentClient | null>(null);

  const resetAccess = useCallback(() => {
    setAccount(null);
    setAccess({ authenticated: false, reconnectGraceExpired: false });
    clearOfflineAccess();
  }, []);

  // Stores a patch; a change that requires signing in again drops the session first.
  const updateRemoteAgentConfig = useCallback(
    (patch: Partial<RemoteAgentConfig>) => {
      const current = configRef.current;
      const next = { ...current, ...patch };
      if (next.accountType === "personal") next.companyName = "";
      const resign = patch.enabled === false || RESIGN_FIELDS.some((field) => field in patch && patch[field] !== current[field]);
      if (resign) {
        resetAccess();
        if (nativeBridge()) quiet(invokeCommand("ai_clear_managed_credential"));
      }
      configRef.current = next;
      setConfigState(next);
      writeRemoteAgentConfig(next);
      return next;
    },
    [resetAccess],
  );

  // A fresh client for the configuration as it stands now. The password reaches protected storage
  // when it is used, not on every key stroke.
  const storedPassword = useRef(config.password);
  const restartClient = useCallback((patch: Partial<RemoteAgentConfig>) => {
    const next = updateRemoteAgentConfig(patch);
    if (next.password !== storedPassword.current) {
      storedPassword.current = next.password;
      writeCredential("password", PASSWORD_CREDENTIAL_KEY, next.password).catch((error: unknown) =>
        console.warn("[WARN] - The account password could not be stored.", String(error instanceof Error ? error.message : error)),
      );
    }
    setClientConfig({ ...next });
  }, [updateRemoteAgentConfig]);
  restartClientRef.current = restartClient;

  const onStatus = useCallback(
    (next: RemoteAgentStatus) => {
      setStatus(next);
      const current = configRef.current;
      if (next.state === "connected") {
        if (graceTimer.current) clearTimeout(graceTimer.current);
        graceTimer.current = null;
        setAccess({ authenticated: true, reconnectGraceExpired: false });
        writeOfflineAccess(identityKey(current, deviceId));
        setStatusMessage(i18nMessage("ai.remote.connected"));
        return;
      }
      if (next.state === "maintenance") {
        if (graceTimer.current) clearTimeout(graceTimer.current);
        graceTimer.current = null;
        return;
      }
      if (next.state === "disabled" || (next.cause === "authentication" && !next.recoverable)) {
        resetAccess();
        return;
      }
      if (accessRef.current.authenticated && next.recoverable && graceTimer.current === null) {
        setStatusMessage(i18nMessage("status.remoteReconnecting"));
        graceTimer.current = setTimeout(() => {
          setAccess((value) => ({ ...value, reconnectGraceExpired: true }));
          setStatusMessage(i18nMessage("status.remoteReconnectBlocked"));
        }, RECONNECT_GRACE_MS);
      }
    },
    [deviceId, resetAccess, setStatusMessage],
  );

  const handleRemoteRegistered = useCallback(() => {
    restartClientRef.current({ enabled: false });
    setMode("login");
    setRegistration(null);
    setStatus({ state: "disabled", message: "Remote Agent disabled", code: "registered", cause: "configuration", recoverable: false });
    setStatusMessage(i18nMessage("status.remoteRegistered"));
  }, [setStatusMessage]);

  // The client lives as long as its inputs; any change replaces it.
  useEffect(() => {
    if (localMode || !clientConfig.enabled || !isConfigComplete(clientConfig)) return;
    const identity = identityKey(clientConfig, deviceId);
    let client: RemoteAgentClient | null = null;
    let cancelled = false;
    const route = routeContext(clientConfig);
    recordRoute("connecting", route);
    void loadTrustToken(identity).then(() => {
      if (cancelled) return;
      const inputs = clientInputs.current;
      client = new RemoteAgentClient({
        config: clientConfig,
        authMode: inputs.mode,
        registration: inputs.registration ?? undefined,
        loginEmailCode: inputs.loginEmailCode || undefined,
        deviceId,
        appVersion: APP_VERSION,
        callbacks: {
          getTrustToken: () => cachedTrustToken(identity),
          onAuthenticatedAccountChange: setAccount,
          onDeviceTrustTokenChange: (token) => {
            quiet(token ? storeTrustToken(identity, token) : deleteTrustToken(identity));
            setTrustRevision((value) => value + 1);
          },
          onRegistered: handleRemoteRegistered,
          onLoginEmailCodeRequired: (next) => {
            setMode("login");
            setLoginEmailCode("");
            setChallenge(next);
            setStatusMessage(i18nMessage("status.remoteLoginEmailCodeRequired"));
          },
          onLoginEmailCodeAccepted: () => {
            setLoginEmailCode("");
            setChallenge(null);
          },
          onManagedAiState: (state) => forwardManagedAi(state, route),
          onRouteConnected: (url) => recordRoute("connected", { ...route, effectiveServerUrl: url }),
          onCommand: async (command) => {
            if (!remoteCommandHandler) return { ok: false, message: "Remote commands are not available on this desktop" };
            return remoteCommandHandler(command, (outcome, message) => client?.sendCommandStatus(command.requestId, outcome, message));
          },
          onStatus,
        },
      });
      clientRef.current = client;
      client.connect();
    });
    return () => {
      cancelled = true;
      client?.disconnect();
      if (clientRef.current === client) clientRef.current = null;
    };
  }, [localMode, clientConfig, deviceId, handleRemoteRegistered, onStatus, setStatusMessage]);

  useEffect(() => () => {
    if (graceTimer.current) clearTimeout(graceTimer.current);
  }, []);

  // The usage account follows the signed-in user.
  const usageUser = account?.username ?? null;
  const usageServer = normalizeServerUrl(effectiveConfig(config).serverUrl);
  useEffect(() => {
    if (localMode || !nativeBridge()) return;
    window.dispatchEvent(new Event("mirel-ai-usage-account-changed"));
    void invokeCommand("usage_statistics_set_account", { serverUrl: usageServer, username: usageUser })
      .then(() => {
        if (usageUser) quiet(invokeCommand("model_pricing_sync", { force: false }));
      })
      .catch(() => undefined)
      .finally(() => window.dispatchEvent(new Event("mirel-ai-usage-account-changed")));
  }, [localMode, usageServer, usageUser]);

  const needsConfig = useCallback(() => {
    if (isConfigComplete(configRef.current)) return false;
    setStatusMessage(i18nMessage("status.remoteLoginNeedsConfig"));
    return true;
  }, [setStatusMessage]);

  const handleRemoteLogin = useCallback(() => {
    if (needsConfig()) return;
    setMode("login");
    setRegistration(null);
    setLoginEmailCode("");
    setChallenge(null);
    setAccess({ authenticated: false, reconnectGraceExpired: false });
    setStatus({ state: "connecting", message: "Connecting to Remote Agent broker", cause: "transport", recoverable: true });
    restartClient({ enabled: true });
    setStatusMessage(i18nMessage("status.remoteLoginStarted"));
  }, [needsConfig, restartClient, setStatusMessage]);

  const handleRemoteRegister = useCallback(
    (emailCode: string, smsCode: string) => {
      if (needsConfig()) return;
      setMode("register");
      setRegistration({ emailCode, smsCode });
      setAccess({ authenticated: false, reconnectGraceExpired: false });
      setStatus({ state: "connecting", message: "Connecting to Remote Agent broker", cause: "transport", recoverable: true });
      restartClient({ enabled: true });
      setStatusMessage(i18nMessage("status.remoteRegisterStarted"));
    },
    [needsConfig, restartClient, setStatusMessage],
  );

  const handleRemoteLoginEmailCode = useCallback(
    (code: string) => {
      if (needsConfig()) return;
      setMode("login");
      setLoginEmailCode(code);
      setStatus({ state: "connecting", message: "Connecting to Remote Agent broker", cause: "transport", recoverable: true });
      restartClient({ enabled: true });
      setStatusMessage(i18nMessage("status.remoteLoginStarted"));
    },
    [needsConfig, restartClient, setStatusMessage],
  );

  const handleRemoteLogout = useCallback(() => {
    restartClient({ enabled: false });
    setMode("login");
    setRegistration(null);
    setLoginEmailCode("");
    setChallenge(null);
    setStatus({ state: "disabled", message: "Remote Agent disabled", cause: "configuration", recoverable: false });
    setStatusMessage(i18nMessage("status.remoteLoggedOut"));
  }, [restartClient, setStatusMessage]);

  const handleRemoteRetry = useCallback(() => {
    if (needsConfig()) return;
    setStatus({ state: "connecting", message: "Connecting to Remote Agent broker", cause: "transport", recoverable: true });
    setClientConfig({ ...configRef.current });
    setStatusMessage(i18nMessage("status.remoteReconnecting"));
  }, [needsConfig, setStatusMessage]);

  // The new password is stored and used by the next connection; this device stays signed in.
  const handleRemotePasswordChanged = useCallback(
    (password: string) => {
      const wasAuthenticated = accessRef.current;
      restartClient({ password });
      setAccess(wasAuthenticated);
      setStatusMessage(i18nMessage("status.remotePasswordChanged"));
    },
    [restartClient, setStatusMessage],
  );

  // After a password reset: signed out, the reset account's details filled in.
  const handleRemoteSwitchAccount = useCallback(
    (details: { username: string; email: string; password: string }) => {
      restartClient({ enabled: false, username: details.username, email: details.email, password: details.password });
      setMode("login");
      setRegistration(null);
      setLoginEmailCode("");
      setChallenge(null);
      setStatus({ state: "disabled", message: "Remote Agent disabled", cause: "configuration", recoverable: false });
    },
    [restartClient],
  );

  const unlocked = localMode || (config.enabled && access.authenticated);
  return {
    localMode,
    config,
    deviceId,
    status,
    access,
    account,
    challenge,
    unlocked,
    trustRevision,
    updateRemoteAgentConfig,
    handleRemoteLogin,
    handleRemoteRegister,
    handleRemoteLoginEmailCode,
    handleRemoteLogout,
    handleRemoteRetry,
    handleRemotePasswordChanged,
    handleRemoteSwitchAccount,
    passwordChangeOpen,
    setPasswordChangeOpen,
  };
}

export type RemoteAgentShellState = ReturnType<typeof useAppShellRemoteAgent>;
