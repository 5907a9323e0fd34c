// The texts a connection status shows: the general label (gate and settings) and the gate's
// status line.
import { i18nMessage, plainMessage, type I18nMessage } from "../i18n/messages";
import { EMAIL_CODE_ERROR_KEYS, SMS_ERROR_KEYS } from "./registrationChecks";
import { isConfigComplete, normalizeServerUrl, effectiveConfig, type RemoteAgentConfig } from "./remoteAgentConfig";
import type { RemoteAgentStatus } from "./remoteAgentProtocol";

const CODE_KEYS: Readonly<Record<string, string>> = {
  account_exists: "settings.remote.accountExists",
  auth_failed: "settings.remote.loginFailed",
  connection_timeout: "ai.remote.heartbeatTimedOut",
  heartbeat_timeout: "ai.remote.heartbeatTimedOut",
  transport_error: "ai.remote.connectionFailed",
  transport_disconnected: "ai.remote.disconnected",
  invalid_company_name: "auth.invalidCompanyName",
  invalid_username: "auth.invalidUsername",
  invalid_china_phone_length: "auth.invalidChinaPhoneLength",
  phone_already_exists: "auth.phoneAlreadyExists",
  registration_email_domain_restricted: "auth.companyEmailRequired",
  registration_disabled: "settings.remote.registrationDisabled",
  registration_rate_limited: "settings.remote.registrationRateLimited",
};

export function remoteStatusLabel(config: RemoteAgentConfig, status: RemoteAgentStatus): I18nMessage {
  const server = normalizeServerUrl(effectiveConfig(config).serverUrl);
  if (!config.enabled) return i18nMessage("ai.remote.disabled");
  if (config.username.trim() && server && !config.password) return i18nMessage("ai.remote.needsPassword");
  if (!isConfigComplete(config)) return i18nMessage("ai.remote.needsConfig");
  if (status.state === "connecting") return i18nMessage("ai.remote.connecting");
  if (status.state === "maintenance") return i18nMessage("ai.remote.maintenance");
  const code = status.code ?? "";
  if (code.startsWith("sms_") && SMS_ERROR_KEYS[code]) return i18nMessage(SMS_ERROR_KEYS[code]!);
  if (status.message === "Remote Agent connected") return i18nMessage("ai.remote.connected");
  if (status.message === "Remote Agent registered") return i18nMessage("settings.remote.registered");
  if (CODE_KEYS[code]) return i18nMessage(CODE_KEYS[code]!);
  if (EMAIL_CODE_ERROR_KEYS[code]) return i18nMessage(EMAIL_CODE_ERROR_KEYS[code]!);
  return status.message ? plainMessage(status.message) : i18nMessage("ai.remote.connecting");
}

// The gate's line for an error status; null lets the general label speak.
export function gateErrorLine(status: RemoteAgentStatus): I18nMessage | null {
  if (status.state !== "error") return null;
  if (status.code === "auth_failed") return i18nMessage("auth.invalidCredentials");
  if (status.code === "connection_timeout") return i18nMessage("ai.remote.connectionTimedOut");
  if (status.code === "heartbeat_timeout") return i18nMessage("ai.remote.heartbeatTimedOut");
  if (status.code === "transport_error" || status.message === "Remote Agent connection failed") return i18nMessage("auth.accountServiceUnavailable");
  if (status.code === "transport_disconnected" || status.message === "Remote Agent disconnected") return i18nMessage("auth.accountServiceDisconnected");
  return null;
}
