// An international phone input: a country selector (names in the UI language, calling code not
// editable) and the national number. The value is the whole number, "+" and digits.
import { getCountries, getCountryCallingCode, type CountryCode } from "libphonenumber-js";
import { useMemo, useState } from "react";

const DEFAULT_COUNTRY: CountryCode = "CN";

function splitPhone(value: string, fallback: CountryCode): { country: CountryCode; national: string } {
  const compact = value.replace(/[^\d+]/g, "");
  const fallbackCode = getCountryCallingCode(fallback);
  if (compact.startsWith("+" + fallbackCode)) return { country: fallback, national: compact.slice(fallbackCode.length + 1) };
  for (const country of getCountries()) {
    const code = getCountryCallingCode(country);
    if (compact.startsWith("+" + code)) return { country, national: compact.slice(code.length + 1) };
  }
  return { country: fallback, national: compact.replace(/^\+/, "") };
}

export function PhoneInput({ value, onChange, locale, label, disabled }: { value: string; onChange: (value: string) => void; locale: string; label: string; disabled?: boolean }) {
  const [preferred, setPreferred] = useState<CountryCode>(DEFAULT_COUNTRY);
  const { country, national } = splitPhone(value, preferred);
  const names = useMemo(() => {
    let display: Intl.DisplayNames | null = null;
    try {
      display = new Intl.DisplayNames([locale], { type: "region" });
    } catch {
      display = null;
    }
    return getCountries()
      .map((code) => ({ code, name: display?.of(code) ?? code }))
      .sort((a, b) => a.name.localeCompare(b.name, locale));
  }, [locale]);
  const callingCode = getCountryCallingCode(country);
  const update = (nextCountry: CountryCode, nextNational: string) => {
    const digits = nextNational.replace(/\D/g, "");
    onChange(digits ? `+${getCountryCallingCode(nextCountry)}${digits}` : "");
  };
  return (
    <div className="phone-input" data-testid="phone-input">
      <select
        aria-label={label}
        value={country}
        disabled={disabled}
        onChange={(event) => {
          const next = event.target.value as CountryCode;
          setPreferred(next);
          update(next, national);
        }}
      >
        {names.map(({ code, name }) => (
          <option key={code} value={code}>{`${name} +${getCountryCallingCode(code)}`}</option>
        ))}
      </select>
      <span className="phone-input__code">{`+${callingCode}`}</span>
      <input type="tel" name="phone" aria-label={label} value={national} disabled={disabled} onChange={(event) => update(country, event.target.value)} />
    </div>
  );
}
