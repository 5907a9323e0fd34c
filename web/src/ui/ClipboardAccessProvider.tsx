import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { ModalDialog } from "./dialogs";

const CLIPBOARD_PERMISSION_KEY = "mirel_ai.clipboardReadAllowed";

function allowedThisSession(): boolean {
  try {
    return window.sessionStorage.getItem(CLIPBOARD_PERMISSION_KEY) === "true";
  } catch {
    return false;
  }
}

function rememberAllowed(): void {
  try {
    window.sessionStorage.setItem(CLIPBOARD_PERMISSION_KEY, "true");
  } catch {
    // asked again next time
  }
}

interface ClipboardAccess {
  requestClipboardReadAccess: () => Promise<boolean>;
  dialogOpen: boolean;
}

const ClipboardAccessContext = createContext<ClipboardAccess>({
  requestClipboardReadAccess: async () => false,
  dialogOpen: false,
});

export const useClipboardAccess = () => useContext(ClipboardAccessContext);

// Asks once per page session before the UI reads the clipboard.
export function ClipboardAccessProvider({ children }: { children: ReactNode }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const pending = useRef<((allowed: boolean) => void) | null>(null);
  const allowButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (open) allowButton.current?.focus();
  }, [open]);
  const answer = (allowed: boolean) => {
    if (allowed) rememberAllowed();
    pending.current?.(allowed);
    pending.current = null;
    setOpen(false);
  };
  const requestClipboardReadAccess = useCallback(() => {
    if (allowedThisSession()) return Promise.resolve(true);
    pending.current?.(false);
    return new Promise<boolean>((resolve) => {
      pending.current = resolve;
      setOpen(true);
    });
  }, []);
  return (
    <ClipboardAccessContext.Provider value={{ requestClipboardReadAccess, dialogOpen: open }}>
      {children}
      {open ? (
        <ModalDialog
          title={t("clipboard.permission.title")}
          onCancel={() => answer(false)}
          testId="clipboard-permission-dialog"
          actions={
            <>
              <button type="button" onClick={() => answer(false)}>{t("dialog.cancel")}</button>
              <button ref={allowButton} type="button" className="primary" onClick={() => answer(true)}>
                {t("clipboard.permission.allow")}
              </button>
            </>
          }
        >
          <p>{t("clipboard.permission.message")}</p>
          <p className="dialog__detail">{t("clipboard.permission.detail")}</p>
        </ModalDialog>
      ) : null}
    </ClipboardAccessContext.Provider>
  );
}
