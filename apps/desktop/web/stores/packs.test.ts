import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChannelHandler } from '../api/transport';
import type { LanguagePack, StarterBook } from '../api/types';
import { pickStarterBook } from './packs';
import { deferred, freshStores } from './testing';

function book(id: string, level: string, extra: Partial<StarterBook> = {}): StarterBook {
  return {
    id,
    level,
    title: `Title ${id}`,
    titleEn: `English ${id}`,
    author: '',
    license: '',
    firstPage: 1,
    sha256: `sha-${id}`,
    size: 0,
    documentId: null,
    ...extra,
  };
}

function pack(language: string, books: StarterBook[]): LanguagePack {
  return { language, name: language, variety: '', tagline: '', tips: [], books };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('pickStarterBook', () => {
  const levels = (books: StarterBook[], level: string) =>
    pickStarterBook(pack('es', books), level)?.id ?? null;

  it.each([
    ['the chosen level first', [book('a', 'advanced'), book('b', 'beginner')], 'beginner', 'b'],
    ['easier before harder', [book('a', 'advanced'), book('b', 'beginner')], 'intermediate', 'b'],
    ['harder upwards from beginner', [book('a', 'advanced'), book('i', 'intermediate')], 'beginner', 'i'],
    ['downwards from advanced', [book('b', 'beginner'), book('b2', 'beginner')], 'advanced', 'b'],
    ['an unknown level as beginner', [book('i', 'intermediate'), book('b', 'beginner')], 'expert', 'b'],
    ['nothing for an empty pack', [], 'beginner', null],
  ])('takes %s', (_name, books, level, expected) => {
    expect(levels(books, level)).toBe(expected);
  });

  it('gives nothing without a pack', () => {
    expect(pickStarterBook(null, 'beginner')).toBeNull();
  });
});

describe('loading the packs', () => {
  it('shares a running load and reuses an online list for five minutes', async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    let offline = false;
    const { packs, sent } = await freshStores({
      list_language_packs: () => ({ packs: [pack('de', [])], offline }),
    });
    const store = packs.PacksStore;
    await Promise.all([store.get().load(), store.get().load()]);
    expect(sent('list_language_packs')).toHaveLength(1);

    vi.advanceTimersByTime(120_000);
    await store.get().load();
    expect(sent('list_language_packs')).toHaveLength(1);

    await store.get().load(true);
    expect(sent('list_language_packs')).toHaveLength(2);

    offline = true;
    vi.advanceTimersByTime(300_000);
    await store.get().load();
    expect(store.get().offline).toBe(true);
    await store.get().load();
    expect(sent('list_language_packs')).toHaveLength(4);
  });

  it('keeps the list it holds when a load fails, and marks the store offline', async () => {
    let fail = false;
    const { packs } = await freshStores({
      list_language_packs: () =>
        fail ? Promise.reject({ kind: 'offline', message: 'x' }) : { packs: [pack('de', [])], offline: false },
    });
    const store = packs.PacksStore;
    await store.get().load();
    fail = true;
    await store.get().load(true);
    expect(store.get().packs?.map((p) => p.language)).toEqual(['de']);
    expect(store.get().offline).toBe(true);
  });

  it('holds an empty offline list when the first load fails', async () => {
    const { packs } = await freshStores({
      list_language_packs: () => Promise.reject({ kind: 'unsupported', message: 'not available yet' }),
    });
    await packs.PacksStore.get().load();
    expect(packs.PacksStore.get()).toMatchObject({ packs: [], offline: true });
  });
});

describe('starter downloads', () => {
  async function setUp(download: (onEvent: ChannelHandler) => Promise<unknown>) {
    const stores = await freshStores({
      list_language_packs: () => ({
        packs: [pack('es', [book('s1', 'beginner', { size: 0 }), book('s2', 'beginner', { documentId: 'd2' })])],
        offline: false,
      }),
      download_starter_book: (_args, call) => download(call.channels.onEvent as ChannelHandler),
      cancel_book_download: () => null,
      list_documents: () => [],
      list_folders: () => [],
    });
    await stores.packs.PacksStore.get().load();
    return stores;
  }

  it('shows an unknown total until progress announces one, then records the new document', async () => {
    const answer = deferred<unknown>();
    let progress: ChannelHandler = () => {};
    const { packs, sent } = await setUp((onEvent) => {
      progress = onEvent;
      return answer.promise;
    });
    const store = packs.PacksStore;
    const s1 = store.get().book('s1')!;
    const first = store.get().download(s1);
    const second = store.get().download(s1);
    expect(store.get().downloads.s1).toEqual({ state: 'downloading', received: 0, total: null });

    progress({ type: 'progress', received: 10, total: null });
    expect(store.get().downloads.s1).toEqual({ state: 'downloading', received: 10, total: null });
    progress({ type: 'progress', received: 20, total: 400 });
    expect(store.get().downloads.s1).toEqual({ state: 'downloading', received: 20, total: 400 });

    answer.resolve({ id: 'doc-1' });
    expect(await Promise.all([first, second])).toEqual(['doc-1', 'doc-1']);
    expect(sent('download_starter_book')).toHaveLength(1);
    expect(store.get().downloads).toEqual({});
    expect(store.get().book('s1')?.documentId).toBe('doc-1');
    expect(sent('list_documents')).toHaveLength(1);
  });

  it('answers a book already in the library without any call', async () => {
    const { packs, sent } = await setUp(() => Promise.resolve({ id: 'x' }));
    expect(await packs.PacksStore.get().download(packs.PacksStore.get().book('s2')!)).toBe('d2');
    expect(sent('download_starter_book')).toEqual([]);
  });

  it('removes a cancelled download without an error and keeps a failure with its message', async () => {
    let error: unknown = { kind: 'cancelled', message: 'Download cancelled.', retryable: false };
    const { packs, sent } = await setUp(() => Promise.reject(error));
    const store = packs.PacksStore;
    const s1 = store.get().book('s1')!;
    await store.get().cancel(s1);
    expect(sent('cancel_book_download')).toEqual([{ id: 'starter:s1' }]);
    expect(await store.get().download(s1)).toBeNull();
    expect(store.get().downloads).toEqual({});

    error = { kind: 'offline', message: 'network down', retryable: true };
    expect(await store.get().download(s1)).toBeNull();
    expect(store.get().downloads.s1).toEqual({ state: 'failed', error });
  });
});
