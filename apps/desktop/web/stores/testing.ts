// Helpers for the store tests: a scripted native side answering by command name, a fresh module
// graph per test (the stores keep counters and timestamps in their closures), and the default
// settings record.

import { vi } from 'vitest';
import type { TextContent } from 'pdfjs-dist/types/src/display/api';
import type { ScriptedCall } from '../api/scripted_transport';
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
  const app = await windowStores();
  const packs = await import('./packs');
  const notes = await import('./notes');
  const saved = await import('./saved');
  const sync = await import('./sync');
  const port = await import('./reader_port');
  const api = await import('../api/invoke');
  const sent = (cmd: string) => native.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  return { native, handlers, sent, app, packs, notes, saved, sync, port, api };
}

// Which window store owns each state field, for `seed`.
const OWNERS = {
  app: ['ready'],
  account: ['account', 'accountError'],
  layout: ['showSidebar', 'showPanel', 'focusMode', 'settingsOpen', 'signInOpen', 'panelTab'],
  settings: ['settings', 'keyStatus'],
  library: ['library', 'folders', 'libraryFolder', 'libraryLanguage'],
  documents: ['current', 'opening'],
  toasts: ['toasts'],
  updates: ['update', 'updateState'],
  remoteConfig: ['remoteConfig', 'dismissedAnnouncement'],
} as const;

type Owner = keyof typeof OWNERS;

/**
 * The window's stores of the current module graph as one object: every store module's exports,
 * `state()` for one snapshot of all their fields, and `seed()` to put a test's starting state in
 * the stores that own its fields.
 */
async function windowStores() {
  const modules = {
    app: await import('./app'),
    account: await import('./account'),
    layout: await import('./layout'),
    settings: await import('./settings'),
    library: await import('./library'),
    documents: await import('./documents'),
    toasts: await import('./toasts'),
    updates: await import('./updates'),
    remoteConfig: await import('./remote_config'),
    starter: await import('./starter'),
  };
  const stores = {
    app: modules.app.AppStore,
    account: modules.account.AccountStore,
    layout: modules.layout.LayoutStore,
    settings: modules.settings.SettingsStore,
    library: modules.library.LibraryStore,
    documents: modules.documents.DocumentsStore,
    toasts: modules.toasts.ToastsStore,
    updates: modules.updates.UpdatesStore,
    remoteConfig: modules.remoteConfig.RemoteConfigStore,
  };
  const state = () => ({
    ...stores.app.get(),
    ...stores.account.get(),
    ...stores.layout.get(),
    ...stores.settings.get(),
    ...stores.library.get(),
    ...stores.documents.get(),
    ...stores.toasts.get(),
    ...stores.updates.get(),
    ...stores.remoteConfig.get(),
  });
  type WindowState = ReturnType<typeof state>;
  const seed = (partial: Partial<WindowState>) => {
    for (const [owner, fields] of Object.entries(OWNERS) as [Owner, readonly string[]][]) {
      const own = Object.fromEntries(Object.entries(partial).filter(([k]) => fields.includes(k)));
      if (Object.keys(own).length > 0) (stores[owner].set as (p: object) => void)(own);
    }
  };
  return {
    ...modules.app,
    ...modules.account,
    ...modules.layout,
    ...modules.settings,
    ...modules.library,
    ...modules.documents,
    ...modules.toasts,
    ...modules.updates,
    ...modules.remoteConfig,
    ...modules.starter,
    state,
    seed,
  };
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

/** A PDF whose pages hold the given lines of reading text at 12 pt (none: a page without text). */
export function fakePdf(lines: string[][]) {
  const content = (page: string[]) =>
    ({
      items: page.map((str, i) => ({
        str,
        dir: 'ltr',
        transform: [12, 0, 0, 12, 72, 720 - i * 16],
        width: str.length * 6,
        height: 12,
        fontName: 'F0',
        hasEOL: false,
      })),
      styles: { F0: { fontFamily: 'serif', ascent: 0.8, descent: -0.2, vertical: false } },
      lang: 'de',
    }) as TextContent;
  return {
    numPages: lines.length,
    getPage: async (n: number) => ({
      view: [0, 0, 612, 792],
      getTextContent: async () => content(lines[n - 1]!),
    }),
  };
}
