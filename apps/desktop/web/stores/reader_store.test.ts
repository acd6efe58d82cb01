import { beforeEach, describe, expect, it } from 'vitest';
import type { Document, ReadingProgress } from '../api/types';
import type { CurrentDocument } from './documents';
import {
  fitScale,
  MAX_SCALE,
  MIN_SCALE,
  normalRotation,
  openingValues,
  ReaderStore,
} from './reader_store';
import { defaultSettings } from './testing';

const store = () => ReaderStore.get();

beforeEach(() => {
  ReaderStore.set(ReaderStore.initial(), true);
});

describe('goTo', () => {
  it.each([
    [120, 0, 1],
    [120, 3.6, 4],
    [120, 999, 120],
    [120, -5, 1],
    [0, 7, 1], // nothing loaded yet
    [120, Number.NaN, 1],
  ])('on a book of %i pages, goTo(%d) goes to page %i', (numPages, target, page) => {
    store().set({ numPages });
    store().goTo(target, 0.25);
    expect(store().page).toBe(page);
    expect(store().fraction).toBe(0.25);
    expect(store().navigation).toMatchObject({ page, fraction: 0.25 });
  });

  it('numbers every jump, so a second jump to the same page scrolls again', () => {
    store().set({ numPages: 10 });
    store().goTo(3);
    const first = store().navigation!;
    store().goTo(3);
    expect(store().navigation!.seq).toBe(first.seq + 1);
    expect(store().fraction).toBe(0);
  });
});

describe('zoomBy', () => {
  it.each([
    [1, 1.15, 1.15],
    [1.15, 1.15, 1.32],
    [4.9, 1.15, 5],
    [5, 1.15, 5],
    [0.26, 1 / 1.15, 0.25],
    [0.25, 1 / 1.15, 0.25],
  ])('from %d by %d gives %d in custom mode', (scale, factor, expected) => {
    store().set({ scale, zoomMode: 'fit-width' });
    store().zoomBy(factor);
    expect(store().scale).toBe(expected);
    expect(store().zoomMode).toBe('custom');
  });
});

describe('markPage', () => {
  it('records a page once and leaves the state alone when nothing changes', () => {
    store().markPage(3, true);
    const marked = store();
    expect(marked.scannedPages).toEqual({ 3: true });
    store().markPage(3, true);
    expect(store()).toBe(marked);
    store().markPage(3, false);
    store().markPage(4, true);
    expect(store().scannedPages).toEqual({ 3: false, 4: true });
  });
});

describe('reset', () => {
  it('clears the per-document state and keeps zoom, layout, rotation and box mode', () => {
    store().set({
      numPages: 50,
      page: 12,
      fraction: 0.4,
      scale: 2,
      zoomMode: 'custom',
      viewMode: 'single',
      rotation: 90,
      boxMode: true,
      searchOpen: true,
      scannedPages: { 2: true },
      askContext: { text: 'x', page: 2 },
      languageSuggestion: { language: 'de', confidence: 0.4 },
    });
    store().reset({ documentId: 'b', page: 3 });
    expect(store()).toMatchObject({
      documentId: 'b',
      numPages: 0,
      page: 3,
      fraction: 0,
      scale: 2,
      zoomMode: 'custom',
      viewMode: 'single',
      rotation: 90,
      boxMode: true,
      searchOpen: false,
      scannedPages: {},
      askContext: null,
      languageSuggestion: null,
      navigation: null,
      pdf: null,
    });
  });
});

function current(progress: ReadingProgress | null, startPage?: number): CurrentDocument {
  const document: Document = {
    id: 'doc-1',
    fileHash: 'h',
    filePath: '/b.pdf',
    fileName: 'b.pdf',
    title: 'B',
    pageCount: 200,
    sourceLanguage: 'fr',
    hasTextLayer: true,
    createdAt: '',
    lastOpenedAt: null,
    syncEnabled: false,
    folderId: null,
  };
  return startPage === undefined ? { document, progress } : { document, progress, startPage };
}

describe('openingValues', () => {
  it('reopens at the stored position, zoom and layout', () => {
    const progress: ReadingProgress = {
      documentId: 'doc-1',
      pageNumber: 37,
      scrollFraction: 0.5,
      zoom: 1.4,
      viewMode: 'single',
      rotation: 270,
    };
    expect(openingValues(current(progress, 9), defaultSettings())).toEqual({
      documentId: 'doc-1',
      sourceLanguage: 'fr',
      page: 37,
      fraction: 0.5,
      viewMode: 'single',
      rotation: 270,
      zoomMode: 'custom',
      scale: 1.4,
    });
  });

  it('without progress starts at the start page with the reading settings', () => {
    const settings = defaultSettings();
    settings.reading.viewMode = 'single';
    settings.reading.defaultZoom = 'fit-page';
    expect(openingValues(current(null, 9), settings)).toMatchObject({
      page: 9,
      fraction: 0,
      viewMode: 'single',
      rotation: 0,
      zoomMode: 'fit-page',
      scale: 1,
    });
    expect(openingValues(current(null), null)).toMatchObject({
      page: 1,
      viewMode: 'continuous',
      zoomMode: 'fit-width',
    });
  });

  it.each([
    [-1, MIN_SCALE],
    [0, MIN_SCALE],
    [1e308, MAX_SCALE],
    [Number.POSITIVE_INFINITY, MAX_SCALE],
    [2.5, 2.5],
  ])('opens a stored zoom of %d at %d', (zoom, scale) => {
    const progress: ReadingProgress = {
      documentId: 'doc-1',
      pageNumber: 2,
      scrollFraction: 0,
      zoom,
      viewMode: 'continuous',
      rotation: 0,
    };
    expect(openingValues(current(progress), defaultSettings())).toMatchObject({
      zoomMode: 'custom',
      scale,
    });
  });

  it('reads rotations as quarter turns', () => {
    expect([0, 90, 180, 270, 360, 450, -90, 89].map(normalRotation)).toEqual([
      0, 90, 180, 270, 0, 90, 270, 90,
    ]);
  });
});

describe('fitScale', () => {
  const letter = { width: 612, height: 792 };
  const view = { width: 1000, height: 700 };

  it.each([
    ['fit-width', 0, 1.555], // (1000 − 48) ÷ 612, rounded down
    ['fit-page', 0, 0.823], // (700 − 48) ÷ 792
    ['fit-width', 90, 1.202], // 952 ÷ 792: the page lies on its side
    ['fit-page', 90, 1.065], // min(952 ÷ 792, 652 ÷ 612)
    ['actual', 90, 1],
  ] as const)('%s at %i°', (mode, rotation, expected) => {
    expect(fitScale(mode, letter, rotation, view)).toBe(expected);
  });

  it('leaves a custom zoom alone and clamps the fitted scale', () => {
    expect(fitScale('custom', letter, 0, view)).toBeNull();
    expect(fitScale('fit-width', { width: 10, height: 10 }, 0, view)).toBe(5);
    expect(fitScale('fit-width', { width: 20000, height: 10 }, 0, view)).toBe(0.25);
  });
});
