import { SettingsHeading } from "./SettingsPanel";
import { useI18n } from "../i18n/I18nProvider";

export function AiSettingsSection(_props: { onStatus: (text: string) => void }) {
  const { t } = useI18n();
  return (
    <section className="settings__section" data-testid="settings-ai">
      <SettingsHeading eyebrow={t("settings.design.agentTitle")} title={t("settings.design.providersTitle")} description={t("settings.design.providersDescription")} />
    </section>
  );
}
