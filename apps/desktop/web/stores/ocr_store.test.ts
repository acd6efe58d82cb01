import { afterEach, describe, expect, it, vi } from 'vitest';
import type { OcrLine, OcrResult } from '../api/types';
import { deferred, flush, freshStores, type Handler } from './testing';

const line = (text: string, confidence: number): OcrLine => ({
  text,
  confidence,
  x: 0.1,
  y: 0.1,
  w: 0.5,
  h: 0.02,
  words: [],
});
const result = (lines: OcrLine[], engine = 'apple-vision', cached = false): OcrResult =>
  ({ engine, lines, cached }) as OcrResult;

async function setup(handlers: Record<string, Handler>, language: string | null = null) {
  const stores = await freshStores({ list_saved: () => [], ...handlers });
  const { ReaderStore } = await import('./reader_store');
  const ocr = await import('./ocr_store');
  const images = await import('./page_image_source');
  images.providePageImages(async (_pdf, page) => ({
    base64: `IMG${page}`,
    mediaType: 'image/jpeg',
    width: 1000,
    height: 1400,
  }));
  ReaderStore.get().set({ documentId: 'doc', pdf: {} as never, sourceLanguage: language, page: 5 });
  return { ...stores, ReaderStore, ocr, store: () => ocr.OcrStore.get() };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('on-device recognition', () => {
  it('recognises a page, keeps the aspect and offers its text as paragraphs', async () => {
    const s = await setup({ ocr_page: () => result([line('Hello there', 0.9)]) }, 'en');
    const { DocumentsStore } = await import('./documents');
    DocumentsStore.set({ current: { document: { id: 'doc' } } } as never);
    await s.saved.SavedStore.get().load('doc');
    const listed = s.sent('list_saved').length;
    s.store().ensure(5);
    expect(s.store().pages[5]?.status).not.toBe('done');
    await flush();
    expect(s.sent('ocr_page')).toEqual([
      { req: { documentId: 'doc', page: 5, imageBase64: 'IMG5', sourceLanguage: 'en' } },
    ]);
    expect(s.store().pages[5]).toMatchObject({ status: 'done', aspect: 1.4 });
    expect(s.store().paragraphs(5)).toEqual(['Hello there']);
    expect(s.store().readsWell(5)).toBe(true);
    expect(s.sent('list_saved').length).toBe(listed + 1);
  });

  it('works the most recently asked page first', async () => {
    const first = deferred();
    const s = await setup({ ocr_page: (args) => ((args.req as { page: number }).page === 1 ? first.promise : result([])) });
    for (const page of [1, 2, 3, 4]) s.store().ensure(page);
    first.resolve(result([]));
    await flush(60);
    expect(s.sent('ocr_page').map((a) => (a.req as { page: number }).page)).toEqual([1, 4, 3, 2]);
  });

  it('works the page on screen first, also when a new language makes every shown page ask again', async () => {
    const first = deferred();
    const s = await setup({ ocr_page: () => (s.sent('ocr_page').length === 1 ? first.promise : result([])) });
    // The page views of pages 4 to 6 ask in the order they mounted (the first to ask starts the
    // worker at once); page 5 is on screen.
    for (const page of [4, 5, 6]) s.store().ensure(page);
    await flush();
    s.ReaderStore.get().set({ sourceLanguage: 'fr' });
    for (const page of [4, 5, 6]) s.store().ensure(page);
    first.resolve(result([]));
    await flush(60);
    expect(
      s.sent('ocr_page').map((a) => {
        const req = a.req as { page: number; sourceLanguage: string | null };
        return [req.page, req.sourceLanguage];
      }),
    ).toEqual([
      [4, null],
      [5, 'fr'],
      [6, 'fr'],
      [4, 'fr'],
    ]);
  });

  it('retries a failure after 2 s and 8 s, then waits for Try again; unsupported is not retried', async () => {
    vi.useFakeTimers();
    let calls = 0;
    const s = await setup({
      ocr_page: (args) => {
        calls += 1;
        if ((args.req as { page: number }).page === 9) {
          throw { kind: 'unsupported', message: 'cannot read', retryable: false };
        }
        throw { kind: 'internal', message: 'boom', retryable: false };
      },
    });
    s.store().ensure(5);
    s.store().ensure(9);
    await flush(60);
    expect(s.store().pages[9]).toMatchObject({ status: 'unsupported' });
    expect(s.store().pages[5]).toMatchObject({ status: 'error', failures: 1 });
    await vi.advanceTimersByTimeAsync(2000);
    await flush(60);
    expect(s.store().pages[5]).toMatchObject({ failures: 2 });
    await vi.advanceTimersByTimeAsync(7999);
    expect(s.store().pages[5]?.failures).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    await flush(60);
    expect(s.store().pages[5]).toMatchObject({ status: 'error', failures: 3 });
    await vi.advanceTimersByTimeAsync(60000);
    expect(calls).toBe(4);
    s.store().retry(5);
    await flush(60);
    expect(calls).toBe(5);
    expect(s.store().pages[5]?.failures).toBe(1);
  });

  it('drops an answer for a book that is no longer open, and starts over for a new language', async () => {
    const answer = deferred();
    const s = await setup({ ocr_page: () => answer.promise });
    s.store().ensure(5);
    await flush();
    s.ReaderStore.get().set({ documentId: 'other' });
    answer.resolve(result([line('old', 0.9)]));
    await flush();
    expect(s.store().pages[5]?.status).toBe('working');
    s.store().ensure(2);
    expect(s.store().documentId).toBe('other');
    expect(s.store().pages[5]).toBeUndefined();
  });

  it('a new document language while a page is recognised drops the late answer and recognises it again', async () => {
    const answers: ReturnType<typeof deferred>[] = [];
    const s = await setup(
      {
        ocr_page: () => {
          const answer = deferred();
          answers.push(answer);
          return answer.promise;
        },
      },
      'en',
    );
    s.store().ensure(5);
    await flush();
    expect(s.store().pages[5]?.status).toBe('working');
    // The status bar sets the language; the page view asks again for its page.
    s.ReaderStore.get().set({ sourceLanguage: 'fr' });
    s.store().ensure(5);
    expect(s.store().pages[5]?.status).toBe('queued');
    answers[0]!.resolve(result([line('in english', 0.9)]));
    await flush();
    expect(s.sent('ocr_page').map((c) => (c.req as { sourceLanguage: string }).sourceLanguage)).toEqual([
      'en',
      'fr',
    ]);
    expect(s.store().pages[5]?.status).toBe('working');
    answers[1]!.resolve(result([line('en français', 0.9)]));
    await flush();
    expect(s.store().pages[5]).toMatchObject({ status: 'done', ocr: { lines: [{ text: 'en français' }] } });
  });
});

describe('AI reading', () => {
  it.each([
    ['lines without text, any language', 'fr', [line('', 0)], true],
    ['Urdu reading poorly', 'ur-PK', [line('a', 0.74)], true],
    ['Urdu reading well', 'ur', [line('a', 0.75)], false],
    ['Persian reading poorly', 'fa', [line('a', 0.5)], false],
    ['no lines at all', 'ur', [], false],
  ])('%s → read by the AI: %s', async (_name, language, lines, read) => {
    const s = await setup(
      {
        ocr_page: () => result(lines as OcrLine[]),
        read_ocr_lines: () => result([line('read', 1)], 'ai'),
      },
      language as string,
    );
    s.store().ensure(5);
    await flush(60);
    expect(s.sent('read_ocr_lines').length).toBe(read ? 1 : 0);
    if (read) {
      expect(s.sent('read_ocr_lines')[0]).toMatchObject({
        req: { documentId: 'doc', page: 5, imageBase64: 'IMG5', mediaType: 'image/jpeg', lines },
      });
      expect(s.store().readByAi(5)).toBe(true);
      expect(s.store().pages[5]?.reading).toBeUndefined();
    }
  });

  it('a failed reading keeps the device text and is not tried again', async () => {
    const s = await setup({
      ocr_page: () => result([line('', 0)]),
      read_ocr_lines: () => {
        throw { kind: 'offline', message: 'offline', retryable: true };
      },
    });
    s.store().ensure(5);
    await flush(60);
    expect(s.store().pages[5]).toMatchObject({ status: 'done', reading: 'failed' });
    s.store().ensure(5);
    await flush(60);
    expect(s.sent('read_ocr_lines').length).toBe(1);
  });

  it('serves the nearest page first and drops pages the reader has left', async () => {
    const s = await setup({ ocr_page: () => result([line('', 0)]) });
    const gate = deferred();
    s.handlers.read_ocr_lines = async (args) => {
      if ((args.req as { page: number }).page === 4) await gate.promise;
      return result([line('read', 1)], 'ai');
    };
    s.ReaderStore.get().set({ page: 4 });
    s.store().ensure(4);
    await flush(60);
    s.ReaderStore.get().set({ page: 5 });
    s.store().ensure(6);
    s.store().ensure(5);
    await flush(60);
    s.ReaderStore.get().set({ page: 9 });
    gate.resolve(undefined);
    await flush(60);
    expect(s.sent('read_ocr_lines').map((a) => (a.req as { page: number }).page)).toEqual([4]);
    expect(s.store().pages[5]?.reading).toBeUndefined();
    expect(s.store().pages[6]?.reading).toBeUndefined();
  });
});

describe('a book still loading', () => {
  it('keeps pages asked for before the PDF is in the store and works them once it is', async () => {
    const s = await setup({ ocr_page: () => result([line('late', 0.9)]) });
    s.ReaderStore.get().set({ pdf: null });
    s.store().ensure(5);
    await flush();
    expect(s.sent('ocr_page')).toHaveLength(0);
    expect(s.store().pages[5]?.status).toBe('queued');
    s.ReaderStore.get().set({ pdf: {} as never });
    await flush(60);
    expect(s.store().pages[5]?.status).toBe('done');
  });
});
