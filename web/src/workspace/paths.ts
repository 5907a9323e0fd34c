// Workspace path identity. Linux paths are native: "/" separators, case-sensitive names. The
// external form only trims trailing separators (never the root's); comparisons are exact.

export function externalWindowsPath(path: string): string {
  let out = path;
  while (out.length > 1 && out.endsWith("/")) out = out.slice(0, -1);
  return out;
}

export function isSamePath(a: string, b: string): boolean {
  return externalWindowsPath(a) === externalWindowsPath(b);
}

export function isPathOrChild(path: string, parent: string): boolean {
  const child = externalWindowsPath(path);
  const base = externalWindowsPath(parent);
  if (child === base) return true;
  return child.startsWith(base.endsWith("/") ? base : `${base}/`);
}

// The key of a workspace's entry in the workspace memory.
export function workspaceMemoryKey(path: string): string {
  return externalWindowsPath(path.trim());
}

export function baseName(path: string): string {
  const trimmed = externalWindowsPath(path);
  const index = trimmed.lastIndexOf("/");
  return index >= 0 && index < trimmed.length - 1 ? trimmed.slice(index + 1) : trimmed;
}
