// Step 5 of the page's start-up for the account: the system's device name (given up after
// 1.5 s), secrets moved out of earlier clear storage, and the password and trust token read from
// protected storage, so that a known device opens the workspace on the first render.
import { systemDeviceName } from "../bridge/invoke";
import { loadNetworkProfile } from "../settings/networkProfile";
import { withTimeLimit } from "../workspace/timeLimit";
import { loadTrustToken, PASSWORD_CREDENTIAL_KEY, readCredential, storeTrustToken, writeCredential } from "./credentials";
import {
  accountServiceConfigured,
  adoptSystemDeviceName,
  identityKey,
  readDeviceId,
  readRemoteAgentConfig,
  takeLegacyClearPassword,
  takeLegacyTrustTokens,
  writeRemoteAgentConfig,
  type RemoteAgentConfig,
} from "./remoteAgentConfig";

export const DEVICE_NAME_LIMIT_MS = 1500;

let prepared: RemoteAgentConfig | null = null;

// The configuration as start-up left it (password included), or a fresh read.
export const startupRemoteAgentConfig = (): RemoteAgentConfig => prepared ?? readRemoteAgentConfig();

async function syncDeviceName(): Promise<void> {
  try {
    const name = await withTimeLimit(systemDeviceName(), DEVICE_NAME_LIMIT_MS);
    if (typeof name !== "string") return;
    const adopted = adoptSystemDeviceName(readRemoteAgentConfig(), name);
    if (adopted) writeRemoteAgentConfig(adopted);
  } catch {
    // a failure or time-out leaves everything unchanged
  }
}

export async function prepareAccountStartup(): Promise<void> {
  await Promise.all([syncDeviceName(), loadNetworkProfile()]);
  // Local mode: no account, no secrets to read.
  if (!accountServiceConfigured()) return;
  const deviceId = readDeviceId();
  const legacyPassword = takeLegacyClearPassword();
  const config = readRemoteAgentConfig();
  try {
    if (legacyPassword) await writeCredential("password", PASSWORD_CREDENTIAL_KEY, legacyPassword);
    for (const [identity, token] of takeLegacyTrustTokens()) await storeTrustToken(identity, token);
    config.password = legacyPassword ?? (await readCredential("password", PASSWORD_CREDENTIAL_KEY)) ?? "";
  } catch (error) {
    console.warn("[WARN] - The account password could not be read from protected storage.", String(error instanceof Error ? error.message : error));
  }
  await loadTrustToken(identityKey(config, deviceId));
  prepared = config;
}
