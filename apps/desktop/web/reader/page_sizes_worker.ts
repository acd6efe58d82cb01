// The measuring worker of page_sizes.ts: it reads the sizes from the file's page tree
// (pdf/page_tree.ts) and posts them in batches. A file that reader refuses, or whose page count is
// not the shown document's, is measured by the engine, whose code is loaded only then.

import type { Size } from '../stores/reader_store';
import { SIZE_BATCH } from './layout';
import { nextTurn } from './next_turn';
import type { PageSizesMessage, PageSizesRequest } from './page_sizes';
import { read_page_sizes } from '../pdf/page_tree';

const scope = self as unknown as {
  postMessage(message: PageSizesMessage): void;
  addEventListener(type: 'message', listener: (event: MessageEvent) => void): void;
};

scope.addEventListener('message', (event) => {
  // Once loaded, the engine's worker code listens and answers on this channel as well.
  const request = event.data as Partial<PageSizesRequest> | null;
  if (request?.bytes instanceof Uint8Array && typeof request.pages === 'number') {
    void measure(request.bytes, request.pages);
  }
});

const post = (first: number, sizes: (Size | null)[]) =>
  scope.postMessage({ kind: 'page-sizes', first, sizes });

async function measure(bytes: Uint8Array, pages: number) {
  try {
    const sizes = read_page_sizes(bytes);
    if (sizes?.length === pages) {
      for (let first = 1; first <= sizes.length; first += SIZE_BATCH) {
        post(first, sizes.slice(first - 1, first - 1 + SIZE_BATCH));
        await nextTurn();
      }
    } else {
      const { measure_with_engine } = await import('./page_sizes_engine');
      await measure_with_engine(bytes, post);
    }
  } catch (e) {
    // The shown document measures instead.
    scope.postMessage({ kind: 'page-sizes-end', measured: false, error: String(e) });
    return;
  }
  scope.postMessage({ kind: 'page-sizes-end', measured: true });
}
