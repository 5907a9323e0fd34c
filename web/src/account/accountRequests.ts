// Account operations on short-lived connections of their own, and the sign-up SMS code, which the
// back end requests.
import { invokeCommand } from "../bridge/invoke";
import { num, ONE_SHOT_TIMEOUT_MS, parseMessage, str, WIRE, type Message } from "./remoteAgentProtocol";
import { effectiveConfig, normalizeServerUrl, secretsMayTravel, type RemoteAgentConfig } from "./remoteAgentConfig";
import { INSECURE_SERVER_CODE, INSECURE_SERVER_MESSAGE } from "./remoteAgentClient";

export class RemoteAgentBrokerError extends Error {
  constructor(
    message: string,
    readonly code: string,
    readonly resendAfterSeconds = 0,
  ) {
    super(message);
  }
}

export interface CodeSent {
  expiresInSeconds: number;
  resendAfterSeconds: number;
  serverTime: number;
}

// Opens a connection, sends `message` on open, resolves with the answer of type `answerType`.
export function oneShotRequest(config: RemoteAgentConfig, message: Message, answerType: string, timeoutText: string): Promise<Message> {
  const url = normalizeServerUrl(effectiveConfig(config).serverUrl);
  return new Promise<Message>((resolve, reject) => {
    if (!secretsMayTravel(url)) {
      reject(new RemoteAgentBrokerError(INSECURE_SERVER_MESSAGE, INSECURE_SERVER_CODE));
      return;
    }
    let settled = false;
    let socket: WebSocket | null = null;
    const settle = (action: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      action();
      socket?.close();
    };
    const timer = setTimeout(() => settle(() => reject(new RemoteAgentBrokerError(timeoutText, "request_timeout"))), ONE_SHOT_TIMEOUT_MS);
    try {
      socket = new WebSocket(url);
    } catch {
      settle(() => reject(new RemoteAgentBrokerError("Remote Agent connection failed", "transport_error")));
      return;
    }
    socket.onopen = () => socket!.send(JSON.stringify(message));
    socket.onmessage = (event) => {
      const answer = parseMessage(event.data);
      if (!answer) return;
      const type = str(answer, "type");
      if (type === answerType) settle(() => resolve(answer));
      else if (type === "error") {
        settle(() => reject(new RemoteAgentBrokerError(str(answer, "message") || "Remote Agent broker error", str(answer, "code"), num(answer, "resendAfterSeconds"))));
      }
    };
    socket.onerror = () => settle(() => reject(new RemoteAgentBrokerError("Remote Agent connection failed", "transport_error")));
    socket.onclose = () => settle(() => reject(new RemoteAgentBrokerError("Remote Agent disconnected", "transport_disconnected")));
  });
}

export async function requestRemoteAgentRegisterEmailCode(config: RemoteAgentConfig): Promise<CodeSent> {
  const answer = await oneShotRequest(
    config,
    {
      type: WIRE.registerEmailCode,
      role: "pc",
      accountType: config.accountType,
      companyName: config.accountType === "personal" ? "" : config.companyName.trim(),
      email: config.email.trim(),
    },
    WIRE.registerEmailCodeOk,
    "Remote Agent verification request timed out",
  );
  return {
    expiresInSeconds: num(answer, "expiresInSeconds"),
    resendAfterSeconds: num(answer, "resendAfterSeconds"),
    serverTime: num(answer, "serverTime") || Date.now(),
  };
}

export async function requestRemoteAgentRegisterSmsCode(config: RemoteAgentConfig, phone: string): Promise<CodeSent> {
  const serverUrl = normalizeServerUrl(effectiveConfig(config).serverUrl);
  try {
    const result = await invokeCommand<Message>("request_registration_sms_code", { request: { serverUrl, phone: phone.trim() } });
    return { expiresInSeconds: num(result, "expiresInSeconds"), resendAfterSeconds: num(result, "resendAfterSeconds"), serverTime: num(result, "serverTime") };
  } catch (error) {
    const record = typeof error === "object" && error !== null ? (error as Message) : {};
    const code = str(record, "code") || "sms_connection_failed";
    throw new RemoteAgentBrokerError(str(record, "message") || code, code, num(record, "resendAfterSeconds"));
  }
}

function deviceFields(config: RemoteAgentConfig, deviceId: string) {
  return { deviceId, deviceName: config.deviceName.trim() || "Mirel AI PC" };
}

const RESET_TIMEOUT = "Remote Agent password reset request timed out";
const passwordType = (...parts: string[]) => ["auth", ...parts].join(".");

export async function changeRemoteAgentPassword(
  config: RemoteAgentConfig,
  deviceId: string,
  trustToken: string | null,
  currentPassword: string,
  newPassword: string,
): Promise<{ username: string; serverTime: number }> {
  const message: Message = {
    type: passwordType("password_change"),
    role: "pc",
    username: config.username.trim(),
    currentPassword,
    newPassword,
    ...deviceFields(config, deviceId),
  };
  if (trustToken) message.deviceTrustToken = trustToken;
  const answer = await oneShotRequest(config, message, passwordType("password_change", "ok"), RESET_TIMEOUT);
  return { username: str(answer, "username"), serverTime: num(answer, "serverTime") };
}

export async function requestRemoteAgentPasswordResetEmailCode(config: RemoteAgentConfig, login: string, email: string): Promise<CodeSent> {
  const trimmed = login.trim();
  const answer = await oneShotRequest(
    config,
    { type: passwordType("password_reset", "email_code"), role: "pc", username: trimmed, login: trimmed, email: email.trim() },
    passwordType("password_reset", "email_code", "ok"),
    RESET_TIMEOUT,
  );
  return { expiresInSeconds: num(answer, "expiresInSeconds"), resendAfterSeconds: num(answer, "resendAfterSeconds"), serverTime: num(answer, "serverTime") };
}

export async function verifyRemoteAgentPasswordResetEmailCode(config: RemoteAgentConfig, login: string, email: string, emailCode: string): Promise<void> {
  const trimmed = login.trim();
  await oneShotRequest(
    config,
    { type: passwordType("password_reset", "verify"), role: "pc", username: trimmed, login: trimmed, email: email.trim(), emailCode },
    passwordType("password_reset", "verify", "ok"),
    RESET_TIMEOUT,
  );
}

export async function resetRemoteAgentPassword(
  config: RemoteAgentConfig,
  deviceId: string,
  login: string,
  email: string,
  emailCode: string,
  newPassword: string,
): Promise<{ username: string; deviceTrustToken: string; serverTime: number }> {
  const trimmed = login.trim();
  const answer = await oneShotRequest(
    config,
    { type: passwordType("password_reset"), role: "pc", username: trimmed, login: trimmed, email: email.trim(), emailCode, newPassword, ...deviceFields(config, deviceId) },
    passwordType("password_reset", "ok"),
    RESET_TIMEOUT,
  );
  return { username: str(answer, "username"), deviceTrustToken: str(answer, "deviceTrustToken"), serverTime: num(answer, "serverTime") };
}
