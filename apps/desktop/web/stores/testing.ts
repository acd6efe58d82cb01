// Helpers for the store tests: a scripted native side answering by command name, a fresh module
// graph per test (the stores keep counters and timestamps in their closures), and the default
// settings record.

import { vi } from 'vitest';
import type { ScriptedCall } from '../api/scripted_transport';
import type { Settings } from '../api/types';
import { defaultSettings } from './testing_settings';

export { defaultSettings };

export type Handler = (args: Record<string, unknown>, call: ScriptedCall) => unknown;

export const UNSUPPORTED = { kind: 'unsupported', message: 'not available yet', retryable: false };

/** A promise with its settle functions, for answers the test releases itself. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/**
 * Loads the stores anew over a scripted native side. Commands without a handler reject the way
 * the shell answers an unknown command.
 */
export async function freshStores(handlers: Record<string, Handler> = {}) {
  vi.resetModules();
  const { ScriptedTransport } = await import('../api/scripted_transport');
  const { setTransport } = await import('../api/transport');
  const native = new ScriptedTransport((call) => {
    const handler = handlers[call.cmd];
    if (!handler) throw `Command ${call.cmd} not found`;
    return handler(call.args, call);
  });
  setTransport(native);
  const app = await import('./app');
  const packs = await import('./packs');
  const notes = await import('./notes');
  const saved = await import('./saved');
  const sync = await import('./sync');
  const port = await import('./reader_port');
  const api = await import('../api/invoke');
  const sent = (cmd: string) => native.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  return { native, handlers, sent, app, packs, notes, saved, sync, port, api };
}

/** Lets every settled promise run its continuations. */
export async function flush(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
}

/** A local storage kept in memory, for vi.stubGlobal('localStorage', …). */
export function memoryStorage() {
  const values = new Map<string, string>();
  return {
    getItem: (k: string) => values.get(k) ?? null,
    setItem: (k: string, v: string) => void values.set(k, v),
    removeItem: (k: string) => void values.delete(k),
  };
}
