import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TextContent } from 'pdfjs-dist/types/src/display/api';
import type { LibraryDocument, OpenedDocument, ReadingProgress } from '../api/types';
import { deferred, flush, freshStores, type Handler } from '../stores/testing';
import { documentOf, libraryDocument, openedOf } from '../stores/testing_documents';

function entry(id: string, extra: Partial<LibraryDocument> = {}): LibraryDocument {
  return libraryDocument(id, {
    filePath: `/books/${id}.pdf`,
    pageCount: 0,
    hasTextLayer: false,
    ...extra,
  });
}

function opened(book: LibraryDocument, progress: ReadingProgress | null = null): OpenedDocument {
  return openedOf(book, progress);
}

function content(text: string): TextContent {
  return {
    items: text
      ? [{ str: text, dir: 'ltr', transform: [12, 0, 0, 12, 72, 700], width: text.length * 6, height: 12, fontName: 'F', hasEOL: false }]
      : [],
    styles: {},
    lang: null,
  } as TextContent;
}

/** A loaded PDF whose pages hold the given texts (page 1 is 612 × 792). */
function fakePdf(texts: string[]) {
  return {
    numPages: texts.length,
    getPage: vi.fn(async (n: number) => ({
      view: [0, 0, 612, 792],
      getViewport: () => ({ width: 612, height: 792 }),
      getTextContent: async () => content(texts[n - 1] ?? ''),
    })),
  };
}

/** Measuring that is never wanted in a test of opening. */
const notMeasured = () => ({ done: Promise.resolve(true), stop: () => undefined });

const ENGLISH = [
  'The reader turns the page and this is the story of the old house in the valley.',
  'It was late in the year, and the wind that came with the rain was cold.',
  'Which of them knew that the letter was in the drawer for all this time?',
];

async function setUp(book: LibraryDocument, extra: Record<string, Handler> = {}) {
  const library = [book];
  const updates: Record<string, unknown>[] = [];
  const handlers: Record<string, Handler> = {
    list_documents: () => library,
    list_folders: () => [],
    update_document_meta: (args) => {
      const update = args.update as Record<string, unknown>;
      updates.push(update);
      Object.assign(library[0]!, update);
      return documentOf(library[0]!);
    },
    save_thumbnail: (args) => {
      library[0]!.thumbnail = args.dataUrl as string;
      return null;
    },
    ...extra,
  };
  const stores = await freshStores(handlers);
  const opening = await import('./document_opening');
  const { ReaderStore } = await import('../stores/reader_store');
  stores.app.seed({ library: [...library] });
  return { ...stores, opening, ReaderStore, updates, library };
}

afterEach(() => vi.useRealTimers());

describe('openDocument', () => {
  it('starts from the stored position and loads the PDF with page 1 size for every page', async () => {
    const book = entry('a', { pageCount: 3 });
    const progress: ReadingProgress = {
      documentId: 'a',
      pageNumber: 2,
      scrollFraction: 0.5,
      zoom: 1.4,
      viewMode: 'single',
      rotation: 0,
    };
    const env = await setUp(book);
    const pdf = fakePdf(ENGLISH);
    const loaded = vi.fn();
    const bytes = new Uint8Array([37, 80]);
    const openPdf = vi.fn(() => ({ promise: Promise.resolve(pdf as never), destroy: vi.fn(async () => undefined) }));
    env.opening.openDocument(
      opened(book, progress),
      { loaded, failed: vi.fn() },
      { readBytes: async () => bytes, openPdf, measureApart: notMeasured, recordFacts: async () => undefined },
    );
    expect(env.ReaderStore.get()).toMatchObject({ documentId: 'a', page: 2, fraction: 0.5, scale: 1.4, viewMode: 'single', zoomMode: 'custom', pdf: null });
    await flush();
    expect(openPdf).toHaveBeenCalledWith(bytes);
    expect(loaded).toHaveBeenCalledWith(pdf, [
      { width: 612, height: 792 },
      { width: 612, height: 792 },
      { width: 612, height: 792 },
    ]);
    expect(env.ReaderStore.get()).toMatchObject({ pdf, numPages: 3, page: 2, fraction: 0.5 });
  });

  it('opens page 1 when the stored page is beyond the last one', async () => {
    const book = entry('a');
    const env = await setUp(book);
    const progress = { documentId: 'a', pageNumber: 40, scrollFraction: 0.3, zoom: 1, viewMode: 'continuous', rotation: 0 };
    env.opening.openDocument(opened(book, progress), { loaded: vi.fn(), failed: vi.fn() }, {
      readBytes: async () => new Uint8Array(),
      openPdf: () => ({ promise: Promise.resolve(fakePdf(ENGLISH) as never), destroy: async () => undefined }),
      measureApart: notMeasured, recordFacts: async () => undefined,
    });
    await flush();
    expect(env.ReaderStore.get()).toMatchObject({ page: 1, fraction: 0, numPages: 3 });
  });

  it('reports a failure to read or parse the file with its message', async () => {
    const book = entry('a');
    const env = await setUp(book);
    const failed = vi.fn();
    env.opening.openDocument(opened(book), { loaded: vi.fn(), failed }, {
      readBytes: async () => new Uint8Array(),
      openPdf: () => ({ promise: Promise.reject(new Error('Invalid PDF structure.')), destroy: async () => undefined }),
      measureApart: notMeasured, recordFacts: async () => undefined,
    });
    await flush();
    expect(failed).toHaveBeenCalledWith('Invalid PDF structure.');
    expect(env.ReaderStore.get().pdf).toBeNull();
  });

  it('is cancelled by the next opening: the load is destroyed and nothing is stored', async () => {
    const book = entry('a');
    const env = await setUp(book);
    const load = deferred<never>();
    const destroy = vi.fn(async () => load.reject(new Error('Worker was destroyed')));
    const hooks = { loaded: vi.fn(), failed: vi.fn() };
    const cancel = env.opening.openDocument(opened(book), hooks, {
      readBytes: async () => new Uint8Array(),
      openPdf: () => ({ promise: load.promise, destroy }),
      measureApart: notMeasured, recordFacts: async () => undefined,
    });
    await flush();
    cancel();
    await flush();
    expect(destroy).toHaveBeenCalled();
    expect(hooks.loaded).not.toHaveBeenCalled();
    expect(hooks.failed).not.toHaveBeenCalled();
    expect(env.ReaderStore.get().pdf).toBeNull();
  });

  it('never starts the engine when cancelled while the bytes are read', async () => {
    const book = entry('a');
    const env = await setUp(book);
    const bytes = deferred<Uint8Array>();
    const openPdf = vi.fn();
    const cancel = env.opening.openDocument(opened(book), { loaded: vi.fn(), failed: vi.fn() }, {
      readBytes: () => bytes.promise,
      openPdf,
      measureApart: notMeasured, recordFacts: async () => undefined,
    });
    cancel();
    bytes.resolve(new Uint8Array());
    await flush();
    expect(openPdf).not.toHaveBeenCalled();
  });
});

describe('recordDocumentFacts', () => {
  async function record(book: LibraryDocument, texts: string[], extra: Record<string, Handler> = {}) {
    const env = await setUp(book, extra);
    const pdf = fakePdf(texts);
    env.app.seed({ current: opened(book) });
    env.ReaderStore.get().reset({ documentId: book.id, pdf: pdf as never });
    const thumbnail = vi.fn(async () => 'data:image/jpeg;base64,QUJD');
    await env.opening.recordDocumentFacts(pdf as never, opened(book), thumbnail);
    return { ...env, thumbnail };
  }

  it('records page count, text layer, a confident language and a thumbnail', async () => {
    const env = await record(entry('a', { pageCount: 1 }), ENGLISH);
    expect(env.updates).toEqual([{ id: 'a', pageCount: 3 }, { id: 'a', hasTextLayer: true }, { id: 'a', sourceLanguage: 'en' }]);
    expect(env.ReaderStore.get().sourceLanguage).toBe('en');
    expect(env.sent('save_thumbnail')).toEqual([{ id: 'a', dataUrl: 'data:image/jpeg;base64,QUJD' }]);
    expect(env.app.LibraryStore.get().library[0]!.thumbnail).toBe('data:image/jpeg;base64,QUJD');
  });

  it('writes nothing that is already stored', async () => {
    const book = entry('a', { pageCount: 3, hasTextLayer: true, sourceLanguage: 'de', thumbnail: 'data:image/jpeg;base64,eA==' });
    const env = await record(book, ENGLISH);
    expect(env.updates).toEqual([]);
    expect(env.thumbnail).not.toHaveBeenCalled();
    expect(env.ReaderStore.get().languageSuggestion).toBeNull();
  });

  it('takes a book with 30 visible characters in its first pages as one without a text layer', async () => {
    const env = await record(entry('a', { pageCount: 3, hasTextLayer: true }), ['Chapter one', 'Page two', 'Three 333']);
    expect(env.updates).toEqual([{ id: 'a', hasTextLayer: false }]);
    expect(env.ReaderStore.get().languageSuggestion).toBeNull();
  });

  it('offers an unsure detection to the language banner', async () => {
    const texts = ['Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.'];
    const env = await record(entry('a', { pageCount: 1 }), texts);
    expect(env.updates).toEqual([{ id: 'a', hasTextLayer: true }]);
    const suggestion = env.ReaderStore.get().languageSuggestion;
    expect(suggestion).not.toBeNull();
    expect(suggestion!.confidence).toBeLessThan(0.6);
    expect(env.ReaderStore.get().sourceLanguage).toBeNull();
  });

  it('drops a thumbnail that cannot be made or saved', async () => {
    const env = await record(entry('a', { pageCount: 3, hasTextLayer: true, sourceLanguage: 'en' }), ENGLISH, {
      save_thumbnail: () => Promise.reject({ kind: 'internal', message: 'thumbnail must be an image data URL under 512 KB', retryable: false }),
    });
    expect(env.app.ToastsStore.get().toasts).toEqual([]);
  });

  it('stops when another document is opened meanwhile', async () => {
    const book = entry('a', { pageCount: 1 });
    const env = await setUp(book);
    const pdf = fakePdf(ENGLISH);
    env.ReaderStore.get().reset({ documentId: 'a', pdf: pdf as never });
    const gate = deferred<void>();
    const handlers = env.handlers;
    const update = handlers.update_document_meta!;
    handlers.update_document_meta = async (args, call) => {
      await gate.promise;
      return update(args, call);
    };
    const done = env.opening.recordDocumentFacts(pdf as never, opened(book), async () => 'data:,');
    await flush();
    env.ReaderStore.get().reset({ documentId: 'b' });
    gate.resolve();
    await done;
    expect(env.updates).toEqual([{ id: 'a', pageCount: 3 }]);
    expect(env.sent('save_thumbnail')).toEqual([]);
  });
});

describe('openDocument page sizes', () => {
  const LETTER = { width: 612, height: 792 };
  const WIDE = { width: 842, height: 595 };
  // Longer than a book measured on the shown document, in batches of 40.
  const PAGES = 105;
  /** `pages` pages where every tenth is landscape and the one before the last cannot be read. */
  function sizedPdf(pages = PAGES) {
    return {
      numPages: pages,
      getPage: vi.fn(async (n: number) => {
        if (n === pages - 1) throw new Error('bad page');
        return { getViewport: () => (n % 10 === 0 ? WIDE : LETTER), getTextContent: async () => content('') };
      }),
    };
  }
  const sizesOf = (pages: number) =>
    Array.from({ length: pages }, (_, i) => (i + 1 === pages - 1 ? null : (i + 1) % 10 === 0 ? WIDE : LETTER));
  const expected = sizesOf(PAGES);

  /** Measuring apart that delivers `batches` and ends with `measured`, or waits on `gate`. */
  function apartMeasuring(batches: [number, (typeof expected)[number][]][], measured: boolean, gate?: Promise<void>) {
    const stop = vi.fn();
    const measureApart = vi.fn((_bytes: Uint8Array, _pages: number, wanted: () => boolean, batch: (first: number, sizes: unknown[]) => void) => ({
      done: (async () => {
        await gate;
        for (const [first, sizes] of batches) if (wanted()) batch(first, sizes);
        return measured;
      })(),
      stop,
    }));
    return { measureApart, stop };
  }
  const byBatch: [number, (typeof expected)[number][]][] = [1, 41, 81].map((first) => [first, expected.slice(first - 1, first + 39)]);

  it.each([
    { name: 'apart from the page', apartMeasures: true, large: false, pages: PAGES },
    { name: 'on the shown document when the worker cannot', apartMeasures: false, large: false, pages: PAGES },
    // A second copy of a large file would cost more than the page objects it saves.
    { name: 'on the shown document when the file is large', apartMeasures: true, large: true, pages: PAGES },
    // A worker costs more than the engine's objects for a few pages.
    { name: 'on the shown document when the book is short', apartMeasures: true, large: false, pages: 100 },
  ])('measures every page in batches $name', async ({ apartMeasures, large, pages }) => {
    const book = entry('a');
    const env = await setUp(book);
    expect(env.opening.SHOWN_MEASURING_PAGES).toBeLessThan(PAGES);
    const shown = sizedPdf(pages);
    const bytes = new Uint8Array(large ? env.opening.MEASURING_COPY_LIMIT + 1 : 4);
    bytes.set([37, 80, 68, 70]);
    const openPdf = vi.fn(() => ({ promise: Promise.resolve(shown as never), destroy: vi.fn(async () => undefined) }));
    // A worker that cannot measure has sent nothing.
    const { measureApart } = apartMeasuring(apartMeasures ? byBatch : [], apartMeasures);
    const batches: [number, unknown[]][] = [];
    env.opening.openDocument(
      opened(book),
      { loaded: vi.fn(), failed: vi.fn(), measured: (first, sizes) => batches.push([first, sizes]) },
      { readBytes: async () => bytes, openPdf, measureApart, recordFacts: async () => undefined },
    );
    const firsts = Array.from({ length: Math.ceil(pages / 40) }, (_, i) => 1 + 40 * i);
    await vi.waitFor(() => expect(batches.map(([first]) => first)).toEqual(firsts));
    expect(batches.flatMap(([, sizes]) => sizes)).toEqual(sizesOf(pages));
    expect(openPdf).toHaveBeenCalledTimes(1);
    const apart = !large && pages > env.opening.SHOWN_MEASURING_PAGES;
    if (!apart) {
      expect(measureApart).not.toHaveBeenCalled();
    } else {
      // The worker reads a copy: the engine takes the bytes it is given. It is told how many
      // pages the shown document has.
      expect(measureApart).toHaveBeenCalledTimes(1);
      const [given, told] = measureApart.mock.calls[0]!;
      expect(given).not.toBe(bytes);
      expect(given).toEqual(bytes);
      expect(told).toBe(pages);
    }
    // The shown document is asked for page 1 only, unless it has to measure.
    expect(shown.getPage.mock.calls.length).toBe(apart && apartMeasures ? 1 : pages + 1);
  });

  it('stops measuring apart when the opening is cancelled', async () => {
    const book = entry('a');
    const env = await setUp(book);
    const gate = deferred<void>();
    const { measureApart, stop } = apartMeasuring(byBatch, true, gate.promise);
    const measured = vi.fn();
    const cancel = env.opening.openDocument(
      opened(book),
      { loaded: vi.fn(), failed: vi.fn(), measured },
      {
        readBytes: async () => new Uint8Array([1]),
        openPdf: () => ({ promise: Promise.resolve(sizedPdf() as never), destroy: async () => undefined }),
        measureApart,
        recordFacts: async () => undefined,
      },
    );
    await vi.waitFor(() => expect(measureApart).toHaveBeenCalled());
    cancel();
    expect(stop).toHaveBeenCalled();
    gate.resolve();
    await flush();
    expect(measured).not.toHaveBeenCalled();
  });
});
