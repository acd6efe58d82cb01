// The book finder: the search over the Internet Archive with its filters, the pages loaded so
// far, the downloads started from it and the covers seen while the window lives.
//
// Invariants:
// - Only the newest search request may change the results, the error or the loading flag; an
//   older answer is dropped whole.
// - A changed language, length or set of search words empties the results and searches page 1.
// - Results never list one id twice; a later page only appends ids not yet listed.
// - A download entry is "downloading" while it runs, removed when it ends well or is cancelled,
//   and "failed" with its error otherwise.
// - A cover is asked for at most once per id; a failure is kept as "no cover".

import { CommandApi } from '../api/commands';
import { normalizeError, type ErrorRecord } from '../api/errors';
import type { BookResult } from '../api/types';
import { languageName, platformDisplayNames } from '../text/languages';
import { createStore } from './create_store';
import { LibraryStore } from './library';
import { SettingsStore } from './settings';
import { readLocal, writeLocal } from './local_storage';

export const LANGUAGE_KEY = 'findBooks.language';
export const WORDS_DELAY_MS = 450;

export const BUCKETS = [
  { key: 'any', label: 'Any length', min: null, max: null },
  { key: 'short', label: 'Short (under 50 pages)', min: null, max: 49 },
  { key: 'medium', label: 'Medium (50–200 pages)', min: 50, max: 200 },
  { key: 'long', label: 'Long (over 200 pages)', min: 201, max: null },
] as const;
export type BucketKey = (typeof BUCKETS)[number]['key'];

export type BookDownloadEntry =
  | { state: 'downloading'; received: number; total: number | null }
  | { state: 'failed'; error: ErrorRecord };

export interface FindBooksState {
  language: string;
  bucket: BucketKey;
  typed: string;
  words: string;
  results: BookResult[];
  total: number;
  lastPage: number;
  hasMore: boolean;
  loading: boolean;
  error: ErrorRecord | null;
  downloads: Record<string, BookDownloadEntry>;
  covers: Record<string, string | null>;

  /** Sets the starting language and searches page 1. */
  open(): void;
  setLanguage(language: string): void;
  setBucket(bucket: BucketKey): void;
  /** The words as typed; they apply WORDS_DELAY_MS after the last change. */
  setTyped(text: string): void;
  /** Applies the typed words at once (Enter). */
  applyWords(): void;
  search(page: number): Promise<void>;
  loadMore(): void;
  retry(): void;
  add(result: BookResult): Promise<void>;
  cancel(result: BookResult): Promise<void>;
  cover(id: string): Promise<void>;
}

/** The finder's first language: stored choice, then main learning language, then the library's. */
export function startingLanguage(): string {
  const stored = readLocal(LANGUAGE_KEY);
  if (typeof stored === 'string') return stored;
  const { settings } = SettingsStore.get();
  const { library } = LibraryStore.get();
  const learning = settings?.learning.languages[0];
  if (learning) return learning;
  const counts = new Map<string, number>();
  for (const doc of library) {
    if (doc.sourceLanguage) counts.set(doc.sourceLanguage, (counts.get(doc.sourceLanguage) ?? 0) + 1);
  }
  let best = '';
  let most = 0;
  for (const [code, count] of counts) {
    if (count > most) {
      best = code;
      most = count;
    }
  }
  return best;
}

export const FindBooksStore = createStore<FindBooksState>((set, get) => {
  let request = 0;
  let wordsTimer: ReturnType<typeof setTimeout> | null = null;
  const coversAsked = new Set<string>();

  const restart = () => {
    set({ results: [], total: 0, lastPage: 0, hasMore: false });
    void get().search(1);
  };

  const setEntry = (id: string, entry: BookDownloadEntry | null) => {
    set((s) => {
      const downloads = { ...s.downloads };
      if (entry) downloads[id] = entry;
      else delete downloads[id];
      return { downloads };
    });
  };

  return {
    language: '',
    bucket: 'any',
    typed: '',
    words: '',
    results: [],
    total: 0,
    lastPage: 0,
    hasMore: false,
    loading: false,
    error: null,
    downloads: {},
    covers: {},

    open() {
      set({ language: startingLanguage() });
      restart();
    },

    setLanguage(language) {
      writeLocal(LANGUAGE_KEY, language);
      if (language === get().language) return;
      set({ language });
      restart();
    },

    setBucket(bucket) {
      if (bucket === get().bucket) return;
      set({ bucket });
      restart();
    },

    setTyped(text) {
      set({ typed: text });
      if (wordsTimer) clearTimeout(wordsTimer);
      wordsTimer = setTimeout(() => get().applyWords(), WORDS_DELAY_MS);
    },

    applyWords() {
      if (wordsTimer) clearTimeout(wordsTimer);
      wordsTimer = null;
      const words = get().typed.trim();
      if (words === get().words) return;
      set({ words });
      restart();
    },

    async search(page) {
      request += 1;
      const mine = request;
      set({ loading: true, error: null });
      const { language, bucket, words } = get();
      const bounds = BUCKETS.find((b) => b.key === bucket) ?? BUCKETS[0];
      try {
        const answer = await CommandApi.searchBooks({
          query: words || null,
          language: language || null,
          languageName: language ? languageName(language) : null,
          minPages: bounds.min,
          maxPages: bounds.max,
          page,
        });
        if (mine !== request) return;
        set((s) => {
          const results =
            page === 1
              ? dedupe(answer.results)
              : [...s.results, ...dedupe(answer.results, new Set(s.results.map((r) => r.id)))];
          return { results, total: answer.total, hasMore: answer.hasMore, lastPage: page };
        });
      } catch (error) {
        if (mine !== request) return;
        set({ error: normalizeError(error) });
      } finally {
        if (mine === request) set({ loading: false });
      }
    },

    loadMore() {
      const { hasMore, loading, lastPage } = get();
      if (hasMore && !loading) void get().search(lastPage + 1);
    },

    retry() {
      void get().search(get().lastPage + 1);
    },

    async add(result) {
      if (get().downloads[result.id]?.state === 'downloading') return;
      setEntry(result.id, { state: 'downloading', received: 0, total: null });
      try {
        const document = await CommandApi.downloadBook(
          { id: result.id, title: result.title, language: get().language || null },
          (received, total) => {
            if (get().downloads[result.id]?.state !== 'downloading') return;
            setEntry(result.id, { state: 'downloading', received, total });
          },
        );
        set((s) => ({
          results: s.results.map((r) => (r.id === result.id ? { ...r, documentId: document.id } : r)),
        }));
        setEntry(result.id, null);
        await LibraryStore.get().refreshLibrary();
      } catch (error) {
        const record = normalizeError(error);
        setEntry(result.id, record.kind === 'cancelled' ? null : { state: 'failed', error: record });
      }
    },

    async cancel(result) {
      await CommandApi.cancelBookDownload(result.id).catch(() => undefined);
    },

    async cover(id) {
      if (coversAsked.has(id)) return;
      coversAsked.add(id);
      let image: string | null = null;
      try {
        image = (await CommandApi.bookCover(id)) ?? null;
      } catch {
        image = null;
      }
      set((s) => ({ covers: { ...s.covers, [id]: image } }));
    },
  };
});

function dedupe(results: BookResult[], seen = new Set<string>()): BookResult[] {
  const out: BookResult[] = [];
  for (const r of results) {
    if (seen.has(r.id)) continue;
    seen.add(r.id);
    out.push(r);
  }
  return out;
}

const BIBLIOGRAPHIC: Record<string, string> = {
  per: 'fa', ger: 'de', fre: 'fr', chi: 'zh', dut: 'nl', gre: 'el', arm: 'hy', geo: 'ka',
  rum: 'ro', cze: 'cs', slo: 'sk', alb: 'sq', mac: 'mk', may: 'ms', bur: 'my', tib: 'bo',
  wel: 'cy', baq: 'eu', ice: 'is', mao: 'mi',
};

/** A display text for one of the archive's language values (a code or a name). */
export function archiveLanguageName(
  value: string,
  displayName: (code: string) => string | undefined = platformName,
): string {
  const lower = value.toLowerCase();
  if (!/^[a-z]{2,3}$/.test(lower)) return value;
  const code = BIBLIOGRAPHIC[lower] ?? lower;
  let name: string | undefined;
  try {
    name = displayName(code);
  } catch {
    name = undefined;
  }
  return name && name !== code ? name : value;
}

/** The name in the user's locale, else in English (the locale may be one the engine lacks). */
function platformName(code: string): string | undefined {
  const locale = (globalThis as { navigator?: { language?: string } }).navigator?.language;
  return (locale ? platformDisplayNames(code, locale) : undefined) ?? platformDisplayNames(code, 'en');
}

/** The size text of a download without a known total. */
export function sizeText(received: number): string {
  const mb = received / 1_048_576;
  return `${mb < 10 ? mb.toFixed(1) : Math.round(mb).toString()} MB`;
}

/** The progress share in whole percent, or null without a total. */
export function percentOf(received: number, total: number | null): number | null {
  return total ? Math.min(100, Math.round((received / total) * 100)) : null;
}
