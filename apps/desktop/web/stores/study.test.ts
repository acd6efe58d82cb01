// Notes, saved sentences, sync reports and the book-sync switch.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note, SavedSentence, SyncReport } from '../api/types';
import { deferred, flush, freshStores } from './testing';

function note(id: string, documentId: string, page: number, createdAt: string): Note {
  return { id, documentId, page, body: id, quote: null, createdAt, updatedAt: createdAt };
}

function sentence(
  id: string,
  translation: string | null,
  updatedAt: string,
  extra: Partial<SavedSentence> = {},
): SavedSentence {
  return {
    id,
    documentId: 'd1',
    page: 1,
    text: 'Hola mundo.',
    translation,
    origin: 'selection',
    createdAt: '2024-05-01T10:00:00.000Z',
    updatedAt,
    ...extra,
  };
}

const report = (extra: Partial<SyncReport> = {}): SyncReport => ({
  sent: 0,
  received: 0,
  books: [],
  positions: [],
  ...extra,
});

let signals: string[];

beforeEach(() => {
  const target = new EventTarget();
  signals = [];
  for (const name of ['focus-note']) {
    target.addEventListener(name, () => signals.push(name));
  }
  vi.stubGlobal('window', target);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

// The reader shows `documentId` at `page`.
function readerAt(
  stores: Awaited<ReturnType<typeof freshStores>>,
  documentId: string | null,
  page: number | null = null,
) {
  const goTo = vi.fn();
  stores.port.setReaderPort({
    documentId: () => documentId,
    page: () => page,
    pdfLoaded: () => documentId !== null,
    selection: () => ({ text: 'Der Satz.', page: 4 }),
    clearSelection: () => undefined,
    goTo,
  });
  return goTo;
}

describe('NotesStore', () => {
  it('drops a late answer for the book that was shown before', async () => {
    const slow = deferred<Note[]>();
    const stores = await freshStores({
      list_notes: (args) =>
        args.documentId === 'old' ? slow.promise : [note('n2', 'new', 3, 'b'), note('n1', 'new', 1, 'z')],
    });
    const notes = stores.notes.NotesStore;
    const loadingOld = notes.get().load('old');
    await notes.get().load('new');
    slow.resolve([note('x', 'old', 1, 'a')]);
    await loadingOld;
    expect(notes.get().notes.map((n) => n.id)).toEqual(['n1', 'n2']);
  });

  it('adds a note in reading order, and refuses a blank body without a call', async () => {
    const stores = await freshStores({
      list_notes: () => [note('p5', 'd', 5, 'a')],
      create_note: (args) => {
        const n = args.note as Note;
        return note('new', n.documentId, n.page, 'b');
      },
    });
    const notes = stores.notes.NotesStore;
    await notes.get().load('d');
    expect(await notes.get().add(2, '   ', null)).toBe(false);
    expect(await notes.get().add(2, 'A thought', 'quoted')).toBe(true);
    expect(stores.sent('create_note')).toEqual([
      { note: { documentId: 'd', page: 2, body: 'A thought', quote: 'quoted' } },
    ]);
    expect(notes.get().notes.map((n) => n.id)).toEqual(['new', 'p5']);
  });

  it('starts a note from the selection on the Notes tab', async () => {
    const stores = await freshStores({ list_notes: () => [] });
    readerAt(stores, 'd1');
    stores.app.seed({ focusMode: true, showPanel: false });
    stores.notes.noteFromSelection();
    expect(stores.notes.NotesStore.get()).toMatchObject({
      documentId: 'd1',
      quote: { text: 'Der Satz.', page: 4 },
    });
    expect(stores.app.state()).toMatchObject({
      showPanel: true,
      panelTab: 'notes',
      focusMode: false,
    });
    expect(signals).toEqual(['focus-note']);
  });
});

describe('SavedStore', () => {
  it('sends the translated save only after the first answered and keeps the later entry', async () => {
    const answers: ReturnType<typeof deferred<SavedSentence | null>>[] = [];
    const stores = await freshStores({
      list_saved: () => ({ sentences: [], pageTexts: [], saving: true }),
      save_sentence: () => {
        const a = deferred<SavedSentence | null>();
        answers.push(a);
        return a.promise;
      },
    });
    readerAt(stores, 'd1');
    const saved = stores.saved.SavedStore;
    await saved.get().load('d1');

    const plain = saved.get().saveSentence(1, 'Hola mundo.', null, 'selection');
    const translated = saved.get().saveSentence(1, 'Hola mundo.', 'Hello world.', 'selection');
    await flush();
    expect(stores.sent('save_sentence')).toHaveLength(1);

    answers[0]?.resolve(sentence('s1', null, '2024-05-01T10:00:00.000Z'));
    await plain;
    await flush();
    expect(stores.sent('save_sentence').map((a) => (a.sentence as SavedSentence).translation)).toEqual([
      null,
      'Hello world.',
    ]);
    answers[1]?.resolve(sentence('s1', 'Hello world.', '2024-05-01T10:00:01.000Z'));
    await translated;
    expect(saved.get().sentences).toEqual([sentence('s1', 'Hello world.', '2024-05-01T10:00:01.000Z')]);
  });

  it.each([
    ['an earlier updatedAt', sentence('s1', 'Hi.', '2024-05-01T09:00:00.000Z'), 'Hello world.'],
    ['no translation', sentence('s1', null, '2024-05-01T11:00:00.000Z'), 'Hello world.'],
    ['a later translated one', sentence('s1', 'Hi there.', '2024-05-01T11:00:00.000Z'), 'Hi there.'],
  ])('lets an answer with %s replace the held entry or not', async (_name, answer, kept) => {
    const stores = await freshStores({
      list_saved: () => ({
        sentences: [sentence('s1', 'Hello world.', '2024-05-01T10:00:00.000Z')],
        pageTexts: [],
        saving: true,
      }),
      save_sentence: () => answer,
    });
    readerAt(stores, 'd1');
    const saved = stores.saved.SavedStore;
    await saved.get().load('d1');
    await saved.get().saveSentence(1, 'Hola mundo.', null, 'selection');
    expect(saved.get().sentences.map((s) => s.translation)).toEqual([kept]);
  });

  it('saves nothing for a blank text, and only logs a failed save', async () => {
    const stores = await freshStores({
      list_saved: () => ({ sentences: [], pageTexts: [], saving: true }),
      save_sentence: () => Promise.reject({ kind: 'database', message: 'Database error: full' }),
      client_log: () => null,
    });
    readerAt(stores, 'd1');
    await stores.saved.SavedStore.get().load('d1');
    await stores.saved.SavedStore.get().saveSentence(1, ' \n ', null, 'selection');
    expect(stores.sent('save_sentence')).toEqual([]);
    await stores.saved.SavedStore.get().saveSentence(1, 'Texto', null, 'box');
    await flush();
    expect(stores.sent('client_log')).toEqual([
      { level: 'warn', message: "Couldn't save a sentence: Database error: full" },
    ]);
    expect(stores.app.ToastsStore.get().toasts).toEqual([]);
  });
});

describe('sync reports', () => {
  async function setUp(readerPage: number | null = 7) {
    const stores = await freshStores({
      list_documents: () => [],
      list_folders: () => [],
      list_notes: () => [],
      list_saved: () => ({ sentences: [], pageTexts: [], saving: true }),
      list_vocabulary: () => [],
    });
    const goTo = readerAt(stores, 'd1', readerPage);
    const { VocabularyStore } = await import('./vocabulary');
    // The Words tab has listed the German words once.
    await VocabularyStore.get().list({ language: 'de', query: null });
    stores.native.calls.length = 0;
    return { ...stores, goTo };
  }

  it('only refreshes the library for a report that brought nothing', async () => {
    const stores = await setUp();
    await stores.notes.NotesStore.get().load('d1');
    stores.native.calls.length = 0;
    await stores.sync.handleSyncReport(report({ sent: 3 }));
    expect(stores.native.calls.map((c) => c.cmd).sort()).toEqual(['list_documents', 'list_folders']);
    expect(stores.app.ToastsStore.get().toasts).toEqual([]);
  });

  it('refreshes notes, saved and words when changes arrived, and names arriving books', async () => {
    const stores = await setUp();
    await stores.notes.NotesStore.get().load('d1');
    await stores.saved.SavedStore.get().load('d1');
    stores.native.calls.length = 0;
    await stores.sync.handleSyncReport(report({ received: 2, books: ['Faust'] }));
    expect(stores.sent('list_notes')).toEqual([{ documentId: 'd1' }]);
    expect(stores.sent('list_saved')).toEqual([{ documentId: 'd1' }]);
    expect(stores.sent('list_vocabulary')).toEqual([{ language: 'de', query: null }]);
    await stores.sync.handleSyncReport(report({ books: ['A', 'B', 'C'] }));
    expect(stores.app.ToastsStore.get().toasts.map((t) => t.message)).toEqual([
      '“Faust” arrived from your other device.',
      '3 books arrived from your other device.',
    ]);
  });

  it('shows what a background pass gave up as the error toast a failed Sync now shows', async () => {
    const stores = await setUp();
    const setAside = {
      kind: 'unsupported',
      message:
        'A change was too large for the server, so it was not sent to your other devices. It stays on this device; once it is shorter, it is sent again.',
      retryable: false,
    };
    await stores.sync.handleSyncReport(report({ sent: 2, failure: setAside }));
    await stores.sync.handleSyncReport(
      report({ received: 1, books: ['Faust'], failure: { ...setAside, message: 'Gone.' } }),
    );
    stores.handlers.sync_now = () => Promise.reject(setAside);
    expect(await stores.sync.syncNow()).toBe(false);
    const toasts = stores.app.ToastsStore.get().toasts.map((t) => [t.message, t.tone]);
    expect(toasts).toEqual([
      [setAside.message, 'error'],
      ['“Faust” arrived from your other device.', 'info'],
      ['Gone.', 'error'],
      [setAside.message, 'error'],
    ]);
  });

  it('keeps one position toast, the newer one, and none for the page already shown', async () => {
    const stores = await setUp(7);
    const app = stores.app.ToastsStore;
    await stores.sync.handleSyncReport(report({ positions: [{ documentId: 'd1', page: 7 }] }));
    expect(app.get().toasts).toEqual([]);

    await stores.sync.handleSyncReport(report({ positions: [{ documentId: 'd1', page: 12 }] }));
    await stores.sync.handleSyncReport(
      report({ positions: [{ documentId: 'other', page: 3 }, { documentId: 'd1', page: 20 }] }),
    );
    expect(app.get().toasts.map((t) => [t.message, t.action?.label])).toEqual([
      ['You were on page 20 on your other device.', 'Go there'],
    ]);
    app.get().toasts[0]?.action?.run();
    expect(stores.goTo).toHaveBeenCalledWith(20);
    expect(app.get().toasts).toEqual([]);
  });
});

describe('the book-sync switch', () => {
  it('sends nothing for a guest switching sync on', async () => {
    const stores = await freshStores({ set_book_sync: () => null });
    expect(await stores.sync.setBookSync('d1', 'Faust', true)).toBe(false);
    expect(stores.sent('set_book_sync')).toEqual([]);
  });

  it('switches, refreshes the library and tells the result; a failure is a toast', async () => {
    let fail = false;
    const stores = await freshStores({
      set_book_sync: () =>
        fail
          ? Promise.reject({
              kind: 'internal',
              message: 'Sign in to Zorvane on your other computer first, then sync this book.',
            })
          : null,
      list_documents: () => [],
      list_folders: () => [],
    });
    stores.app.seed({ account: { signedIn: true, account: null, offline: false } });
    expect(await stores.sync.setBookSync('d1', 'Faust', true)).toBe(true);
    expect(await stores.sync.setBookSync('d1', 'Faust', false)).toBe(true);
    fail = true;
    expect(await stores.sync.setBookSync('d1', 'Faust', true)).toBe(false);
    expect(stores.sent('set_book_sync')).toEqual([
      { id: 'd1', enabled: true },
      { id: 'd1', enabled: false },
      { id: 'd1', enabled: true },
    ]);
    expect(stores.sent('list_documents')).toHaveLength(2);
    expect(stores.app.ToastsStore.get().toasts.map((t) => [t.message, t.tone])).toEqual([
      ['“Faust” is now syncing with your other devices.', 'info'],
      ['“Faust” stopped syncing on this device.', 'info'],
      ['Sign in to Zorvane on your other computer first, then sync this book.', 'error'],
    ]);
  });
});

describe('sync now', () => {
  it('says what a pass moved, and what failed instead of claiming all is in sync', async () => {
    let answer: () => unknown = () => report({ sent: 2 });
    const stores = await freshStores({
      sync_now: () => answer(),
      list_documents: () => [],
      list_folders: () => [],
    });
    readerAt(stores, null);
    expect(await stores.sync.syncNow()).toBe(true);
    answer = () => report();
    expect(await stores.sync.syncNow()).toBe(true);
    answer = () =>
      Promise.reject({
        kind: 'source',
        message: 'The download failed (503). Try again in a moment.',
        retryable: true,
      });
    expect(await stores.sync.syncNow()).toBe(false);
    expect(stores.app.ToastsStore.get().toasts.map((t) => [t.message, t.tone])).toEqual([
      ['Synced.', 'info'],
      ['Everything is already in sync.', 'info'],
      ['The download failed (503). Try again in a moment.', 'error'],
    ]);
    // Only the passes that went through refreshed the library.
    expect(stores.sent('list_documents')).toHaveLength(2);
  });
});
