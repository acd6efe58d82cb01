import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChannelHandler } from '../api/transport';
import type { BookResult } from '../api/types';
import { archiveLanguageName, percentOf, sizeText } from './find_books';
import { deferred, flush, freshStores, memoryStorage, type Handler } from './testing';

function result(id: string, extra: Partial<BookResult> = {}): BookResult {
  return {
    id,
    title: `Title ${id}`,
    author: null,
    year: null,
    languages: [],
    pages: null,
    license: null,
    sourceUrl: `https://archive.org/details/${id}`,
    documentId: null,
    ...extra,
  };
}

function page(ids: string[], total: number, hasMore: boolean) {
  return { results: ids.map((id) => result(id)), total, hasMore };
}

async function withFinder(handlers: Record<string, Handler>) {
  const stores = await freshStores({ list_documents: () => [], ...handlers });
  const { FindBooksStore } = await import('./find_books');
  return { ...stores, finder: FindBooksStore };
}

beforeEach(() => {
  vi.stubGlobal('localStorage', memoryStorage());
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('archiveLanguageName', () => {
  const names: Record<string, string> = { de: 'German', fa: 'Persian', en: 'English' };
  it.each([
    ['ger', 'German'],
    ['GER', 'German'],
    ['per', 'Persian'],
    ['eng', 'eng'],
    ['en', 'English'],
    ['English', 'English'],
    ['xqz', 'xqz'],
    ['de-AT', 'de-AT'],
  ])('%s → %s', (value, expected) => {
    expect(archiveLanguageName(value, (code) => names[code])).toBe(expected);
  });

  it('keeps the value when the platform fails or answers the code', () => {
    expect(archiveLanguageName('ger', () => 'de')).toBe('ger');
    expect(
      archiveLanguageName('ger', () => {
        throw new RangeError('bad');
      }),
    ).toBe('ger');
  });

  it('uses the platform names by default', () => {
    expect(archiveLanguageName('ger')).toBe('German');
    expect(archiveLanguageName('English')).toBe('English');
  });
});

describe('progress texts', () => {
  it.each([
    [0, '0.0 MB'],
    [1_572_864, '1.5 MB'],
    [10 * 1_048_576, '10 MB'],
    [15.6 * 1_048_576, '16 MB'],
  ])('%d bytes → %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it('caps the share at 100 and has none without a total', () => {
    expect(percentOf(50, 200)).toBe(25);
    expect(percentOf(300, 200)).toBe(100);
    expect(percentOf(50, null)).toBeNull();
  });
});

describe('the starting language', () => {
  it('prefers the stored choice, even "any language", then learning, then the library', async () => {
    const { finder, app } = await withFinder({
      search_books: () => page([], 0, false),
    });
    const { startingLanguage } = await import('./find_books');
    app.seed({
      library: [{ sourceLanguage: 'fr' }, { sourceLanguage: 'it' }, { sourceLanguage: 'it' }] as never,
    });
    expect(startingLanguage()).toBe('it');
    app.seed({ settings: { learning: { languages: ['es'] } } as never });
    expect(startingLanguage()).toBe('es');
    localStorage.setItem('findBooks.language', '');
    expect(startingLanguage()).toBe('');
    finder.get().setLanguage('de');
    expect(localStorage.getItem('findBooks.language')).toBe('de');
  });
});

describe('searching', () => {
  it('sends the filters, drops older answers and appends later pages without repeats', async () => {
    const answers = [deferred(), deferred(), deferred()];
    let n = 0;
    const { finder, sent } = await withFinder({
      search_books: () => answers[n++]!.promise,
    });
    const store = finder.get();
    store.setLanguage('de');
    store.setBucket('short');
    expect(sent('search_books').map((a) => a.search)).toEqual([
      { query: null, language: 'de', languageName: 'German', minPages: null, maxPages: null, page: 1 },
      { query: null, language: 'de', languageName: 'German', minPages: null, maxPages: 49, page: 1 },
    ]);
    answers[1]!.resolve(page(['a', 'b'], 40, true));
    await flush();
    answers[0]!.resolve(page(['old'], 1, false));
    await flush();
    expect(finder.get().results.map((r) => r.id)).toEqual(['a', 'b']);
    expect(finder.get().loading).toBe(false);

    finder.get().loadMore();
    answers[2]!.resolve(page(['b', 'c'], 40, false));
    await flush();
    expect(finder.get().results.map((r) => r.id)).toEqual(['a', 'b', 'c']);
    expect(finder.get().lastPage).toBe(2);
    expect(finder.get().hasMore).toBe(false);
    finder.get().loadMore();
    expect(sent('search_books')).toHaveLength(3);
  });

  it('applies typed words after a pause or at once on Enter', async () => {
    vi.useFakeTimers();
    const { finder, sent } = await withFinder({ search_books: () => page([], 0, false) });
    finder.get().setTyped('  faust ');
    finder.get().setTyped('  faust  goethe ');
    vi.advanceTimersByTime(449);
    expect(sent('search_books')).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(sent('search_books').map((a) => (a.search as { query: string }).query)).toEqual([
      'faust  goethe',
    ]);
    finder.get().setTyped('kafka');
    finder.get().applyWords();
    expect(sent('search_books')).toHaveLength(2);
    vi.advanceTimersByTime(1000);
    expect(sent('search_books')).toHaveLength(2);
  });

  it('keeps the shown results on failure and retries the page after the last one', async () => {
    let fail = false;
    const { finder, sent } = await withFinder({
      search_books: (args) => {
        if (fail) throw { kind: 'source', message: 'the Internet Archive is down', retryable: true };
        const p = (args.search as { page: number }).page;
        return page([`p${p}`], 100, true);
      },
    });
    await finder.get().search(1);
    await finder.get().search(2);
    fail = true;
    await finder.get().search(3);
    expect(finder.get().error?.message).toBe('the Internet Archive is down');
    expect(finder.get().results.map((r) => r.id)).toEqual(['p1', 'p2']);
    fail = false;
    finder.get().retry();
    await flush();
    expect(sent('search_books').map((a) => (a.search as { page: number }).page)).toEqual([1, 2, 3, 3]);
    expect(finder.get().results.map((r) => r.id)).toEqual(['p1', 'p2', 'p3']);
    expect(finder.get().error).toBeNull();
  });
});

describe('adding a book', () => {
  it('shows progress, marks the result and refreshes the library', async () => {
    const done = deferred();
    let progress: ChannelHandler | null = null;
    const { finder, sent } = await withFinder({
      search_books: () => page(['faust'], 1, false),
      download_book: (_args, call) => {
        progress = call.channels.onEvent as ChannelHandler;
        return done.promise;
      },
    });
    await finder.get().search(1);
    const adding = finder.get().add(finder.get().results[0]!);
    await flush();
    expect(sent('download_book')[0]!.book).toEqual({ id: 'faust', title: 'Title faust', language: null });
    progress!({ type: 'progress', received: 10, total: 40 });
    expect(finder.get().downloads.faust).toEqual({ state: 'downloading', received: 10, total: 40 });
    done.resolve({ id: 'doc-1' });
    await adding;
    expect(finder.get().downloads.faust).toBeUndefined();
    expect(finder.get().results[0]!.documentId).toBe('doc-1');
    expect(sent('list_documents').length).toBeGreaterThan(0);
  });

  it('drops a cancelled download silently and keeps a failure with its message', async () => {
    const answers = [
      { kind: 'cancelled', message: 'Download cancelled.', retryable: false },
      { kind: 'unsupported', message: "That file isn't a PDF.", retryable: false },
    ];
    let n = 0;
    const { finder, sent } = await withFinder({
      download_book: () => Promise.reject(answers[n++]),
      cancel_book_download: () => null,
    });
    await finder.get().add(result('a'));
    expect(finder.get().downloads.a).toBeUndefined();
    await finder.get().add(result('a'));
    expect(finder.get().downloads.a).toEqual({ state: 'failed', error: answers[1] });
    await finder.get().cancel(result('a'));
    expect(sent('cancel_book_download')).toEqual([{ id: 'a' }]);
  });
});

describe('covers', () => {
  it('asks once per id and remembers a failure as no cover', async () => {
    const { finder, sent } = await withFinder({
      book_cover: (args) => {
        if (args.id === 'bad') throw { kind: 'internal', message: 'x', retryable: false };
        return args.id === 'none' ? null : 'data:image/png;base64,AA==';
      },
    });
    await Promise.all([finder.get().cover('a'), finder.get().cover('a'), finder.get().cover('bad')]);
    await finder.get().cover('none');
    await finder.get().cover('bad');
    expect(finder.get().covers).toEqual({ a: 'data:image/png;base64,AA==', bad: null, none: null });
    expect(sent('book_cover').map((a) => a.id)).toEqual(['a', 'bad', 'none']);
  });
});
