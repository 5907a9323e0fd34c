export class TimeLimitExceeded extends Error {}

// Settles like `work`, or rejects with TimeLimitExceeded once `limitMs` passed first.
export function withTimeLimit<T>(work: Promise<T>, limitMs: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new TimeLimitExceeded()), limitMs);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}
