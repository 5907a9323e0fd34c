// Keeps the browser's own Ctrl+G (find next) and Ctrl+A (select all) out of the
// workbench unless the focus is in a text-editing target.

const TEXT_INPUT_TYPES = new Set(["", "email", "number", "password", "search", "tel", "text", "url"]);

export interface GuardKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  defaultPrevented: boolean;
}

export interface GuardTarget {
  tagName?: string;
  type?: string;
  isContentEditable?: boolean;
  getAttribute?(name: string): string | null;
  closest?(selector: string): unknown;
}

export function isTextEditingTarget(target: GuardTarget | null | undefined): boolean {
  if (!target) return false;
  const tag = (target.tagName ?? "").toLowerCase();
  if (tag === "textarea") return true;
  if (tag === "input") {
    const type = (target.getAttribute?.("type") ?? "").toLowerCase();
    return TEXT_INPUT_TYPES.has(type);
  }
  if (target.isContentEditable) return true;
  if (target.getAttribute?.("role") === "textbox") return true;
  return Boolean(target.closest?.(".cm-content, .markdown-rich-editor-content"));
}

export function shouldBlockBrowserShortcut(event: GuardKey, target: GuardTarget | null | undefined): boolean {
  if (event.defaultPrevented) return false;
  const onlyCtrlOrMeta = (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey;
  if (!onlyCtrlOrMeta || (event.ctrlKey && event.metaKey)) return false;
  const key = event.key.toLowerCase();
  if (key !== "g" && key !== "a") return false;
  return !isTextEditingTarget(target);
}

export function installBrowserShortcutGuard(doc: Document): () => void {
  const listener = (event: KeyboardEvent) => {
    if (shouldBlockBrowserShortcut(event, event.target as GuardTarget | null)) event.preventDefault();
  };
  doc.addEventListener("keydown", listener, true);
  return () => doc.removeEventListener("keydown", listener, true);
}
