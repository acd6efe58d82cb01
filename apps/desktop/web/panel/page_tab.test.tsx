import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it } from 'vitest';
import type { OcrResult } from '../api/types';
import { OcrStore } from '../stores/ocr_store';
import { ReaderStore } from '../stores/reader_store';
import { PageTab } from './PageTab';

const IMAGE_HINT = 'Translating sends only this page&#x27;s image to the AI';

const recognised = (confidence: number): OcrResult => ({
  engine: 'apple-vision',
  cached: false,
  lines: [{ text: 'Il gatto dorme sul divano.', confidence, x: 0.1, y: 0.1, w: 0.6, h: 0.03, words: [] }],
});

describe('the page tab on a scanned page', () => {
  afterEach(() => {
    ReaderStore.get().set({ documentId: null, page: 1, scannedPages: {} });
    OcrStore.set({ documentId: null, pages: {} });
  });

  it.each<[string, boolean, OcrResult | null, boolean]>([
    ['a scanned page not recognised yet', true, null, true],
    ['a scanned page whose recognition reads badly', true, recognised(0.5), true],
    ['a scanned page whose recognised text reads well (sent as text)', true, recognised(0.8), false],
    ['a page with a text layer', false, null, false],
  ])('%s: the hint that the image is sent shows %s', (_case, scanned, ocr, shown) => {
    ReaderStore.get().set({ documentId: 'doc', page: 4, scannedPages: { 4: scanned } });
    OcrStore.set({ documentId: 'doc', pages: ocr ? { 4: { status: 'done', ocr, aspect: 1.4 } } : {} });
    expect(renderToStaticMarkup(<PageTab />).includes(IMAGE_HINT)).toBe(shown);
  });
});
