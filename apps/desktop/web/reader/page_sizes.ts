// Page sizes read in a worker of their own, on a copy of the file: read from its page tree
// (pdf/page_tree.ts), or by the PDF engine there when that cannot be read, so the object the engine
// keeps for every page it was asked about lives and dies with that worker. Measured from the page
// on a document of its own, a 2,000-page book still left ~7 MB of page proxies and their heap
// behind in the page for as long as it was open.

import { client_log } from '../api/invoke';
import type { Size } from '../stores/reader_store';

/**
 * A measuring worker that posts no batch for this long is ended, and the shown document measures.
 * The page-tree reader's worst case within the limits of pdf/pdf_objects.ts (its streams
 * inflating to 256 MiB) takes about ten seconds on a busy machine; the engine there posts a batch
 * every few dozen pages.
 */
export const MEASURING_TIME_LIMIT = 30_000;

/** What the measuring worker is sent: the file, and the page count of the shown document. */
export interface PageSizesRequest {
  bytes: Uint8Array;
  pages: number;
}

/** What the measuring worker posts (the engine's own messages on that channel have no kind). */
export type PageSizesMessage =
  | { kind: 'page-sizes'; first: number; sizes: (Size | null)[] }
  | { kind: 'page-sizes-end'; measured: true }
  | { kind: 'page-sizes-end'; measured: false; error: string };

/** The part of a Worker that measuring uses. */
export interface SizesWorker {
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
}

/** A running measurement in the worker. */
export interface ApartMeasuring {
  /** True once every page was measured or `stop` was called; false when the worker could not
   *  measure the book (it did not start, failed, or the engine could not open the file there). */
  done: Promise<boolean>;
  stop(): void;
}

function startSizesWorker(): SizesWorker {
  return new Worker(new URL('./page_sizes_worker.ts', import.meta.url), { type: 'module' });
}

/**
 * Measures every page of the file in `bytes` (which go to the worker: the caller keeps no use of
 * them), handing each batch to `batch` while `wanted` says yes; the worker ends with the
 * measurement, or as soon as it is no longer wanted. A measurement that does not cover pages 1 to
 * `pages` in order counts as failed: the shown document measures again.
 */
export function measure_apart(
  bytes: Uint8Array,
  pages: number,
  wanted: () => boolean,
  batch: (firstPage: number, sizes: (Size | null)[]) => void,
  makeWorker: () => SizesWorker = startSizesWorker,
): ApartMeasuring {
  let worker: SizesWorker | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let resolve: (measured: boolean) => void = () => undefined;
  const done = new Promise<boolean>((r) => (resolve = r));
  // `why` says why the worker could not measure.
  const finish = (measured: boolean, why?: string) => {
    clearTimeout(timer);
    if (why !== undefined) client_log('warn', `page sizes: measured on the shown document, ${why}`);
    if (worker) {
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
    }
    worker = null;
    resolve(measured);
  };
  try {
    worker = makeWorker();
  } catch (e) {
    finish(false, `no measuring worker: ${String(e)}`);
    return { done, stop: () => undefined };
  }
  // Runs until the next batch: a worker stuck in a file (or in the engine) is ended.
  const waitForBatch = () => {
    clearTimeout(timer);
    timer = setTimeout(
      () => finish(false, `the measuring worker posted no sizes for ${MEASURING_TIME_LIMIT / 1000} s`),
      MEASURING_TIME_LIMIT,
    );
  };
  // The first page after those measured so far; null once a batch came out of order.
  let next: number | null = 1;
  worker.onmessage = (event) => {
    const message = event.data as PageSizesMessage | null;
    if (message?.kind === 'page-sizes-end') {
      if (!message.measured) finish(false, `the measuring worker failed: ${message.error}`);
      else if (next !== pages + 1) finish(false, `the measuring worker's batches did not cover pages 1 to ${pages}`);
      else finish(true);
    } else if (message?.kind === 'page-sizes') {
      if (!wanted()) return finish(true);
      next = message.first === next ? next + message.sizes.length : null;
      batch(message.first, message.sizes);
      waitForBatch();
    }
  };
  worker.onerror = (event) =>
    finish(false, `the measuring worker failed: ${event.message || 'the worker stopped'}`);
  const request: PageSizesRequest = { bytes, pages };
  worker.postMessage(request, [bytes.buffer]);
  waitForBatch();
  return { done, stop: () => finish(true) };
}
