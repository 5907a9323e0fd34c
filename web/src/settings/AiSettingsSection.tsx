import { useEffect, useState } from "react";
import { invokeCommand } from "../bridge/invoke";
import { nativeBridge } from "../bridge/runtime";
import { useI18n } from "../i18n/I18nProvider";
import { ConfirmDialog } from "../ui/dialogs";
import { FILE_ACCESS_MODES, type AiSettings, type FileAccessMode } from "./aiSettings";
import { saveAiSettings, useAiSettings } from "./aiSettingsStore";
import { ProviderSettings } from "./ProviderSettings";
import { SettingsHeading } from "./SettingsPanel";

type AiTab = "aiProviders" | "rules" | "agentPanel";
const TABS: readonly AiTab[] = ["aiProviders", "rules", "agentPanel"];
const RULES_FALLBACK_PATH = ".mirel_ai/rules/global_rules.md";

function RulesEditor({ onStatus }: { onStatus: (text: string) => void }) {
  const { t, localizeError } = useI18n();
  const [rules, setRules] = useState<{ path: string; contents: string } | null>(null);
  const [state, setState] = useState<"idle" | "saving" | "saved">("idle");
  const [error, setError] = useState("");
  useEffect(() => {
    if (!nativeBridge()) return setRules({ path: RULES_FALLBACK_PATH, contents: "" });
    invokeCommand<{ path: string; contents: string }>("ai_read_global_rules_file")
      .then(setRules)
      .catch((failure: unknown) => setError(localizeError(failure)));
  }, [localizeError]);
  if (!rules) return <div className="settings__hint">{error || t("settings.globalRules.loading")}</div>;
  const save = async () => {
    setState("saving");
    const contents = rules.contents && !rules.contents.endsWith("\n") ? `${rules.contents}\n` : rules.contents;
    try {
      const written = nativeBridge() ? await invokeCommand<{ path: string; contents: string }>("ai_write_global_rules_file", { contents }) : { ...rules, contents };
      setRules(written);
      setState("saved");
      onStatus(t("settings.globalRules.saved"));
    } catch (failure) {
      setState("idle");
      setError(localizeError(failure));
      onStatus(localizeError(failure));
    }
  };
  return (
    <div className="settings__control" data-testid="global-rules">
      <code className="settings__hint">{rules.path}</code>
      <textarea rows={12} aria-label={t("settings.globalRules.aria")} value={rules.contents} onChange={(event) => { setRules({ ...rules, contents: event.target.value }); setState("idle"); }} />
      <div className="settings__actions">
        <button type="button" className="primary" disabled={state === "saving"} onClick={() => void save()}>
          {t(state === "saving" ? "settings.globalRules.saving" : state === "saved" ? "settings.globalRules.saved" : "settings.globalRules.save")}
        </button>
        <button type="button" disabled>{t("settings.globalRules.openSource")}</button>
        {error ? <span className="settings__status">{error}</span> : null}
      </div>
    </div>
  );
}

function AgentPanelOptions({ live, onStatus }: { live: AiSettings; onStatus: (text: string) => void }) {
  const { t, localizeError } = useI18n();
  const store = (next: AiSettings) => saveAiSettings(next).then(() => onStatus(t("settings.modelsConfig.saved")), (error: unknown) => onStatus(localizeError(error)));
  const [confirming, setConfirming] = useState(false);
  const chooseAccess = (mode: FileAccessMode) => {
    if (mode === "externalFullAccess") return setConfirming(true);
    void store({ ...live, fileAccessMode: mode });
  };
  return (
    <div className="settings__control" data-testid="agent-panel-options">
      <p className="settings__hint">{t("settings.agentPanel.description")}</p>
      {(["autoCollapseThinking", "autoScroll"] as const).map((option) => (
        <label key={option} title={t(`settings.agentPanel.${option}Description`)}>
          <input type="checkbox" checked={live.agentPanel[option]} onChange={(event) => void store({ ...live, agentPanel: { ...live.agentPanel, [option]: event.target.checked } })} />
          {t(`settings.agentPanel.${option}`)}
        </label>
      ))}
      <h4>{t("settings.fileAccess")}</h4>
      <div className="settings__segmented" role="radiogroup" data-setting="file-access">
        {FILE_ACCESS_MODES.map((mode) => (
          <button key={mode} type="button" role="radio" aria-checked={live.fileAccessMode === mode} title={t(`settings.fileAccess.${mode}.tooltip`)} onClick={() => chooseAccess(mode)}>
            {t(`settings.fileAccess.${mode}`)}
          </button>
        ))}
      </div>
      {confirming ? (
        <ConfirmDialog
          title={t("settings.fileAccess.externalFullAccess")}
          message={t("settings.fileAccess.confirmFullAccess")}
          confirmLabel={t("settings.fileAccess.externalFullAccess")}
          onCancel={() => setConfirming(false)}
          onConfirm={() => {
            setConfirming(false);
            void store({ ...live, fileAccessMode: "externalFullAccess" });
          }}
        />
      ) : null}
    </div>
  );
}

export function AiSettingsSection({ onStatus }: { onStatus: (text: string) => void }) {
  const { t, localizeError } = useI18n();
  const { settings, error, loading } = useAiSettings();
  const [tab, setTab] = useState<AiTab>("aiProviders");
  return (
    <section className="settings__section" data-testid="settings-ai">
      <SettingsHeading eyebrow={t("settings.design.agentTitle")} title={t("settings.design.providersTitle")} description={t("settings.design.providersDescription")} />
      <div className="settings__segmented" role="tablist" aria-label={t("settings.ai.sections")}>
        {TABS.map((id) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} data-tab={id} onClick={() => setTab(id)}>
            {t(`settings.section.${id}`)}
          </button>
        ))}
      </div>
      {error ? <div className="settings__status" role="alert">{localizeError(error)}</div> : null}
      {loading ? <div className="settings__hint">{t("settings.modelsConfig.loading")}</div> : null}
      {!loading && tab === "aiProviders" ? <ProviderSettings live={settings} onStatus={onStatus} /> : null}
      {tab === "rules" ? <RulesEditor onStatus={onStatus} /> : null}
      {!loading && tab === "agentPanel" ? <AgentPanelOptions live={settings} onStatus={onStatus} /> : null}
    </section>
  );
}
