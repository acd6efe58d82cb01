// The measuring worker of page_sizes.ts: it loads the PDF engine's worker code into this thread,
// so the engine parses here and starts no worker of its own, and posts the page sizes in batches.

import { getDocument } from 'pdfjs-dist';
import engineUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import type { PageSizesMessage } from './page_sizes';
import { measure_page_sizes } from './pdf';

const scope = self as unknown as {
  postMessage(message: PageSizesMessage): void;
  addEventListener(type: 'message', listener: (event: MessageEvent) => void): void;
};

scope.addEventListener('message', (event) => {
  // The engine's worker code listens and answers on this channel as well.
  if (event.data instanceof Uint8Array) void measure(event.data);
});

async function measure(bytes: Uint8Array) {
  try {
    await import(/* @vite-ignore */ engineUrl);
    // Sizes need no character maps or fonts; the engine's defaults for them look for a document.
    const doc = await getDocument({ data: bytes, isEvalSupported: false, useWorkerFetch: false }).promise;
    await measure_page_sizes(
      doc,
      () => true,
      (first, sizes) => scope.postMessage({ kind: 'page-sizes', first, sizes }),
    );
  } catch (e) {
    // The shown document measures instead.
    scope.postMessage({ kind: 'page-sizes-end', measured: false, error: String(e) });
    return;
  }
  scope.postMessage({ kind: 'page-sizes-end', measured: true });
}
