// The password change (user menu) and password reset (gate) dialogs.
import { useEffect, useState, type ReactNode } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { ResizableDialog } from "../ui/ResizableDialog";
import {
  changeRemoteAgentPassword,
  RemoteAgentBrokerError,
  requestRemoteAgentPasswordResetEmailCode,
  resetRemoteAgentPassword,
  verifyRemoteAgentPasswordResetEmailCode,
} from "./accountRequests";
import { cachedTrustToken, loadTrustToken, storeTrustToken } from "./credentials";
import { codeInput, EMAIL_CODE_ERROR_KEYS, isSixDigits, isValidEmail, isValidPhone, isValidUsername } from "./registrationChecks";
import { identityKey, type RemoteAgentConfig } from "./remoteAgentConfig";

const MAX_PASSWORD = 1024;

// Counts down once a second while above zero.
export function useCountdown(): [number, (seconds: number) => void] {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    if (seconds <= 0) return;
    const timer = setTimeout(() => setSeconds((value) => Math.max(0, value - 1)), 1000);
    return () => clearTimeout(timer);
  }, [seconds]);
  return [seconds, (value) => setSeconds(Math.max(0, Math.ceil(value)))];
}

function errorKey(error: unknown, extra: Readonly<Record<string, string>>): string | null {
  if (!(error instanceof RemoteAgentBrokerError)) return null;
  return extra[error.code] ?? EMAIL_CODE_ERROR_KEYS[error.code] ?? null;
}

function Frame({ title, minWidth, minHeight, busy, onClose, children, actions, testId }: { title: string; minWidth: number; minHeight: number; busy: boolean; onClose: () => void; children: ReactNode; actions: ReactNode; testId: string }) {
  const { t } = useI18n();
  return (
    <div className="dialog-backdrop" onContextMenu={(event) => event.preventDefault()}>
      <ResizableDialog labelledBy={`${testId}-title`} minWidth={minWidth} minHeight={minHeight} scrollableBody="middle" data-testid={testId}>
        <header className="dialog__header">
          <h2 id={`${testId}-title`}>{title}</h2>
          <button type="button" className="dialog__close" aria-label={t("window.close")} disabled={busy} onClick={onClose}>×</button>
        </header>
        <div className="dialog__body auth-gate__form">{children}</div>
        <footer className="dialog__actions">{actions}</footer>
      </ResizableDialog>
    </div>
  );
}

export function PasswordChangeDialog({ config, deviceId, onClose, onPasswordChanged }: { config: RemoteAgentConfig; deviceId: string; onClose: () => void; onPasswordChanged: (password: string) => void }) {
  const { t } = useI18n();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const [done, setDone] = useState(false);
  const submit = async () => {
    if (!current) return setMessage(t("auth.passwordChangeMissingCurrent"));
    if (!next) return setMessage(t("auth.passwordChangeMissingNew"));
    if (next !== confirm) return setMessage(t("auth.passwordChangeMismatch"));
    setBusy(true);
    setMessage("");
    try {
      const identity = identityKey(config, deviceId);
      const token = (await loadTrustToken(identity)) ?? cachedTrustToken(identity);
      await changeRemoteAgentPassword(config, deviceId, token, current, next);
      onPasswordChanged(next);
      setCurrent("");
      setNext("");
      setConfirm("");
      setDone(true);
    } catch (error) {
      const key = errorKey(error, {
        current_password_invalid: "auth.passwordChangeCurrentInvalid",
        invalid_password: "auth.passwordResetInvalidPassword",
        password_change_rate_limited: "auth.passwordChangeRateLimited",
        trusted_device_required: "auth.passwordChangeTrustedDeviceRequired",
        bad_request: "auth.passwordChangeUnavailable",
      });
      setMessage(key ? t(key) : error instanceof Error ? error.message : String(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Frame
      title={done ? t("auth.passwordChangeSuccessTitle") : t("auth.passwordChangeTitle")}
      minWidth={320}
      minHeight={280}
      busy={busy}
      onClose={onClose}
      testId="password-change"
      actions={
        done ? (
          <button type="button" onClick={onClose}>{t("auth.passwordChangeDone")}</button>
        ) : (
          <>
            <button type="button" disabled={busy} onClick={onClose}>{t("dialog.cancel")}</button>
            <button type="button" className="primary" disabled={busy} onClick={() => void submit()}>{busy ? t("auth.passwordChangeUpdating") : t("auth.passwordChangeAction")}</button>
          </>
        )
      }
    >
      {done ? (
        <p>{t("auth.passwordChangeSuccessDescription")}</p>
      ) : (
        <>
          <p className="dialog__detail">{t("auth.passwordChangeDescription")}</p>
          {([["current", t("auth.passwordChangeCurrent"), current, setCurrent], ["new", t("auth.passwordChangeNew"), next, setNext], ["confirm", t("auth.passwordChangeConfirm"), confirm, setConfirm]] as const).map(([name, label, value, set]) => (
            <label key={name}>
              {label}
              <input type="password" name={name} maxLength={MAX_PASSWORD} value={value} disabled={busy} onChange={(event) => set(event.target.value)} />
            </label>
          ))}
          {message ? <p className="auth-gate__status" role="status">{message}</p> : null}
        </>
      )}
    </Frame>
  );
}

type ResetStep = "account" | "code" | "password" | "success";

export function PasswordResetDialog({ config, deviceId, onClose, onPasswordChanged }: { config: RemoteAgentConfig; deviceId: string; onClose: () => void; onPasswordChanged: (details: { username: string; email: string; password: string }) => void }) {
  const { t } = useI18n();
  const [step, setStep] = useState<ResetStep>("account");
  const [identifier, setIdentifier] = useState(config.username.includes("@") ? "" : config.username);
  const [email, setEmail] = useState(config.email);
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const [cooldown, setCooldown] = useCountdown();

  const fail = (error: unknown) => {
    if (error instanceof RemoteAgentBrokerError && error.resendAfterSeconds > 0) setCooldown(error.resendAfterSeconds);
    const key = errorKey(error, { invalid_password: "auth.passwordResetInvalidPassword", password_reset_unavailable: "auth.passwordResetUnavailable" });
    setMessage(key ? t(key) : error instanceof Error ? error.message : String(error));
  };
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setMessage("");
    try {
      await work();
    } catch (error) {
      fail(error);
    } finally {
      setBusy(false);
    }
  };
  const sendCode = () => {
    if (!identifier.trim()) return setMessage(t("auth.passwordResetMissingIdentifier"));
    if (!isValidUsername(identifier) && !isValidPhone(identifier)) return setMessage(t("auth.passwordResetInvalidIdentifier"));
    if (!email.trim()) return setMessage(t("settings.remote.missingEmail"));
    if (!isValidEmail(email)) return setMessage(t("settings.remote.invalidEmail"));
    void run(async () => {
      const sent = await requestRemoteAgentPasswordResetEmailCode(config, identifier, email);
      setCooldown(sent.resendAfterSeconds);
      setStep("code");
    });
  };
  const verify = () => {
    if (!code) return setMessage(t("auth.passwordResetMissingCode"));
    if (!isSixDigits(code)) return setMessage(t("auth.passwordResetInvalidCode"));
    void run(async () => {
      await verifyRemoteAgentPasswordResetEmailCode(config, identifier, email, code);
      setStep("password");
    });
  };
  const reset = () => {
    if (!password) return setMessage(t("auth.passwordResetMissingPassword"));
    if (password !== confirm) return setMessage(t("auth.passwordResetPasswordMismatch"));
    void run(async () => {
      const result = await resetRemoteAgentPassword(config, deviceId, identifier, email, code, password);
      const username = result.username || identifier.trim();
      if (result.deviceTrustToken) await storeTrustToken(identityKey({ ...config, username }, deviceId), result.deviceTrustToken);
      onPasswordChanged({ username, email: email.trim(), password });
      setStep("success");
    });
  };
  const changeAccount = () => {
    setStep("account");
    setCode("");
    setPassword("");
    setConfirm("");
    setMessage("");
  };

  const titles: Record<ResetStep, string> = {
    account: t("auth.passwordResetTitle"),
    code: t("auth.passwordResetVerifyTitle"),
    password: t("auth.passwordResetPasswordTitle"),
    success: t("auth.passwordResetSuccessTitle"),
  };
  const actions =
    step === "success" ? (
      <button type="button" onClick={onClose}>{t("auth.passwordResetReturnLogin")}</button>
    ) : (
      <>
        {step !== "account" ? <button type="button" disabled={busy} onClick={changeAccount}>{t("auth.passwordResetChangeAccount")}</button> : null}
        <button type="button" disabled={busy} onClick={onClose}>{t("dialog.cancel")}</button>
        {step === "account" ? <button type="button" className="primary" disabled={busy} onClick={sendCode}>{t("auth.passwordResetSendCode")}</button> : null}
        {step === "code" ? <button type="button" className="primary" disabled={busy} onClick={verify}>{busy ? t("auth.passwordResetVerifying") : t("auth.passwordResetVerifyAction")}</button> : null}
        {step === "password" ? <button type="button" className="primary" disabled={busy} onClick={reset}>{busy ? t("auth.passwordResetUpdating") : t("auth.passwordResetAction")}</button> : null}
      </>
    );
  return (
    <Frame title={titles[step]} minWidth={360} minHeight={240} busy={busy} onClose={onClose} testId="password-reset" actions={actions}>
      {step === "account" ? (
        <>
          <p className="dialog__detail">{t("auth.passwordResetDescription")}</p>
          <label>
            {t("auth.passwordResetIdentifier")}
            <input name="identifier" value={identifier} onChange={(event) => setIdentifier(event.target.value)} />
          </label>
          <label>
            {t("auth.email")}
            <input name="email" type="email" value={email} onChange={(event) => setEmail(event.target.value)} />
          </label>
        </>
      ) : null}
      {step === "code" ? (
        <>
          <p className="dialog__detail">{t("auth.passwordResetVerifyDescription")}</p>
          <label>
            {t("auth.passwordResetCode")}
            <input name="code" inputMode="numeric" value={code} onChange={(event) => setCode(codeInput(event.target.value))} />
          </label>
          <button type="button" disabled={busy || cooldown > 0} onClick={sendCode}>
            {cooldown > 0 ? t("auth.passwordResetResendIn", { seconds: cooldown }) : t("auth.passwordResetResend")}
          </button>
        </>
      ) : null}
      {step === "password" ? (
        <>
          <p className="dialog__detail">{t("auth.passwordResetPasswordDescription")}</p>
          <label>
            {t("auth.passwordResetNewPassword")}
            <input name="newPassword" type="password" value={password} onChange={(event) => setPassword(event.target.value)} />
          </label>
          <label>
            {t("auth.passwordResetConfirmPassword")}
            <input name="confirmPassword" type="password" value={confirm} onChange={(event) => setConfirm(event.target.value)} />
          </label>
        </>
      ) : null}
      {step === "success" ? <p>{t("auth.passwordResetSuccessDescription")}</p> : null}
      {message ? <p className="auth-gate__status" role="status">{message}</p> : null}
    </Frame>
  );
}
