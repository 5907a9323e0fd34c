import { useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { invokeCommand } from "../bridge/invoke";
import { nativeBridge } from "../bridge/runtime";
import { useRemoteAgent } from "../account/RemoteAgentContext";
import { remoteStatusLabel } from "../account/remoteStatusLabel";
import { useI18n } from "../i18n/I18nProvider";
import { WEB_SEARCH_FALLBACKS, type AiSettings } from "./aiSettings";
import { saveAiSettings, useAiSettings } from "./aiSettingsStore";
import { SettingsHeading } from "./SettingsPanel";
import { UsageStatisticsPanel } from "./UsageStatisticsPanel";

type ServiceTab = "account" | "remote";
const TABS: readonly ServiceTab[] = ["account", "remote"];

function WebSearchBroker({ live }: { live: AiSettings }) {
  const { t, localizeError } = useI18n();
  const [message, setMessage] = useState("");
  const [testing, setTesting] = useState(false);
  const latest = useRef(0);
  const broker = live.webSearchBroker;
  const store = (patch: Partial<AiSettings["webSearchBroker"]>) =>
    void saveAiSettings({ ...live, webSearchBroker: { ...broker, ...patch } }).catch((error: unknown) => setMessage(localizeError(error)));
  const test = () => {
    const request = ++latest.current;
    setTesting(true);
    setMessage(t("settings.webSearchBroker.testing"));
    const answer = nativeBridge() ? invokeCommand<{ ok: boolean; message: string }>("ai_test_web_search_broker", { config: live }) : Promise.reject(new Error("Desktop runtime unavailable"));
    void answer
      .then((result) => request === latest.current && setMessage(t(result.ok ? "settings.webSearchBroker.ok" : "settings.webSearchBroker.failed", { message: result.message })))
      .catch((error: unknown) => request === latest.current && setMessage(t("settings.webSearchBroker.failed", { message: localizeError(error) })))
      .finally(() => request === latest.current && setTesting(false));
  };
  return (
    <div className="settings__control" data-testid="web-search-broker">
      <label>
        <input type="checkbox" checked={broker.enabled} onChange={(event) => store({ enabled: event.target.checked })} />
        {t("settings.webSearchBroker.enabled")}
      </label>
      <label className="settings__actions">
        {t("settings.webSearchBroker.fallbackMode")}
        <select value={broker.fallbackMode} onChange={(event) => store({ fallbackMode: event.target.value as AiSettings["webSearchBroker"]["fallbackMode"] })}>
          {WEB_SEARCH_FALLBACKS.map((mode) => <option key={mode} value={mode}>{t(`settings.webSearchBroker.fallback.${mode}`)}</option>)}
        </select>
      </label>
      <div className="settings__actions">
        <button type="button" disabled={testing} onClick={test}>{t("settings.webSearchBroker.test")}</button>
        {message ? <span className="settings__status">{message}</span> : null}
      </div>
    </div>
  );
}

// The account and its connection; without an account service (local mode) only the usage of the
// back end's current usage account.
export function ServiceSettingsSection() {
  const { t, formatMessage } = useI18n();
  const remote = useRemoteAgent();
  const remoteText = !remote || remote.localMode ? t("settings.service.noAccountService") : formatMessage(remoteStatusLabel(remote.config, remote.status));
  const { settings } = useAiSettings();
  const [tab, setTab] = useState<ServiceTab>("account");
  const onKeyDown = (event: ReactKeyboardEvent) => {
    const index = TABS.indexOf(tab);
    const next = { ArrowRight: (index + 1) % TABS.length, ArrowLeft: (index + TABS.length - 1) % TABS.length, Home: 0, End: TABS.length - 1 }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    setTab(TABS[next]!);
  };
  return (
    <section className="settings__section" data-testid="settings-network">
      <SettingsHeading eyebrow={t("settings.section.network")} title={t("settings.design.networkTitle")} description={t("settings.design.networkDescription")} />
      <div className="settings__segmented" role="tablist" aria-label={t("settings.service.sections")} onKeyDown={onKeyDown}>
        {TABS.map((id) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} tabIndex={tab === id ? 0 : -1} data-tab={id} onClick={() => setTab(id)}>
            {t(`settings.service.${id}`)}
          </button>
        ))}
      </div>
      {tab === "account" ? (
        <>
          <p className="settings__hint">{t("settings.service.accountDescription")}</p>
          <div className="settings__hint" data-testid="account-status">
            {remote && !remote.localMode && remote.account ? `${t("topbar.userName")}: ${remote.account.username} · ` : ""}
            {remoteText}
          </div>
          <UsageStatisticsPanel />
        </>
      ) : (
        <>
          <p className="settings__hint">{t("settings.service.remoteDescription")}</p>
          <div className="settings__hint" data-testid="remote-status">{remoteText}</div>
          <WebSearchBroker live={settings} />
        </>
      )}
    </section>
  );
}
