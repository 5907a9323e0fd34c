// The account's secrets in the back end's protected storage (the desktop's Secret Service, else a
// private file of the profile). Outside the desktop program nothing is kept.
import { invokeCommand } from "../bridge/invoke";
import { nativeBridge } from "../bridge/runtime";

export type CredentialKind = "password" | "deviceTrustToken";

// The password belongs to the one account configuration of this profile.
export const PASSWORD_CREDENTIAL_KEY = "mirel_ai.remoteAgent";

export async function readCredential(kind: CredentialKind, key: string): Promise<string | null> {
  if (!nativeBridge() || !key) return null;
  const secret = await invokeCommand<string | null>("account_credential_read", { kind, key });
  return typeof secret === "string" && secret !== "" ? secret : null;
}

export async function writeCredential(kind: CredentialKind, key: string, secret: string): Promise<void> {
  if (!nativeBridge() || !key) return;
  if (!secret) {
    await deleteCredential(kind, key);
    return;
  }
  await invokeCommand<null>("account_credential_write", { kind, key, secret });
}

export async function deleteCredential(kind: CredentialKind, key: string): Promise<boolean> {
  if (!nativeBridge() || !key) return false;
  return (await invokeCommand<boolean>("account_credential_delete", { kind, key })) === true;
}

// Trust tokens by identity key, mirrored in memory after the first read so that a sign-in can
// send one at once.
const trustTokens = new Map<string, string | null>();

export async function loadTrustToken(identity: string): Promise<string | null> {
  if (!identity) return null;
  if (trustTokens.has(identity)) return trustTokens.get(identity) ?? null;
  const token = await readCredential("deviceTrustToken", identity).catch(() => null);
  trustTokens.set(identity, token);
  return token;
}

export const cachedTrustToken = (identity: string): string | null => trustTokens.get(identity) ?? null;

export function storeTrustToken(identity: string, token: string): Promise<void> {
  if (!identity) return Promise.resolve();
  trustTokens.set(identity, token);
  return writeCredential("deviceTrustToken", identity, token).catch((error: unknown) => {
    console.warn("[WARN] - The device trust token could not be stored.", String(error instanceof Error ? error.message : error));
  });
}

export function deleteTrustToken(identity: string): Promise<void> {
  if (!identity) return Promise.resolve();
  trustTokens.set(identity, null);
  return deleteCredential("deviceTrustToken", identity).then(
    () => undefined,
    () => undefined,
  );
}
