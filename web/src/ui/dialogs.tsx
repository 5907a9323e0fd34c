import { useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { ResizableDialog } from "./ResizableDialog";

interface ModalProps {
  title: string;
  children: ReactNode;
  actions: ReactNode;
  onCancel: () => void;
  testId?: string;
}

// A backdrop with one dialog: Escape and a press on the backdrop cancel; right clicks stay inside.
export function ModalDialog({ title, children, actions, onCancel, testId }: ModalProps) {
  const { t } = useI18n();
  const titleId = useRef(`dialog-title-${Math.random().toString(16).slice(2)}`).current;
  const onKeyDown = (event: ReactKeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    onCancel();
  };
  return (
    <div
      className="dialog-backdrop"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onCancel();
      }}
      onContextMenu={(event) => event.preventDefault()}
      onKeyDown={onKeyDown}
    >
      <ResizableDialog labelledBy={titleId} scrollableBody="middle" data-testid={testId}>
        <header className="dialog__header">
          <h2 id={titleId}>{title}</h2>
          <button type="button" className="dialog__close" aria-label={t("window.close")} onClick={onCancel}>
            ×
          </button>
        </header>
        <div className="dialog__body">{children}</div>
        <footer className="dialog__actions">{actions}</footer>
      </ResizableDialog>
    </div>
  );
}

export type PathNameMode = "createFile" | "createMindMap" | "createDirectory" | "rename";

const NAME_DIALOG_TEXTS: Record<PathNameMode, { title: string; field: string }> = {
  createFile: { title: "fileTree.newFile", field: "prompt.fileName" },
  createMindMap: { title: "fileTree.newMindMap", field: "prompt.fileName" },
  createDirectory: { title: "fileTree.newFolder", field: "prompt.folderName" },
  rename: { title: "fileTree.rename", field: "prompt.newName" },
};

export function PathNameDialog({
  mode, initialValue, onSubmit, onCancel,
}: { mode: PathNameMode; initialValue: string; onSubmit: (name: string) => void; onCancel: () => void }) {
  const { t } = useI18n();
  const [value, setValue] = useState(initialValue);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const texts = NAME_DIALOG_TEXTS[mode] ?? NAME_DIALOG_TEXTS.rename;
  const submit = () => {
    const trimmed = value.trim();
    if (trimmed) onSubmit(trimmed);
  };
  return (
    <ModalDialog
      title={t(texts.title)}
      onCancel={onCancel}
      testId="path-name-dialog"
      actions={
        <>
          <button type="button" onClick={onCancel}>{t("dialog.cancel")}</button>
          <button type="button" className="primary" disabled={value.length === 0} onClick={submit}>
            {t("dialog.confirm")}
          </button>
        </>
      }
    >
      <label className="dialog__field">
        <span>{t(texts.field)}</span>
        <input
          ref={input}
          value={value}
          onChange={(event) => setValue(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") submit();
          }}
        />
      </label>
    </ModalDialog>
  );
}

// `requestPathName` opens the dialog and resolves to the name, or null when cancelled; a new
// request (or unmounting) answers a pending one with null.
export function usePathNameDialog() {
  const [request, setRequest] = useState<{ mode: PathNameMode; initialValue: string; id: number } | null>(null);
  const pending = useRef<((value: string | null) => void) | null>(null);
  const nextId = useRef(0);
  useEffect(() => () => pending.current?.(null), []);
  const requestPathName = useCallback((mode: PathNameMode, initialValue = "") => {
    pending.current?.(null);
    return new Promise<string | null>((resolve) => {
      pending.current = resolve;
      nextId.current += 1;
      setRequest({ mode, initialValue, id: nextId.current });
    });
  }, []);
  const answer = (value: string | null) => {
    pending.current?.(value);
    pending.current = null;
    setRequest(null);
  };
  const dialog = request ? (
    <PathNameDialog
      key={request.id}
      mode={request.mode}
      initialValue={request.initialValue}
      onSubmit={(name) => answer(name)}
      onCancel={() => answer(null)}
    />
  ) : null;
  return { requestPathName, dialog };
}

export function DeleteConfirmDialog({ names, onConfirm, onCancel }: { names: string[]; onConfirm: () => void; onCancel: () => void }) {
  const { t } = useI18n();
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  const message = names.length === 1 ? t("confirm.deletePath", { name: names[0] }) : t("confirm.deletePaths", { count: names.length });
  return (
    <ModalDialog
      title={t("confirm.deleteTitle")}
      onCancel={onCancel}
      testId="delete-confirm-dialog"
      actions={
        <>
          <button ref={cancel} type="button" onClick={onCancel}>{t("dialog.cancel")}</button>
          <button type="button" className="danger" onClick={onConfirm}>{t("fileTree.delete")}</button>
        </>
      }
    >
      <p>{message}</p>
    </ModalDialog>
  );
}

// A yes/no question in the dialog frame (the workspace-switch confirmations use it).
export function ConfirmDialog({
  title, message, confirmLabel, onConfirm, onCancel, testId,
}: { title: string; message: string; confirmLabel: string; onConfirm: () => void; onCancel: () => void; testId?: string }) {
  const { t } = useI18n();
  return (
    <ModalDialog
      title={title}
      onCancel={onCancel}
      testId={testId}
      actions={
        <>
          <button type="button" onClick={onCancel}>{t("dialog.cancel")}</button>
          <button type="button" className="primary" onClick={onConfirm}>{confirmLabel}</button>
        </>
      }
    >
      <p>{message}</p>
    </ModalDialog>
  );
}
