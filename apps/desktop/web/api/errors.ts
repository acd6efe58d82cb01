// Every failure that leaves the command layer is one error record, so a screen reads `kind` and
// `message` without knowing whether the native command, the shell or the page itself failed.
// Screens choose reactions by `kind`; `retryable` is carried along but never read.

export interface ErrorRecord {
  kind: string;
  message: string;
  retryable: boolean;
}

/**
 * The error record for a rejection value. A native error record (any object with a `kind` key
 * and a text `message`) passes through as it is; anything else, such as the shell's plain-text
 * refusals, becomes kind "internal" with the value's text.
 */
export function normalizeError(value: unknown): ErrorRecord {
  if (isObject(value) && 'kind' in value && typeof value.message === 'string') {
    return value as unknown as ErrorRecord;
  }
  return { kind: 'internal', message: messageOf(value), retryable: false };
}

function messageOf(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (isObject(value) && typeof value.message === 'string') return value.message;
  if (typeof value === 'string') return value;
  try {
    return String(value);
  } catch {
    // An object without a usable toString (a null-prototype object, say) still needs a text.
    return Object.prototype.toString.call(value);
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}
