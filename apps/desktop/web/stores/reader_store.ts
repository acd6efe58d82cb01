// The state of the open document as the reader shows it: the loaded PDF, the current page and the
// position within it, zoom, layout, rotation, the document's language, which pages are scanned,
// and the transient selection, word, popover and mode flags.
//
// Invariants: `reset` starts every document from clean transient state but keeps zoom, layout,
// rotation and box mode unless given; `page` always lies in 1 … `numPages` (1 while nothing is
// loaded) once set through `goTo`; every `goTo` makes a new `navigation` value, so two jumps to
// the same page both scroll. Each press on the pages and each selection the reader takes up is a
// new gesture (`newGesture`): work a gesture started that awaits before it writes its outcome
// (page text, an IPC answer) writes only while `sameGesture` holds, so nothing a click started
// lands after the next press, however busy the machine.

import type { PDFDocumentProxy } from 'pdfjs-dist';
import type { ReadingProgress, Settings } from '../api/types';
import type { DetectionResult } from '../text/detect_language';
import type { PassageContext } from '../text/selection_context';
import type { CurrentDocument } from './documents';
import { createStore } from './create_store';

export type ZoomMode = 'fit-width' | 'fit-page' | 'actual' | 'custom';
export type ViewMode = 'continuous' | 'single';

/** A rectangle on screen, in CSS pixels of the window. */
export interface ScreenRect {
  top: number;
  left: number;
  bottom: number;
  right: number;
}

export interface ReaderTextSelection {
  text: string;
  page: number;
  rect: ScreenRect;
}

export interface ReaderWord {
  word: string;
  sentence: string;
  page: number;
  rect: ScreenRect;
}

export interface ReaderPopover {
  id: number;
  context: PassageContext;
  page: number;
  rect: ScreenRect;
  origin: string;
  /** The boxed area of a scanned page, when the popover translates one. */
  image?: { region: { x: number; y: number; w: number; h: number } };
}

export interface Navigation {
  page: number;
  fraction: number;
  seq: number;
}

export interface AskContext {
  text: string;
  page: number;
}

export interface ReaderValues {
  documentId: string | null;
  pdf: PDFDocumentProxy | null;
  numPages: number;
  page: number;
  fraction: number;
  zoomMode: ZoomMode;
  scale: number;
  viewMode: ViewMode;
  rotation: number;
  sourceLanguage: string | null;
  /** Page number → true when the page has no usable text layer, false when it has one. */
  scannedPages: Record<number, boolean>;
  selection: ReaderTextSelection | null;
  word: ReaderWord | null;
  popover: ReaderPopover | null;
  searchOpen: boolean;
  languageSuggestion: DetectionResult | null;
  boxMode: boolean;
  askContext: AskContext | null;
  navigation: Navigation | null;
}

export interface ReaderState extends ReaderValues {
  reset(values: Partial<ReaderValues>): void;
  set(partial: Partial<ReaderValues>): void;
  goTo(page: number, fraction?: number): void;
  zoomBy(factor: number): void;
  markPage(page: number, scanned: boolean): void;
  /** The id of the next popover. */
  nextPopoverId(): number;
  /** A press on the pages or a selection: what earlier gestures still await is given up. */
  newGesture(): void;
  /** A check that no gesture came in after this call. */
  sameGesture(): () => boolean;
}

export const MIN_SCALE = 0.25;
export const MAX_SCALE = 5;
/** Margin around the pages, in CSS pixels. */
export const VIEW_MARGIN = 24;
export const POSITION_SAVE_DELAY_MS = 400;
export const ZOOM_STEP = 1.15;

const ZOOM_MODES: readonly ZoomMode[] = ['fit-width', 'fit-page', 'actual', 'custom'];
const VIEW_MODES: readonly ViewMode[] = ['continuous', 'single'];

export function clampScale(scale: number): number {
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale));
}

/** A setting or stored text as a zoom mode, or null when it names none. */
export function asZoomMode(value: unknown): ZoomMode | null {
  return ZOOM_MODES.includes(value as ZoomMode) ? (value as ZoomMode) : null;
}

export function asViewMode(value: unknown): ViewMode | null {
  return VIEW_MODES.includes(value as ViewMode) ? (value as ViewMode) : null;
}

/** The transient and per-document fields every opening starts from. */
function cleared(): Partial<ReaderValues> {
  return {
    pdf: null,
    numPages: 0,
    page: 1,
    fraction: 0,
    scannedPages: {},
    selection: null,
    word: null,
    popover: null,
    languageSuggestion: null,
    askContext: null,
    navigation: null,
    searchOpen: false,
  };
}

export const ReaderStore = createStore<ReaderState>((set, get) => {
  let popoverCounter = 0;
  let navigationCounter = 0;
  let gestureCounter = 0;

  return {
    documentId: null,
    pdf: null,
    numPages: 0,
    page: 1,
    fraction: 0,
    zoomMode: 'fit-width',
    scale: 1,
    viewMode: 'continuous',
    rotation: 0,
    sourceLanguage: null,
    scannedPages: {},
    selection: null,
    word: null,
    popover: null,
    searchOpen: false,
    languageSuggestion: null,
    boxMode: false,
    askContext: null,
    navigation: null,

    reset(values) {
      set({ ...cleared(), ...values });
    },

    set(partial) {
      set(partial);
    },

    goTo(page, fraction = 0) {
      const last = Math.max(1, get().numPages);
      const target = Math.min(last, Math.max(1, Math.round(page)));
      const whole = Number.isFinite(target) ? target : 1;
      set({ page: whole, fraction, navigation: { page: whole, fraction, seq: ++navigationCounter } });
    },

    zoomBy(factor) {
      const scale = clampScale(Math.round(get().scale * factor * 100) / 100);
      set({ scale, zoomMode: 'custom' });
    },

    markPage(page, scanned) {
      if (get().scannedPages[page] === scanned) return;
      set((s) => ({ scannedPages: { ...s.scannedPages, [page]: scanned } }));
    },

    nextPopoverId: () => ++popoverCounter,

    newGesture() {
      gestureCounter += 1;
    },

    sameGesture() {
      const gesture = gestureCounter;
      return () => gesture === gestureCounter;
    },
  };
});

/**
 * The values a document opens with: the stored position when there is one, else the start page
 * and the reading settings. The zoom is held to the reader's limits.
 */
export function openingValues(
  current: CurrentDocument,
  settings: Settings | null,
): Partial<ReaderValues> {
  const progress: ReadingProgress | null = current.progress;
  return {
    documentId: current.document.id,
    sourceLanguage: current.document.sourceLanguage ?? null,
    page: progress?.pageNumber ?? current.startPage ?? 1,
    fraction: progress?.scrollFraction ?? 0,
    viewMode:
      asViewMode(progress?.viewMode) ?? asViewMode(settings?.reading.viewMode) ?? 'continuous',
    rotation: progress ? normalRotation(progress.rotation) : 0,
    zoomMode: progress
      ? 'custom'
      : (asZoomMode(settings?.reading.defaultZoom) ?? 'fit-width'),
    scale: clampScale(progress?.zoom ?? 1),
  };
}

/** A rotation as one of 0, 90, 180, 270. */
export function normalRotation(degrees: number): number {
  const quarter = Math.round((Number.isFinite(degrees) ? degrees : 0) / 90);
  return (((quarter % 4) + 4) % 4) * 90;
}

export interface Size {
  width: number;
  height: number;
}

/**
 * The scale that fits the current page into the view for a zoom mode other than "custom", or null
 * for "custom". Rounded down to three decimals and clamped.
 */
export function fitScale(
  zoomMode: ZoomMode,
  page: Size,
  rotation: number,
  view: Size,
): number | null {
  if (zoomMode === 'custom') return null;
  if (zoomMode === 'actual') return 1;
  const quarter = rotation % 180 !== 0;
  const pageWidth = quarter ? page.height : page.width;
  const pageHeight = quarter ? page.width : page.height;
  const availableWidth = view.width - 2 * VIEW_MARGIN;
  const availableHeight = view.height - 2 * VIEW_MARGIN;
  let scale = availableWidth / pageWidth;
  if (zoomMode === 'fit-page') scale = Math.min(scale, availableHeight / pageHeight);
  if (!Number.isFinite(scale)) return null;
  return clampScale(Math.floor(scale * 1000) / 1000);
}
