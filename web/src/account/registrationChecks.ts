// The checks of the sign-in and sign-up forms, in the order the forms apply them.
import { isValidPhoneNumber } from "libphonenumber-js";
import { isConfigComplete, type RemoteAgentConfig } from "./remoteAgentConfig";

export const USERNAME_PATTERN = /^[A-Za-z0-9_.-]{1,64}$/;
export const MAX_COMPANY_NAME = 160;

export function isValidUsername(username: string): boolean {
  return USERNAME_PATTERN.test(username.trim());
}

// Trimmed, 1 to 160 characters, at least one letter, no control or format characters.
export function isValidCompanyName(name: string): boolean {
  const trimmed = name.trim();
  const length = [...trimmed].length;
  return length >= 1 && length <= MAX_COMPANY_NAME && /\p{L}/u.test(trimmed) && !/[\p{Cc}\p{Cf}]/u.test(trimmed);
}

// A number starting "+86" must carry exactly 11 digits after it.
export function hasChinaLengthError(phone: string): boolean {
  const compact = phone.replace(/[\s-]/g, "");
  return compact.startsWith("+86") && compact.slice(3).replace(/\D/g, "").length !== 11;
}

export function isValidPhone(phone: string): boolean {
  try {
    return isValidPhoneNumber(phone.trim());
  } catch {
    return false;
  }
}

export function isValidEmail(email: string): boolean {
  const trimmed = email.trim();
  return trimmed.length <= 254 && /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(trimmed) && !/\s/.test(email.trim());
}

export const isSixDigits = (code: string) => /^\d{6}$/.test(code);

// Digits only, at most six.
export const codeInput = (text: string) => text.replace(/\D/g, "").slice(0, 6);

export interface RegistrationInput {
  config: RemoteAgentConfig;
  confirmPassword: string;
  emailCode: string;
  smsCode: string;
}

// The key of the first failing check, or null.
export function registrationFailure({ config, confirmPassword, emailCode, smsCode }: RegistrationInput): string | null {
  if (!config.username.trim()) return "auth.missingUsername";
  if (!isValidUsername(config.username)) return "auth.invalidUsername";
  if (config.accountType === "company") {
    if (!config.companyName.trim()) return "auth.missingCompanyName";
    if (!isValidCompanyName(config.companyName)) return "auth.invalidCompanyName";
  }
  if (!config.phone.trim()) return "auth.missingPhone";
  if (hasChinaLengthError(config.phone)) return "auth.invalidChinaPhoneLength";
  if (!isValidPhone(config.phone)) return "auth.invalidPhone";
  if (!isConfigComplete(config)) return "settings.remote.missingAccountConfig";
  if (!config.email.trim()) return "settings.remote.missingEmail";
  if (!isValidEmail(config.email)) return "settings.remote.invalidEmail";
  if (!emailCode) return "settings.remote.missingEmailCode";
  if (!isSixDigits(emailCode)) return "settings.remote.invalidEmailCode";
  if (config.password !== confirmPassword) return "settings.remote.passwordMismatch";
  if (!smsCode) return "auth.smsCodeRequired";
  if (!isSixDigits(smsCode)) return "auth.smsCodeInvalid";
  return null;
}

// The key of the first failing sign-in check, or null.
export function loginFailure(config: RemoteAgentConfig, challengeActive: boolean, emailCode: string): string | null {
  if (!isConfigComplete(config)) return "settings.remote.missingAccountConfig";
  if (challengeActive) {
    if (!emailCode) return "settings.remote.missingEmailCode";
    if (!isSixDigits(emailCode)) return "settings.remote.invalidEmailCode";
  }
  return null;
}

// Keys of the SMS and sign-up error codes.
export const SMS_ERROR_KEYS: Readonly<Record<string, string>> = {
  sms_code_required: "auth.smsCodeRequired",
  sms_code_invalid: "auth.smsCodeInvalid",
  sms_code_expired: "auth.smsCodeExpired",
  sms_code_attempts_exceeded: "auth.smsCodeAttemptsExceeded",
  sms_code_rate_limited: "auth.smsCodeRateLimited",
  sms_delivery_failed: "auth.smsDeliveryFailed",
  sms_destination_unavailable: "auth.smsDestinationUnavailable",
  sms_verification_unavailable: "auth.smsVerificationUnavailable",
  registration_disabled: "auth.smsVerificationUnavailable",
  sms_connection_failed: "auth.smsConnectionFailed",
  sms_request_timeout: "auth.smsRequestTimeout",
  invalid_phone: "auth.invalidPhone",
  phone_already_exists: "auth.phoneAlreadyExists",
  email_already_exists: "settings.remote.emailAlreadyExists",
  registration_email_domain_restricted: "auth.companyEmailRequired",
  bad_request: "auth.smsRequestInvalid",
};

// Keys of the e-mail code error codes.
export const EMAIL_CODE_ERROR_KEYS: Readonly<Record<string, string>> = {
  email_code_invalid: "settings.remote.emailCodeInvalid",
  email_code_expired: "settings.remote.emailCodeExpired",
  email_code_attempts_exceeded: "settings.remote.emailCodeAttemptsExceeded",
  email_code_rate_limited: "settings.remote.emailCodeRateLimited",
  email_delivery_failed: "settings.remote.emailDeliveryFailed",
  email_verification_disabled: "settings.remote.emailVerificationDisabled",
  email_already_exists: "settings.remote.emailAlreadyExists",
  email_code_required: "settings.remote.missingEmailCode",
  login_email_code_required: "settings.remote.loginEmailCodeRequired",
  registration_email_domain_restricted: "auth.companyEmailRequired",
};
