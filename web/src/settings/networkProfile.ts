// Where the maker's services live, as the back end names them. Outside the desktop program, and
// until the back end has answered, the defaults under ".invalid" hold: they never resolve.
import { invokeCommand } from "../bridge/invoke";
import { nativeBridge } from "../bridge/runtime";

export interface NetworkProfile {
  activeProfile: string;
  websiteBaseUrl: string;
  userGuideUrl: string;
  downloadBaseUrl: string;
  feedbackEndpoint: string;
  remoteAgentServerUrl: string;
  webSearchBrokerUrl: string;
  managedAiGatewayBaseUrl: string;
  mirelKnowledgeBaseUrl: string;
  // The USD/CNY reference-rate service; empty until configured.
  exchangeRateServiceUrl: string;
}

export const DEFAULT_NETWORK_PROFILE: NetworkProfile = {
  activeProfile: "production",
  websiteBaseUrl: "https://www.mirel.invalid",
  userGuideUrl: "https://www.mirel.invalid/guide",
  downloadBaseUrl: "https://www.mirel.invalid/downloads",
  feedbackEndpoint: "https://www.mirel.invalid/api/feedback",
  // No account service unless the installation names one: local mode, no sign-in gate.
  remoteAgentServerUrl: "",
  webSearchBrokerUrl: "https://www.mirel.invalid/search",
  managedAiGatewayBaseUrl: "https://www.mirel.invalid/v1",
  mirelKnowledgeBaseUrl: "",
  exchangeRateServiceUrl: "",
};

let current: NetworkProfile = DEFAULT_NETWORK_PROFILE;
let pending: Promise<NetworkProfile> | null = null;

export const networkProfile = (): NetworkProfile => current;

// Only string fields of the known names are taken over.
export function mergeNetworkProfile(answer: unknown): NetworkProfile {
  const merged: NetworkProfile = { ...DEFAULT_NETWORK_PROFILE };
  if (typeof answer !== "object" || answer === null) return merged;
  const record = answer as Record<string, unknown>;
  for (const key of Object.keys(merged) as (keyof NetworkProfile)[]) {
    if (typeof record[key] === "string") merged[key] = record[key] as string;
  }
  return merged;
}

// Takes over a back-end answer (tests give one of their own).
export function adoptNetworkProfile(answer: unknown): NetworkProfile {
  current = mergeNetworkProfile(answer);
  return current;
}

export function loadNetworkProfile(): Promise<NetworkProfile> {
  if (!nativeBridge()) return Promise.resolve(current);
  pending ??= invokeCommand<unknown>("product_network_profile")
    .then(adoptNetworkProfile)
    .catch(() => current);
  return pending;
}
