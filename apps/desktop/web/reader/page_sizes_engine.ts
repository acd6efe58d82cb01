// The engine's measuring for a file page_tree.ts does not read. The measuring worker imports this
// only then: it loads the PDF engine's worker code into that thread, so the engine parses there
// and starts no worker of its own.

import { getDocument } from 'pdfjs-dist';
import engineUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import type { Size } from '../stores/reader_store';
import { measure_page_sizes } from './pdf';

export async function measure_with_engine(
  bytes: Uint8Array,
  batch: (firstPage: number, sizes: (Size | null)[]) => void,
): Promise<void> {
  await import(/* @vite-ignore */ engineUrl);
  // Sizes need no character maps or fonts; the engine's defaults for them look for a document.
  const doc = await getDocument({ data: bytes, isEvalSupported: false, useWorkerFetch: false }).promise;
  await measure_page_sizes(doc, () => true, batch);
}
