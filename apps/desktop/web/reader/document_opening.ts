// A document's life in the reader: its bytes loaded with the PDF engine, the store's start
// values, and the facts recorded about the book on the way (page count, text layer, language,
// thumbnail).
//
// Invariants: an opening is cancelled by the next one (or by the reader closing); after every wait
// it checks that it is still wanted and destroys what it loaded otherwise. Facts are recorded only
// while the same document is open, each only when it differs from the stored value; the thumbnail
// and its save are background work whose failures are dropped.

import { CommandApi } from '../api/commands';
import { normalizeError } from '../api/errors';
import type { DocumentMetaUpdate } from '../api/types';
import { type CurrentDocument, DocumentsStore } from '../stores/documents';
import { LibraryStore } from '../stores/library';
import { SettingsStore } from '../stores/settings';
import { sample_document_text } from '../stores/page_text';
import { openingValues, ReaderStore, type Size } from '../stores/reader_store';
import { detect_language } from '../text/detect_language';
import { thumbnail_image } from './page_images';
import { measure_apart, type ApartMeasuring } from './page_sizes';
import {
  measure_page_sizes,
  open_pdf,
  release_page_objects,
  type PdfDocument,
  type PdfLoad,
} from './pdf';

/** Files up to this size get a worker and a copy of their own for measuring their pages. */
export const MEASURING_COPY_LIMIT = 64 * 1024 * 1024;
/** Books up to this many pages are measured on the shown document: the engine's objects for so
 *  few pages cost less than a measuring worker, which held ~4 MB more for seconds after it ended
 *  on a 20-page book and ~9 MB on a 100-page one. */
export const SHOWN_MEASURING_PAGES = 100;

/** A language is taken without asking from this confidence on. */
export const LANGUAGE_CONFIDENCE = 0.6;
/** Non-space characters of the sample that make a text layer. */
export const TEXT_LAYER_CHARS = 40;

export interface OpeningHooks {
  /** The PDF is loaded; every page is assumed to have page 1's size. */
  loaded(pdf: PdfDocument, assumed: Size[]): void;
  /** Real page sizes from `firstPage` on (null: unreadable, the assumed size stays). */
  measured?(firstPage: number, sizes: (Size | null)[]): void;
  failed(message: string): void;
}

export interface OpeningDeps {
  readBytes(id: string): Promise<Uint8Array>;
  openPdf(bytes: Uint8Array): PdfLoad;
  /** Measures the pages of a copy of the file apart from the page (reader/page_sizes.ts). */
  measureApart(
    bytes: Uint8Array,
    pages: number,
    wanted: () => boolean,
    batch: (firstPage: number, sizes: (Size | null)[]) => void,
  ): ApartMeasuring;
  recordFacts(pdf: PdfDocument, opened: CurrentDocument): Promise<void>;
}

const defaultDeps: OpeningDeps = {
  readBytes: (id) => CommandApi.readDocumentBytes(id),
  openPdf: open_pdf,
  measureApart: measure_apart,
  recordFacts: (pdf, opened) => recordDocumentFacts(pdf, opened),
};

/**
 * Opens `current` in the reader store. Returns the function that cancels it: the load stops, the
 * loaded document is destroyed and the store's `pdf` becomes null.
 */
export function openDocument(
  current: CurrentDocument,
  hooks: OpeningHooks,
  deps: OpeningDeps = defaultDeps,
): () => void {
  const id = current.document.id;
  let cancelled = false;
  let load: PdfLoad | null = null;
  let apart: ApartMeasuring | null = null;

  ReaderStore.get().reset(openingValues(current, SettingsStore.get().settings));

  const run = async () => {
    try {
      const bytes = await deps.readBytes(id);
      if (cancelled) return;
      // The engine takes the bytes it is given: the measuring worker gets a copy of its own,
      // made before the page count is known and dropped unused when the book is short. A large
      // file is measured on the shown document: a second copy would cost more for a while than
      // the page objects it saves.
      const sizingBytes = hooks.measured && bytes.byteLength <= MEASURING_COPY_LIMIT ? bytes.slice() : null;
      load = deps.openPdf(bytes);
      const pdf = await load.promise;
      if (cancelled) return;
      const first = (await pdf.getPage(1)).getViewport({ scale: 1 });
      if (cancelled) return;
      const size = { width: first.width, height: first.height };
      hooks.loaded(
        pdf,
        Array.from({ length: pdf.numPages }, () => size),
      );
      const reader = ReaderStore.get();
      reader.set({ pdf, numPages: pdf.numPages });
      if (reader.page > pdf.numPages) reader.set({ page: 1, fraction: 0 });
      const apartBytes = pdf.numPages > SHOWN_MEASURING_PAGES ? sizingBytes : null;
      const measuring = hooks.measured ? measure(pdf, apartBytes, hooks.measured) : null;
      await deps.recordFacts(pdf, current);
      await measuring;
    } catch (error) {
      if (!cancelled) hooks.failed(normalizeError(error).message);
    }
  };
  // Every page of a long book is measured in a worker of its own that ends after: the engine's
  // object for every page goes with it (a 2,000-page book measured on the shown document kept
  // ~40 MB for as long as it was open). The shown one measures a short book, and any book when the
  // worker cannot or the file is large.
  const measure = async (
    pdf: PdfDocument,
    sizingBytes: Uint8Array | null,
    measured: NonNullable<OpeningHooks['measured']>,
  ) => {
    const wanted = () => !cancelled && ReaderStore.get().pdf === pdf;
    if (sizingBytes) {
      apart = deps.measureApart(sizingBytes, pdf.numPages, wanted, measured);
      const done = await apart.done;
      apart = null;
      if (done || !wanted()) return;
    }
    await measure_page_sizes(pdf, wanted, measured);
    await release_page_objects(pdf, wanted);
  };

  void run();

  return () => {
    cancelled = true;
    if (ReaderStore.get().documentId === id) ReaderStore.get().set({ pdf: null });
    void load?.destroy().catch(() => undefined);
    apart?.stop();
    apart = null;
  };
}

/** Non-space characters of a text, counted up to the limit. */
function moreVisibleThan(text: string, limit: number): boolean {
  let count = 0;
  for (const ch of text) if (!/\s/u.test(ch) && ++count > limit) return true;
  return false;
}

/**
 * Records what the reader learnt about the book: its page count, whether it has a text layer, its
 * language (or a suggestion for the language banner) and, when the library has none, a thumbnail.
 */
export async function recordDocumentFacts(
  pdf: PdfDocument,
  opened: CurrentDocument,
  makeThumbnail: (pdf: PdfDocument) => Promise<string> = thumbnail_image,
): Promise<void> {
  const id = opened.document.id;
  const open = () => ReaderStore.get().documentId === id && ReaderStore.get().pdf === pdf;
  const stored = () => {
    const current = DocumentsStore.get().current;
    return current?.document.id === id ? current.document : opened.document;
  };
  const update = async (change: Omit<DocumentMetaUpdate, 'id'>) => {
    if (open()) await DocumentsStore.get().updateDocument({ id, ...change });
  };

  if (stored().pageCount !== pdf.numPages) await update({ pageCount: pdf.numPages });
  if (!open()) return;

  const sample = await sample_document_text(pdf);
  if (!open()) return;
  const hasTextLayer = moreVisibleThan(sample, TEXT_LAYER_CHARS);
  if (stored().hasTextLayer !== hasTextLayer) await update({ hasTextLayer });
  if (!open()) return;

  if (!stored().sourceLanguage && hasTextLayer) {
    const detected = detect_language(sample);
    if (detected.language && detected.confidence >= LANGUAGE_CONFIDENCE) {
      ReaderStore.get().set({ sourceLanguage: detected.language });
      await update({ sourceLanguage: detected.language });
    } else {
      ReaderStore.get().set({ languageSuggestion: detected });
    }
  }
  if (!open()) return;

  const entry = LibraryStore.get().library.find((book) => book.id === id);
  if (entry?.thumbnail) return;
  try {
    const dataUrl = await makeThumbnail(pdf);
    await CommandApi.saveThumbnail(id, dataUrl).catch(() => undefined);
    await LibraryStore.get().refreshLibrary();
  } catch {
    // The library shows its placeholder cover instead.
  }
}
