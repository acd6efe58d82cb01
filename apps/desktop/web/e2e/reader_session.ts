/// <reference types="node" />
// The built front end with a book open in the reader: the fake native side answers the library
// and settings from a FakeLibrary, reopens the book at start (get_last_document) and hands over
// its bytes the way the shell does, as a raw reply fetched once from the app origin.

import type { BrowserContext, Page } from 'playwright-core';
import type { LibraryDocument, ReadingProgress, Settings } from '../api/types';
import { baseSettings, book, FakeLibrary } from './fake_library';
import { FakeNative, HOLD, type Handler, type NativeCall } from './fake_native';
import { DIST } from './session';
import { serveDist, type StaticServer } from './static_server';
import { documentOf, openedOf } from '../stores/testing_documents';

let server: StaticServer | undefined;
const open: FakeNative[] = [];

export async function startReaderServer(): Promise<void> {
  server ??= await serveDist(DIST);
}

export async function stopReaderServer(): Promise<void> {
  await server?.close();
  server = undefined;
}

export async function closeReaders(): Promise<void> {
  for (const native of open.splice(0)) await native.close();
}

export interface ReaderOptions {
  settings?: (settings: Settings) => void;
  progress?: Omit<ReadingProgress, 'documentId'> | null;
  book?: Partial<LibraryDocument>;
  handlers?: Record<string, Handler>;
  /** A script run before any page script. */
  init?: string;
  /** Extra Chromium arguments. */
  args?: string[];
  /** Runs on the browser before the page opens (routes, for example). */
  prepare?: (context: BrowserContext) => Promise<void>;
}

export interface ReaderSession {
  native: FakeNative;
  page: Page;
  library: FakeLibrary;
  id: string;
}

let tokens = 0;

/** Hands `bytes` over as the raw reply of `call`: one GET of a fresh path, then forgotten. */
async function replyWithBytes(native: FakeNative, call: NativeCall, bytes: Uint8Array) {
  const path = `/__ipc/bytes/t${++tokens}`;
  await native.page.route(`**${path}`, (route) =>
    route.fulfill({ status: 200, contentType: 'application/octet-stream', body: Buffer.from(bytes) }),
    { times: 1 },
  );
  await native.page.evaluate(
    (m) => (window as unknown as { __ZORVANE_IPC__: { deliver(m: string): void } }).__ZORVANE_IPC__.deliver(m),
    JSON.stringify({ type: 'reply', id: call.id, ok: true, bytes: path }),
  );
}

/**
 * A read_document_bytes handler for a session whose FakeNative is made elsewhere: it answers with
 * `pdf` once `attach` has been given the session's native side.
 */
export function documentBytes(pdf: Uint8Array): { handler: Handler; attach(native: FakeNative): void } {
  let attach!: (native: FakeNative) => void;
  const ready = new Promise<FakeNative>((resolve) => (attach = resolve));
  return {
    handler: (_args, call) =>
      ready.then(async (native) => {
        await replyWithBytes(native, call, pdf);
        return HOLD;
      }),
    attach,
  };
}

/** Starts the app with `pdf` as the last document, opened in the reader. */
export async function startReader(pdf: Uint8Array, options: ReaderOptions = {}): Promise<ReaderSession> {
  if (!server) throw new Error('startReaderServer() first');
  const settings = baseSettings();
  options.settings?.(settings);
  const id = 'book-1';
  const progress = options.progress ? { documentId: id, ...options.progress } : null;
  const entry = book(id, { title: 'Test book', pageCount: 0, hasTextLayer: false, progress, ...options.book });
  const library = new FakeLibrary(settings, [entry]);
  const base = library.handlers();
  let native!: FakeNative;
  const handlers: Record<string, Handler> = {
    ...base,
    get_last_document: () => {
      const found = library.books.find((b) => b.id === id)!;
      return openedOf(found, found.progress);
    },
    read_document_bytes: (_args, call) => {
      void replyWithBytes(native, call, pdf);
      return HOLD;
    },
    update_document_meta: (args) => {
      const update = args.update as Record<string, unknown>;
      const found = library.books.find((b) => b.id === update.id)!;
      Object.assign(found, update);
      return documentOf(found);
    },
    save_thumbnail: (args) => {
      const found = library.books.find((b) => b.id === args.id);
      if (found) found.thumbnail = String(args.dataUrl);
      return null;
    },
    save_reading_progress: (args) => {
      const found = library.books.find((b) => b.id === (args.progress as ReadingProgress).documentId);
      if (found) found.progress = args.progress as ReadingProgress;
      return null;
    },
    'plugin:opener|open_url': () => null,
    // The AI panel reads the book's notes, saved items and conversation when it opens.
    list_notes: () => [],
    list_saved: () => ({ sentences: [], pageTexts: [] }),
    list_conversation: () => [],
    list_page_translations: () => [],
    list_vocabulary: () => [],
    ...options.handlers,
  };
  native = new FakeNative(handlers);
  open.push(native);
  const page = await native.launch(server.origin, { init: options.init, args: options.args, prepare: options.prepare });
  return { native, page, library, id };
}

/** Waits until the reader shows pages (the PDF and its sizes are known). */
export async function waitForPages(page: Page): Promise<void> {
  await page.locator('.reader-scroll .page').first().waitFor({ timeout: 20_000 });
}

/** Waits until every page whose number is given has drawn its canvas (each within `timeout` ms). */
export async function waitForDrawn(page: Page, numbers: number[], timeout = 20_000): Promise<void> {
  for (const n of numbers) {
    await page.locator(`.page[data-page="${n}"] .page-canvas canvas`).waitFor({ timeout });
  }
}
