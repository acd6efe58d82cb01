// The PDF engine as the reader uses it: opening a book from its bytes, and the page a link
// destination points to. The engine's worker and data files are set up in reader/pdf_setup.ts.

import { getDocument, type PDFDocumentProxy } from 'pdfjs-dist';
import type { Size } from '../stores/reader_store';
import { SIZE_BATCH } from './layout';
import { nextTurn } from './next_turn';
import { PDF_DATA_OPTIONS } from './pdf_setup';

export type PdfDocument = PDFDocumentProxy;

/** The running load of a book: its document once parsed, and a way to stop it. */
export interface PdfLoad {
  promise: Promise<PdfDocument>;
  /** Stops the load and destroys whatever it loaded. */
  destroy(): Promise<void>;
}

/** Opens a book with the PDF engine from the file's bytes. */
export function open_pdf(bytes: Uint8Array): PdfLoad {
  const task = getDocument({ data: bytes, ...PDF_DATA_OPTIONS });
  return { promise: task.promise, destroy: () => task.destroy() };
}

/** What release_page_objects needs of a document. */
export interface CleanableDocument {
  cleanup(keepLoadedFonts?: boolean): Promise<void>;
}

const RELEASE_RETRY_MS = 2000;

/**
 * Lets the engine drop what it keeps for every page it was asked about (the page objects of
 * measuring a whole book stay otherwise, on both threads, for as long as the book is open); the
 * pages still shown are asked for again when drawn. The engine refuses while a page is drawing:
 * then it is tried again a little later, until `stillOpen` says the book is gone.
 */
export async function release_page_objects(
  doc: CleanableDocument,
  stillOpen: () => boolean,
  retryMs = RELEASE_RETRY_MS,
): Promise<void> {
  while (stillOpen()) {
    try {
      await doc.cleanup(true);
      return;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, retryMs));
    }
  }
}

/** What measure_page_sizes needs of a document. */
export interface SizedDocument {
  numPages: number;
  getPage(number: number): Promise<{ getViewport(params: { scale: number }): Size }>;
}

/**
 * Reads every page's size at scale 1 in batches of SIZE_BATCH, handing each batch to `batch`
 * (null for a page whose size cannot be read) and giving the thread back between batches; stops
 * once `wanted` says no. The engine keeps an object for every page it was asked about, in both
 * threads, for as long as the document lives: measure in a worker that ends after (page_sizes.ts).
 */
export async function measure_page_sizes(
  doc: SizedDocument,
  wanted: () => boolean,
  batch: (firstPage: number, sizes: (Size | null)[]) => void,
): Promise<void> {
  for (let first = 1; first <= doc.numPages; first += SIZE_BATCH) {
    if (!wanted()) return;
    const pages = [];
    for (let p = first; p < first + SIZE_BATCH && p <= doc.numPages; p++) pages.push(p);
    const measured = await Promise.all(pages.map((p) => pageSize(doc, p)));
    if (!wanted()) return;
    batch(first, measured);
    await nextTurn();
  }
}

async function pageSize(doc: SizedDocument, number: number): Promise<Size | null> {
  try {
    const { width, height } = (await doc.getPage(number)).getViewport({ scale: 1 });
    return { width, height };
  } catch {
    // A page whose size cannot be read keeps the assumed one.
    return null;
  }
}

/** What link_target_page needs of a document. */
export interface DestinationSource {
  getDestination(name: string): Promise<unknown[] | null>;
  getPageIndex(ref: { num: number; gen: number }): Promise<number>;
}

/**
 * The 1-based page a link destination points to: a named destination is looked up first; an
 * explicit one starts with a 0-based page index or a page reference. Null when it leads nowhere.
 */
export async function link_target_page(
  doc: DestinationSource,
  dest: unknown,
): Promise<number | null> {
  try {
    const explicit = typeof dest === 'string' ? await doc.getDestination(dest) : dest;
    if (!Array.isArray(explicit) || explicit.length === 0) return null;
    const target: unknown = explicit[0];
    let index: number;
    if (typeof target === 'number') {
      index = target;
    } else if (isRef(target)) {
      index = await doc.getPageIndex(target);
    } else {
      return null;
    }
    return Number.isInteger(index) && index >= 0 ? index + 1 : null;
  } catch {
    return null;
  }
}

function isRef(value: unknown): value is { num: number; gen: number } {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as { num?: unknown }).num === 'number' &&
    typeof (value as { gen?: unknown }).gen === 'number'
  );
}
