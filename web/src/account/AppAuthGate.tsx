// The account gate: covers the inert workbench until the user signs in. Sign-in and sign-up
// tabs, the disclaimer, the new-device code field and the "Registration complete" notice.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { closeWindow, minimizeWindow, startWindowDragging, toggleMaximizeWindow } from "../bridge/window";
import { useI18n } from "../i18n/I18nProvider";
import { i18nMessage, type I18nMessage } from "../i18n/messages";
import { ModalDialog } from "../ui/dialogs";
import { requestRemoteAgentRegisterEmailCode, requestRemoteAgentRegisterSmsCode, RemoteAgentBrokerError } from "./accountRequests";
import { PasswordResetDialog, useCountdown } from "./PasswordDialogs";
import { PhoneInput } from "./PhoneInput";
import {
  codeInput,
  EMAIL_CODE_ERROR_KEYS,
  isValidEmail,
  isValidPhone,
  isValidUsername,
  loginFailure,
  MAX_COMPANY_NAME,
  registrationFailure,
  SMS_ERROR_KEYS,
} from "./registrationChecks";
import type { RemoteAgentConfig } from "./remoteAgentConfig";
import { gateErrorLine, remoteStatusLabel } from "./remoteStatusLabel";
import type { RemoteAgentShellState } from "./useAppShellRemoteAgent";

type Tab = "login" | "register";
type CodeStatus = { kind: "sending" } | { kind: "sent"; expiresInSeconds: number } | { kind: "error"; message: I18nMessage };

const minutes = (seconds: number) => Math.max(1, Math.ceil(seconds / 60));

function brokerErrorMessage(error: unknown, keys: Readonly<Record<string, string>>): I18nMessage {
  if (error instanceof RemoteAgentBrokerError && keys[error.code]) return i18nMessage(keys[error.code]!);
  return { type: "error", text: error instanceof Error ? error.message : String(error) };
}

export function AppAuthGate({ remote }: { remote: RemoteAgentShellState }) {
  const { t, formatMessage, locale } = useI18n();
  const { config, status, challenge, updateRemoteAgentConfig } = remote;
  const [tab, setTab] = useState<Tab>("login");
  const [feedback, setFeedback] = useState<string | null>(null);
  const [disclaimerAccepted, setDisclaimerAccepted] = useState(true);
  const [disclaimerOpen, setDisclaimerOpen] = useState(false);
  const [confirmPassword, setConfirmPassword] = useState("");
  const [emailCode, setEmailCode] = useState("");
  const [emailStatus, setEmailStatus] = useState<CodeStatus | null>(null);
  const [emailCooldown, setEmailCooldown] = useCountdown();
  const [smsCode, setSmsCode] = useState("");
  const [smsStatus, setSmsStatus] = useState<CodeStatus | null>(null);
  const [smsSending, setSmsSending] = useState(false);
  const smsBlockedUntil = useRef(new Map<string, number>());
  const [smsCooldown, setSmsCooldown] = useCountdown();
  const [loginCode, setLoginCode] = useState("");
  const [usernameTouched, setUsernameTouched] = useState(false);
  const [registeredNotice, setRegisteredNotice] = useState(false);
  const [resetOpen, setResetOpen] = useState(false);
  const formGeneration = useRef(0);
  const connecting = status.state === "connecting";

  // An automatic sign-in in progress has accepted the disclaimer already.
  useEffect(() => {
    if (config.enabled && connecting) setDisclaimerAccepted(true);
  }, [config.enabled, connecting]);

  // A finished sign-up returns to the sign-in tab with the details filled in.
  useEffect(() => {
    if (status.code !== "registered") return;
    setTab("login");
    setRegisteredNotice(true);
  }, [status]);

  // The SMS code and its status belong to one phone number, mode and server.
  useEffect(() => {
    formGeneration.current += 1;
    setSmsCode("");
    setSmsStatus(null);
    const blocked = smsBlockedUntil.current.get(config.phone) ?? 0;
    setSmsCooldown((blocked - Date.now()) / 1000);
  }, [tab, config.phone, config.serverUrl]);

  const edit = (patch: Partial<RemoteAgentConfig>) => {
    setFeedback(null);
    updateRemoteAgentConfig(patch);
  };

  const switchTab = (next: Tab) => {
    setTab(next);
    setFeedback(null);
    if (next === "login") {
      setConfirmPassword("");
      setEmailCode("");
      setEmailStatus(null);
      setEmailCooldown(0);
    }
  };

  const submitLogin = (event: FormEvent) => {
    event.preventDefault();
    if (!disclaimerAccepted) return setFeedback("auth.disclaimerRequired");
    const failure = loginFailure(config, challenge !== null, loginCode);
    if (failure) return setFeedback(failure);
    setFeedback(null);
    if (challenge) remote.handleRemoteLoginEmailCode(loginCode);
    else remote.handleRemoteLogin();
  };

  const submitRegister = (event: FormEvent) => {
    event.preventDefault();
    setUsernameTouched(true);
    if (!disclaimerAccepted) return setFeedback("auth.disclaimerRequired");
    const failure = registrationFailure({ config, confirmPassword, emailCode, smsCode });
    if (failure) return setFeedback(failure);
    setFeedback(null);
    remote.handleRemoteRegister(emailCode, smsCode);
  };

  const sendSms = () => {
    if (smsSending || tab !== "register" || smsCooldown > 0) return;
    const phone = config.phone;
    if (!isValidPhone(phone)) return setFeedback("auth.invalidPhone");
    const generation = formGeneration.current;
    setSmsSending(true);
    setSmsStatus({ kind: "sending" });
    const block = (seconds: number) => {
      smsBlockedUntil.current.set(phone, Date.now() + seconds * 1000);
      if (generation === formGeneration.current) setSmsCooldown(seconds);
    };
    requestRemoteAgentRegisterSmsCode(config, phone)
      .then((sent) => {
        block(sent.resendAfterSeconds);
        if (generation !== formGeneration.current) return;
        setSmsCode("");
        setSmsStatus({ kind: "sent", expiresInSeconds: sent.expiresInSeconds });
      })
      .catch((error: unknown) => {
        if (error instanceof RemoteAgentBrokerError && error.resendAfterSeconds > 0) block(error.resendAfterSeconds);
        if (generation !== formGeneration.current) return;
        setSmsStatus({ kind: "error", message: brokerErrorMessage(error, SMS_ERROR_KEYS) });
      })
      .finally(() => setSmsSending(false));
  };

  const sendEmailCode = () => {
    if (!config.email.trim()) return setFeedback("settings.remote.missingEmail");
    if (!isValidEmail(config.email)) return setFeedback("settings.remote.invalidEmail");
    setEmailStatus({ kind: "sending" });
    requestRemoteAgentRegisterEmailCode(config)
      .then((sent) => {
        setEmailCooldown(sent.resendAfterSeconds);
        setEmailStatus({ kind: "sent", expiresInSeconds: sent.expiresInSeconds });
      })
      .catch((error: unknown) => {
        if (error instanceof RemoteAgentBrokerError && error.code === "email_code_rate_limited" && error.resendAfterSeconds > 0) {
          setEmailCooldown(error.resendAfterSeconds);
        }
        setEmailStatus({ kind: "error", message: brokerErrorMessage(error, EMAIL_CODE_ERROR_KEYS) });
      });
  };

  // The line under the form, first match wins.
  const statusLine = (): string => {
    if (feedback) return t(feedback);
    if (emailStatus && tab === "register") {
      if (emailStatus.kind === "sending") return t("settings.remote.sendingEmailCode");
      if (emailStatus.kind === "sent") return t("settings.remote.emailCodeSent", { minutes: minutes(emailStatus.expiresInSeconds) });
      return formatMessage(emailStatus.message);
    }
    return formatMessage(gateErrorLine(status) ?? remoteStatusLabel(config, status));
  };

  const usernameError = tab === "register" && usernameTouched ? (!config.username.trim() ? "auth.missingUsername" : !isValidUsername(config.username) ? "auth.invalidUsername" : null) : null;
  const smsLabel = smsSending ? t("auth.smsSending") : smsCooldown > 0 ? t("auth.smsResendIn", { seconds: smsCooldown }) : t("auth.smsSend");

  return (
    <div className="auth-gate" data-testid="account-gate" role="dialog" aria-modal="true" aria-label={t("auth.accountAccess")}>
      <div className="auth-gate__card">
        <div
          className="auth-gate__bar"
          onMouseDown={(event) => {
            if (event.button === 0 && !(event.target as HTMLElement).closest("button")) void startWindowDragging();
          }}
          onDoubleClick={(event) => {
            if (!(event.target as HTMLElement).closest("button")) void toggleMaximizeWindow();
          }}
        >
          <span>{t("auth.accountAccess")}</span>
          <div className="auth-gate__window">
            <button type="button" aria-label={t("window.minimize")} onClick={() => void minimizeWindow()}>–</button>
            <button type="button" aria-label={t("window.maximize")} onClick={() => void toggleMaximizeWindow()}>□</button>
            <button type="button" aria-label={t("window.close")} onClick={() => void closeWindow()}>×</button>
          </div>
        </div>
        <h1 className="auth-gate__title">{tab === "login" ? t("auth.loginTitle") : t("auth.registerTitle")}</h1>
        <p className="auth-gate__subtitle">{tab === "login" ? t("auth.loginDescription") : t("auth.registerDescription")}</p>
        <div className="auth-gate__tabs" role="tablist">
          {(["login", "register"] as const).map((id) => (
            <button key={id} type="button" role="tab" data-tab={id} aria-selected={tab === id} onClick={() => switchTab(id)}>
              {t(id === "login" ? "auth.login" : "auth.register")}
            </button>
          ))}
        </div>
        {tab === "login" ? (
          <form className="auth-gate__form" data-testid="login-form" onSubmit={submitLogin} noValidate>
            <label>
              {t("auth.usernameOrPhone")}
              <input name="username" autoComplete="username" value={config.username} onChange={(event) => edit({ username: event.target.value })} />
            </label>
            <label>
              {t("auth.password")}
              <input name="password" type="password" autoComplete="current-password" value={config.password} onChange={(event) => edit({ password: event.target.value })} />
            </label>
            <button type="button" className="link" data-testid="forgot-password" onClick={() => setResetOpen(true)}>{t("auth.forgotPassword")}</button>
            {challenge ? (
              <label>
                {t("settings.remote.loginEmailCodePrompt", { email: challenge.email })}
                <input name="loginEmailCode" inputMode="numeric" value={loginCode} onChange={(event) => setLoginCode(codeInput(event.target.value))} />
              </label>
            ) : null}
            <Disclaimer accepted={disclaimerAccepted} onChange={setDisclaimerAccepted} onOpen={() => setDisclaimerOpen(true)} />
            <button type="submit" className="primary" data-testid="login-submit" disabled={connecting}>
              {connecting ? t("auth.connecting") : challenge ? t("auth.verifyAndLogin") : t("auth.loginAction")}
            </button>
          </form>
        ) : (
          <form className="auth-gate__form" data-testid="register-form" onSubmit={submitRegister} noValidate>
            <div className="auth-gate__segmented" role="radiogroup" aria-label={t("auth.accountType")}>
              {(["company", "personal"] as const).map((type) => (
                <button key={type} type="button" role="radio" aria-checked={config.accountType === type} data-account-type={type} onClick={() => edit({ accountType: type })}>
                  {t(type === "company" ? "auth.companyAccount" : "auth.personalAccount")}
                </button>
              ))}
            </div>
            {config.accountType === "company" ? (
              <label>
                {t("auth.companyName")}
                <input name="companyName" maxLength={MAX_COMPANY_NAME} value={config.companyName} onChange={(event) => edit({ companyName: event.target.value })} />
              </label>
            ) : null}
            <label>
              {t("auth.username")}
              <input
                name="registerUsername"
                maxLength={64}
                placeholder={t("auth.usernamePlaceholder")}
                value={config.username}
                onBlur={() => setUsernameTouched(true)}
                onChange={(event) => edit({ username: event.target.value })}
              />
              <small>{usernameError ? t(usernameError) : t("auth.usernameHint")}</small>
            </label>
            <label>
              {t("auth.phone")}
              <PhoneInput value={config.phone} locale={locale} label={t("auth.phone")} onChange={(phone) => edit({ phone })} />
            </label>
            <div className="auth-gate__code">
              <input name="smsCode" aria-label={t("auth.smsCode")} placeholder={t("auth.smsCode")} inputMode="numeric" value={smsCode} onChange={(event) => setSmsCode(codeInput(event.target.value))} />
              <button type="button" data-testid="send-sms" disabled={!config.phone || smsSending || smsCooldown > 0 || connecting} onClick={sendSms}>
                {smsLabel}
              </button>
            </div>
            {smsStatus && smsStatus.kind !== "sending" ? (
              <small data-testid="sms-status">{smsStatus.kind === "sent" ? t("auth.smsCodeSent", { minutes: minutes(smsStatus.expiresInSeconds) }) : formatMessage(smsStatus.message)}</small>
            ) : null}
            <label>
              {t("auth.email")}
              <input name="email" type="email" value={config.email} onChange={(event) => edit({ email: event.target.value })} />
            </label>
            <div className="auth-gate__code">
              <input name="emailCode" aria-label={t("auth.emailCode")} placeholder={t("auth.emailCode")} inputMode="numeric" value={emailCode} onChange={(event) => setEmailCode(codeInput(event.target.value))} />
              <button type="button" data-testid="send-email-code" disabled={emailStatus?.kind === "sending" || emailCooldown > 0} onClick={sendEmailCode}>
                {emailCooldown > 0 ? t("settings.remote.resendEmailCodeIn", { seconds: emailCooldown }) : t("settings.remote.sendEmailCode")}
              </button>
            </div>
            <label>
              {t("auth.password")}
              <input name="registerPassword" type="password" autoComplete="new-password" value={config.password} onChange={(event) => edit({ password: event.target.value })} />
            </label>
            <label>
              {t("auth.confirmPassword")}
              <input name="confirmPassword" type="password" autoComplete="new-password" value={confirmPassword} onChange={(event) => { setFeedback(null); setConfirmPassword(event.target.value); }} />
            </label>
            <p className="auth-gate__note">{t("auth.privacyNotice")}</p>
            <Disclaimer accepted={disclaimerAccepted} onChange={setDisclaimerAccepted} onOpen={() => setDisclaimerOpen(true)} />
            <button type="submit" className="primary" data-testid="register-submit" disabled={connecting}>
              {connecting ? t("auth.connecting") : t("auth.registerAction")}
            </button>
          </form>
        )}
        <p className="auth-gate__status" data-testid="gate-status" role="status">{statusLine()}</p>
      </div>
      {disclaimerOpen ? (
        <ModalDialog title={t("auth.disclaimerTitle")} onCancel={() => setDisclaimerOpen(false)} actions={<button type="button" onClick={() => setDisclaimerOpen(false)}>{t("dialog.confirm")}</button>} testId="disclaimer-dialog">
          {[1, 2, 3, 4, 5, 6].map((n) => (
            <section key={n}>
              <h3>{t(`auth.disclaimer.section${n}.title`)}</h3>
              <p>{t(`auth.disclaimer.section${n}.body`)}</p>
            </section>
          ))}
        </ModalDialog>
      ) : null}
      {resetOpen ? (
        <PasswordResetDialog
          config={config}
          deviceId={remote.deviceId}
          onClose={() => setResetOpen(false)}
          onPasswordChanged={(details) => remote.handleRemoteSwitchAccount(details)}
        />
      ) : null}
      {registeredNotice ? (
        <ModalDialog title={t("auth.registrationSuccessTitle")} onCancel={() => setRegisteredNotice(false)} actions={<button type="button" onClick={() => setRegisteredNotice(false)}>{t("dialog.confirm")}</button>} testId="registration-complete">
          <p>{t("auth.registrationSuccessDescription")}</p>
        </ModalDialog>
      ) : null}
    </div>
  );
}

function Disclaimer({ accepted, onChange, onOpen }: { accepted: boolean; onChange: (value: boolean) => void; onOpen: () => void }) {
  const { t } = useI18n();
  return (
    <div className="auth-gate__disclaimer">
      <label>
        <input type="checkbox" name="disclaimer" checked={accepted} onChange={(event) => onChange(event.target.checked)} />
        {t("auth.disclaimerPrefix")}
      </label>
      <button type="button" className="link" onClick={onOpen}>{t("auth.disclaimerLink")}</button>
    </div>
  );
}
