import { useCallback, useEffect, useRef, useState } from "react";
import { invokeCommand } from "../bridge/invoke";
import { nativeBridge } from "../bridge/runtime";
import { useI18n } from "../i18n/I18nProvider";
import { isLocale, type Locale } from "../i18n/translate";
import { applyTheme, THEME_KEY, writeStorage, type MotionPreference, type Theme } from "../storage/localStore";
import { useFontPreferences } from "./FontPreferencesProvider";
import { choicesFor, DEFAULT_FONT_ID, FONT_CHOICES, FONT_SCOPES, fontAsset, fontLicenseUrl, type FontScope } from "./fonts";
import {
  applySyntaxTheme,
  CODE_COMPLETION_KEY,
  DEFAULT_SYNTAX_COLORS,
  EXTERNAL_FILE_POLICIES,
  KEYMAP_KEY,
  KEYMAP_PRESETS,
  LINE_WRAPPING_KEY,
  readFlag,
  readKeymapPreset,
  readSyntaxColors,
  readSyntaxTheme,
  readThemeSetting,
  SYNTAX_COLOR_NAMES,
  SYNTAX_THEME_KEY,
  SYNTAX_THEMES,
  THEMES,
  writeFlag,
  writeSyntaxColors,
  type KeymapPreset,
  type SyntaxColors,
  type SyntaxTheme,
} from "./ideSettings";
import { shortcutConflicts, shortcutsOf, type ShortcutCategory } from "./keymap";
import { useMotion } from "./MotionProvider";
import { networkProfile } from "./networkProfile";
import { SettingsHeading, SettingsRow } from "./SettingsPanel";
import { useExternalFilePolicy } from "./useExternalFilePolicy";

function Choice<T extends string>({ values, value, label, onChange, name }: { values: readonly T[]; value: T; label: (value: T) => string; onChange: (value: T) => void; name: string }) {
  return (
    <div className="settings__segmented" role="radiogroup" data-setting={name}>
      {values.map((option) => (
        <button key={option} type="button" role="radio" aria-checked={option === value} data-value={option} onClick={() => onChange(option)}>
          {label(option)}
        </button>
      ))}
    </div>
  );
}

const megabytes = (bytes: number) => (bytes / 1_000_000).toFixed(1);

function FontSettings() {
  const { t } = useI18n();
  const fonts = useFontPreferences();
  const [expanded, setExpanded] = useState(false);
  const family = (id: string) => FONT_CHOICES.find((choice) => choice.id === id)?.family ?? id;
  const scopes = FONT_SCOPES.map((scope) => ({ scope, id: fonts.preferences[scope] }));
  const summary = new Set(scopes.map((entry) => entry.id)).size === 1
    ? family(scopes[0]!.id)
    : scopes.map(({ scope, id }) => t("settings.fonts.summaryScope", { scope: t(`settings.fonts.${scope}`), font: family(id) })).join(" · ");
  const chosen = scopes.map((entry) => fonts.loads[entry.id]?.status);
  const flag = chosen.includes("loading") ? t("settings.fonts.loadingShort") : chosen.includes("error") ? t("settings.fonts.errorShort") : "";

  const optionLabel = (scope: FontScope, id: string) => {
    const notes: string[] = [];
    if (id === DEFAULT_FONT_ID) notes.push(t("settings.fonts.default"));
    if (scope === "ui" && id === "segoe-ui") notes.push(t("settings.fonts.originalUi"));
    if (scope !== "ui" && id === "cascadia-mono") notes.push(t("settings.fonts.originalEditor"));
    const asset = fontAsset(id);
    const load = fonts.loads[id];
    if (asset) {
      if (load?.status === "ready" && load.source === "local") notes.push(t("settings.fonts.optionLocal"));
      else if (load?.status === "ready" && load.source === "temporary") notes.push(t("settings.fonts.optionTemporary"));
      else if (load?.status === "ready") notes.push(t("settings.fonts.optionDownloaded"));
      else notes.push(t("settings.fonts.size", { size: megabytes(asset.size) }));
    }
    return notes.length ? `${family(id)} (${notes.join(", ")})` : family(id);
  };

  const statusText = (id: string) => {
    const load = fonts.loads[id];
    if (!fontAsset(id)) return t("settings.fonts.system");
    if (!load || load.status === "loading") return t("settings.fonts.loading");
    if (load.status === "error") return t("settings.fonts.error");
    return t(`settings.fonts.${load.source}`);
  };

  return (
    <div className="settings__fonts" data-testid="settings-fonts">
      <button type="button" className="settings__collapse" aria-expanded={expanded} onClick={() => setExpanded(!expanded)} title={t(expanded ? "settings.fonts.collapse" : "settings.fonts.expand")}>
        <span data-testid="font-summary">{summary}</span>
        {flag ? <span className="settings__flag">{flag}</span> : null}
      </button>
      {expanded ? (
        <div className="settings__font-scopes">
          {scopes.map(({ scope, id }) => {
            const asset = fontAsset(id);
            return (
              <div key={scope} className="settings__font-scope" data-scope={scope}>
                <label>
                  <span>{t(`settings.fonts.${scope}`)}</span>
                  <select value={id} data-testid={`font-select-${scope}`} onChange={(event) => fonts.setFont(scope, event.target.value)}>
                    {choicesFor(scope).map((choice) => (
                      <option key={choice.id} value={choice.id}>
                        {optionLabel(scope, choice.id)}
                      </option>
                    ))}
                  </select>
                </label>
                {scope !== "ui" ? (
                  <label>
                    <span>{t("settings.fonts.sizeLabel")}</span>
                    <input
                      type="number" min={10} max={28} step={1} defaultValue={fonts.sizes[scope]} key={fonts.sizes[scope]}
                      onBlur={(event) => fonts.setSize(scope, event.target.value)}
                    />
                    <span>{t("settings.fonts.sizeUnit")}</span>
                  </label>
                ) : null}
                <div className="settings__hint" data-testid={`font-status-${scope}`}>{statusText(id)}</div>
                {asset ? (
                  <div className="settings__hint">
                    {t("settings.fonts.hint", { size: megabytes(asset.size) })}{" "}
                    <a href={fontLicenseUrl(networkProfile().websiteBaseUrl, id)} target="_blank" rel="noreferrer">{t("settings.fonts.license")}</a>
                    {fonts.loads[id]?.status === "error" ? (
                      <button type="button" onClick={() => fonts.retry(id)}>{t("settings.fonts.retry")}</button>
                    ) : null}
                  </div>
                ) : null}
              </div>
            );
          })}
          <button type="button" onClick={fonts.reset}>{t("settings.fonts.reset")}</button>
        </div>
      ) : null}
    </div>
  );
}

function CodeCompletionStatus() {
  const { t } = useI18n();
  const [state, setState] = useState<"checking" | "ready" | "unavailable">("checking");
  const latest = useRef(0);
  const check = useCallback(() => {
    const request = ++latest.current;
    setState("checking");
    const answer = nativeBridge() ? invokeCommand<{ available?: boolean }>("lsp_status", { languageId: "c" }) : Promise.resolve({ available: false });
    void answer
      .then((result) => result?.available === true)
      .catch(() => false)
      .then((available) => {
        if (request === latest.current) setState(available ? "ready" : "unavailable");
      });
  }, []);
  useEffect(check, [check]);
  return (
    <span className="settings__hint" data-testid="completion-status">
      {t(`settings.codeCompletion.${state}`)}{" "}
      <button type="button" disabled={state === "checking"} onClick={check}>{t("settings.codeCompletion.recheck")}</button>
    </span>
  );
}

const SHORTCUT_CATEGORIES: readonly ShortcutCategory[] = ["common", "editing", "navigation", "reze"];

function KeymapSettings() {
  const { t } = useI18n();
  const [preset, setPresetState] = useState<KeymapPreset>(readKeymapPreset);
  const shortcuts = shortcutsOf(preset);
  const conflicts = shortcutConflicts(shortcuts);
  const actionOf = (id: string) => t(`settings.shortcuts.action.${shortcuts.find((entry) => entry.id === id)!.action}`);
  return (
    <div className="settings__keymap">
      <Choice
        name="keymap" values={KEYMAP_PRESETS} value={preset}
        label={(value) => t(`settings.keymap.${value === "reze" ? "keil" : value}`)}
        onChange={(value) => {
          writeStorage(KEYMAP_KEY, value);
          setPresetState(value);
        }}
      />
      {SHORTCUT_CATEGORIES.map((category) => {
        const rows = shortcuts.filter((entry) => entry.category === category);
        return rows.length ? (
          <table key={category} className="settings__shortcuts">
            <caption>{t(`settings.shortcuts.category.${category}`)}</caption>
            <tbody>
              {rows.map((entry) => (
                <tr key={entry.id}>
                  <td>{t(`settings.shortcuts.action.${entry.action}`)}</td>
                  <td>{entry.keys.map((key) => <kbd key={key}>{key}</kbd>)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        ) : null;
      })}
      <div className="settings__hint" data-testid="shortcut-conflicts">
        {conflicts.length
          ? conflicts.map((conflict) => <div key={conflict.key}>{t("settings.shortcuts.conflict", { key: conflict.key, actions: conflict.ids.map(actionOf).join(" / ") })}</div>)
          : t("settings.shortcuts.noConflicts")}
      </div>
      <div className="settings__hint">{t("settings.shortcuts.description")}</div>
    </div>
  );
}

export function IdeSettingsSection({ workspacePath }: { workspacePath: string | null }) {
  const { t, locale, setLocale } = useI18n();
  const motion = useMotion();
  const [theme, setThemeState] = useState<Theme>(readThemeSetting);
  const [syntaxTheme, setSyntaxThemeState] = useState<SyntaxTheme>(readSyntaxTheme);
  const [colors, setColors] = useState<SyntaxColors>(readSyntaxColors);
  const [wrapping, setWrapping] = useState(() => readFlag(LINE_WRAPPING_KEY));
  const [completion, setCompletion] = useState(() => readFlag(CODE_COMPLETION_KEY));
  const [policy, setPolicy] = useExternalFilePolicy();

  useEffect(() => applySyntaxTheme(syntaxTheme, syntaxTheme === "custom" ? colors : DEFAULT_SYNTAX_COLORS), [syntaxTheme, colors]);

  const chooseLocale = (next: Locale) => {
    try {
      setLocale(next);
    } catch {
      console.warn("[WARN] - The language could not be stored.");
    }
  };
  const chooseTheme = (next: Theme) => {
    writeStorage(THEME_KEY, next);
    applyTheme(next);
    setThemeState(next);
  };
  const chooseColors = (next: SyntaxColors) => {
    writeSyntaxColors(next);
    setColors(next);
  };
  const motionDescription = (value: MotionPreference) =>
    value === "system"
      ? t(motion.systemReduced ? "settings.motion.systemDescriptionReduced" : "settings.motion.systemDescriptionFull")
      : t(`settings.motion.${value}Description`);

  return (
    <section className="settings__section" data-testid="settings-ide">
      <SettingsHeading eyebrow={t("settings.design.environment")} title={t("settings.design.ideTitle")} description={t("settings.design.ideDescription")} />
      <h4>{t("settings.design.appearance")}</h4>
      <SettingsRow label={t("app.language.label")}>
        <Choice
          name="language" values={["zh-CN", "en-US"] as const} value={locale}
          label={(value) => t(value === "zh-CN" ? "app.language.chinese" : "app.language.english")}
          onChange={(value) => isLocale(value) && chooseLocale(value)}
        />
      </SettingsRow>
      <SettingsRow label={t("settings.theme")}>
        <Choice name="theme" values={THEMES} value={theme} label={(value) => t(`settings.theme.${value}`)} onChange={chooseTheme} />
      </SettingsRow>
      <SettingsRow label={t("settings.fonts.title")}>
        <FontSettings />
      </SettingsRow>
      <SettingsRow label={t("settings.motion")} hint={motionDescription(motion.preference)}>
        <Choice name="motion" values={["system", "full", "reduced"] as const} value={motion.preference} label={(value) => t(`settings.motion.${value}`)} onChange={motion.setPreference} />
      </SettingsRow>
      <h4>{t("settings.design.editing")}</h4>
      <SettingsRow label={t("settings.syntaxTheme")}>
        <Choice
          name="syntax-theme" values={SYNTAX_THEMES} value={syntaxTheme} label={(value) => t(`settings.syntaxTheme.${value}`)}
          onChange={(value) => {
            writeStorage(SYNTAX_THEME_KEY, value);
            setSyntaxThemeState(value);
          }}
        />
        {syntaxTheme === "custom" ? (
          <div className="settings__colors" aria-label={t("settings.syntaxTheme.customColors")}>
            {SYNTAX_COLOR_NAMES.map((name) => (
              <label key={name}>
                <span>{t(`settings.syntaxTheme.color.${name}`)}</span>
                <input type="color" value={colors[name]} onChange={(event) => chooseColors({ ...colors, [name]: event.target.value })} />
                <code>{colors[name].toUpperCase()}</code>
              </label>
            ))}
            <button type="button" onClick={() => chooseColors({ ...DEFAULT_SYNTAX_COLORS })}>{t("settings.syntaxTheme.reset")}</button>
          </div>
        ) : null}
      </SettingsRow>
      <SettingsRow label={t("settings.editorLineWrapping")}>
        <Choice
          name="wrapping" values={["off", "on"] as const} value={wrapping ? "on" : "off"} label={(value) => t(`settings.editorLineWrapping.${value}`)}
          onChange={(value) => {
            writeFlag(LINE_WRAPPING_KEY, value === "on");
            setWrapping(value === "on");
          }}
        />
      </SettingsRow>
      <SettingsRow label={t("settings.codeFormatting")} hint={workspacePath ? undefined : t("settings.codeFormatting.noWorkspace")}>
        {/* Opening the format file needs the code editor. */}
        <button type="button" disabled>{t("settings.codeFormatting.open")}</button>
      </SettingsRow>
      <SettingsRow label={t("settings.codeCompletion")}>
        <label className="settings__switch">
          <input
            type="checkbox" checked={completion} aria-label={t("settings.codeCompletion.aria")}
            onChange={(event) => {
              writeFlag(CODE_COMPLETION_KEY, event.target.checked);
              setCompletion(event.target.checked);
            }}
          />
          {t(completion ? "settings.codeCompletion.on" : "settings.codeCompletion.off")}
        </label>
        <CodeCompletionStatus />
      </SettingsRow>
      <SettingsRow label={t("settings.externalFilePolicy")}>
        <div className="settings__segmented" role="radiogroup" data-setting="external-file-policy">
          {EXTERNAL_FILE_POLICIES.map((value) => (
            <button key={value} type="button" role="radio" aria-checked={value === policy} title={t(`settings.externalFilePolicy.${value}.tooltip`)} onClick={() => setPolicy(value)}>
              {t(`settings.externalFilePolicy.${value}`)}
            </button>
          ))}
        </div>
      </SettingsRow>
      <SettingsRow label={t("settings.keys")}>
        <KeymapSettings />
      </SettingsRow>
    </section>
  );
}
