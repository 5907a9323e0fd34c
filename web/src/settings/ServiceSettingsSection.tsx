import { SettingsHeading } from "./SettingsPanel";
import { useI18n } from "../i18n/I18nProvider";

export function ServiceSettingsSection() {
  const { t } = useI18n();
  return (
    <section className="settings__section" data-testid="settings-network">
      <SettingsHeading eyebrow={t("settings.section.network")} title={t("settings.design.networkTitle")} description={t("settings.design.networkDescription")} />
    </section>
  );
}
