// The language packs (starter books per language) as the window last had them, and the starter
// book downloads.
//
// Invariants:
// - One list load at a time: concurrent loads share it. Unless forced, a load is skipped while an
//   online list younger than five minutes is held; an offline answer or a failure makes the next
//   load try again. A failed load never drops a list already held.
// - One download per starter book: concurrent downloads of a book share the running one. Its
//   entry in `downloads` is "downloading" while it runs, removed when it ends well or is
//   cancelled, and "failed" with the error otherwise (kept until the next download of the book).

import { CommandApi } from '../api/commands';
import { normalizeError, type ErrorRecord } from '../api/errors';
import type { LanguagePack, StarterBook } from '../api/types';
import { createStore } from './create_store';
import { DocumentsStore, provideStartPages } from './documents';
import { LibraryStore } from './library';
import { SettingsStore } from './settings';
import { ToastsStore } from './toasts';

export const PACKS_REUSE_MS = 300_000;

export type StarterDownloadEntry =
  | { state: 'downloading'; received: number; total: number | null }
  | { state: 'failed'; error: ErrorRecord };

/** A starter book with the language of its pack (the download needs it). */
export interface StarterBookRef extends StarterBook {
  language?: string;
}

export interface PacksState {
  packs: LanguagePack[] | null;
  offline: boolean;
  downloads: Record<string, StarterDownloadEntry>;

  load(force?: boolean): Promise<void>;
  pack(language: string): LanguagePack | null;
  book(id: string): StarterBookRef | null;
  suggested(): StarterBookRef | null;
  startPageFor(fileHash: string): number | undefined;
  download(book: StarterBookRef): Promise<string | null>;
  /** Downloads the book when needed and opens it at its first page; a failure is an error toast. */
  open(book: StarterBookRef): Promise<void>;
  cancel(book: StarterBookRef): Promise<void>;
}

export const LEVELS = ['beginner', 'intermediate', 'advanced'] as const;
export type Level = (typeof LEVELS)[number];

const LEVEL_ORDER: Record<Level, readonly Level[]> = {
  beginner: ['beginner', 'intermediate', 'advanced'],
  intermediate: ['intermediate', 'beginner', 'advanced'],
  advanced: ['advanced', 'intermediate', 'beginner'],
};

/**
 * The starter book for a reading level: the first book of the chosen level, else of the easier
 * levels going down, else of the harder ones going up. An unknown level counts as beginner.
 */
export function pickStarterBook(
  pack: LanguagePack | null | undefined,
  level: string,
): StarterBookRef | null {
  if (!pack) return null;
  const order = LEVEL_ORDER[level as Level] ?? LEVEL_ORDER.beginner;
  for (const wanted of order) {
    const book = pack.books.find((b) => b.level === wanted);
    if (book) return { ...book, language: pack.language };
  }
  return null;
}

export const PacksStore = createStore<PacksState>((set, get) => {
  let lastOnlineLoad = 0;
  let loading: Promise<void> | null = null;
  const running = new Map<string, Promise<string | null>>();

  const findBook = (id: string): StarterBookRef | null => {
    for (const pack of get().packs ?? []) {
      const book = pack.books.find((b) => b.id === id);
      if (book) return { ...book, language: pack.language };
    }
    return null;
  };

  const setEntry = (id: string, entry: StarterDownloadEntry | null) => {
    set((s) => {
      const downloads = { ...s.downloads };
      if (entry) downloads[id] = entry;
      else delete downloads[id];
      return { downloads };
    });
  };

  const runDownload = async (book: StarterBookRef): Promise<string | null> => {
    setEntry(book.id, { state: 'downloading', received: 0, total: book.size || null });
    try {
      const document = await CommandApi.downloadStarterBook(
        {
          id: book.id,
          language: book.language ?? packLanguageOf(book.id) ?? '',
          title: book.title,
          sha256: book.sha256,
        },
        (received, total) => {
          if (get().downloads[book.id]?.state !== 'downloading') return;
          const announced = total ?? (book.size || null);
          setEntry(book.id, { state: 'downloading', received, total: announced });
        },
      );
      setEntry(book.id, null);
      set((s) => ({
        packs:
          s.packs?.map((pack) => ({
            ...pack,
            books: pack.books.map((b) =>
              b.id === book.id ? { ...b, documentId: document.id } : b,
            ),
          })) ?? s.packs,
      }));
      await LibraryStore.get().refreshLibrary();
      return document.id;
    } catch (error) {
      const record = normalizeError(error);
      setEntry(book.id, record.kind === 'cancelled' ? null : { state: 'failed', error: record });
      return null;
    }
  };

  const packLanguageOf = (id: string) =>
    get().packs?.find((pack) => pack.books.some((b) => b.id === id))?.language ?? null;

  return {
    packs: null,
    offline: false,
    downloads: {},

    load(force = false) {
      if (loading) return loading;
      const { packs, offline } = get();
      if (!force && packs !== null && !offline && Date.now() - lastOnlineLoad < PACKS_REUSE_MS) {
        return Promise.resolve();
      }
      loading = (async () => {
        try {
          const answer = await CommandApi.listLanguagePacks();
          if (!answer.offline) lastOnlineLoad = Date.now();
          set({ packs: answer.packs, offline: answer.offline });
        } catch {
          set((s) => ({ packs: s.packs ?? [], offline: true }));
        } finally {
          loading = null;
        }
      })();
      return loading;
    },

    pack: (language) => get().packs?.find((p) => p.language === language) ?? null,

    book: findBook,

    suggested() {
      const learning = SettingsStore.get().settings?.learning;
      const main = learning?.languages[0];
      if (!main) return null;
      return pickStarterBook(get().pack(main), learning?.level ?? '');
    },

    startPageFor(fileHash) {
      for (const pack of get().packs ?? []) {
        const book = pack.books.find((b) => b.sha256 === fileHash);
        if (book) return book.firstPage;
      }
      return undefined;
    },

    download(book) {
      const listed = findBook(book.id);
      const known = listed?.documentId ?? book.documentId;
      if (known) return Promise.resolve(known);
      const existing = running.get(book.id);
      if (existing) return existing;
      const started = runDownload({ ...book, language: book.language ?? listed?.language });
      running.set(book.id, started);
      void started.finally(() => running.delete(book.id));
      return started;
    },

    async open(book) {
      const documentId = await get().download(book);
      if (documentId === null) {
        toastFailedDownload(book);
        return;
      }
      await DocumentsStore.get().openById(documentId, book.firstPage);
    },

    async cancel(book) {
      await CommandApi.cancelBookDownload(`starter:${book.id}`).catch(() => undefined);
    },
  };
});

/** Shows the error of a starter book's failed download as an error toast. */
export function toastFailedDownload(book: StarterBookRef): void {
  const entry = PacksStore.get().downloads[book.id];
  if (entry?.state === 'failed') ToastsStore.get().toast(entry.error.message, 'error');
}

provideStartPages({
  loaded: () => PacksStore.get().packs !== null,
  load: () => PacksStore.get().load(),
  startPageFor: (fileHash) => PacksStore.get().startPageFor(fileHash),
});
