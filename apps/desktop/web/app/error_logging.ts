// Every uncaught script error and unhandled rejection of the page goes to the native log.

import { client_log } from '../api/invoke';

export function uncaughtLine(event: Pick<ErrorEvent, 'message' | 'filename' | 'lineno'>): string {
  return `uncaught: ${event.message} @ ${event.filename}:${event.lineno}`;
}

export function rejectionLine(reason: unknown): string {
  if (reason instanceof Error) return `unhandled rejection: ${reason.name}: ${reason.message}`;
  if (isErrorRecord(reason)) return `unhandled rejection: ${JSON.stringify(reason)}`;
  let text: string;
  try {
    text = String(reason);
  } catch {
    text = Object.prototype.toString.call(reason);
  }
  return `unhandled rejection: ${text}`;
}

function isErrorRecord(value: unknown): boolean {
  return (
    typeof value === 'object' &&
    value !== null &&
    'kind' in value &&
    typeof (value as { message?: unknown }).message === 'string'
  );
}

let installed = false;

/** Installs the two window listeners; a second call does nothing. */
export function installErrorLogging(target: Window = window): void {
  if (installed) return;
  installed = true;
  target.addEventListener('error', (event) => client_log('error', uncaughtLine(event)));
  target.addEventListener('unhandledrejection', (event) =>
    client_log('error', rejectionLine(event.reason)),
  );
}
