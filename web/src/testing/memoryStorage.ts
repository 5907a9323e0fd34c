// An in-memory Storage for tests that run without a browser; `failing` makes every call throw.
export class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  failing = false;

  get length() {
    return this.items.size;
  }
  clear() {
    this.check();
    this.items.clear();
  }
  getItem(key: string) {
    this.check();
    return this.items.has(key) ? this.items.get(key)! : null;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.check();
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    this.check();
    this.items.set(key, String(value));
  }
  private check() {
    if (this.failing) throw new Error("storage is unavailable");
  }
}

// Installs a fresh local storage on a minimal `window` and returns it.
export function installLocalStorage(): MemoryStorage {
  const storage = new MemoryStorage();
  (globalThis as unknown as { window: unknown }).window = { localStorage: storage, sessionStorage: new MemoryStorage() };
  return storage;
}
