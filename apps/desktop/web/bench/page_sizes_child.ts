/// <reference types="node" />
// One run of page_sizes_bench.ts in a process of its own: every page's size of the file named on
// the command line, read by the page-size reader or measured by the engine as the measuring worker
// runs it (its worker code in this thread, batches of SIZE_BATCH), the code of either loaded
// before the clock starts. The engine is loaded only for its own runs, as in the measuring worker
// (its legacy build, which Node runs, also puts slower polyfills in place of built-ins such as
// Array.prototype.push). Prints one line of JSON.

import { readFileSync } from 'node:fs';
import { SIZE_BATCH } from '../reader/layout';
import { read_page_sizes } from '../pdf/page_tree';

const [side, path] = process.argv.slice(2);

const ENGINE_WORKER: string = 'pdfjs-dist/legacy/build/pdf.worker.mjs';
const pdfjs = side === 'engine' ? await import('pdfjs-dist/legacy/build/pdf.mjs') : null;
if (pdfjs) await import(/* @vite-ignore */ ENGINE_WORKER);

async function engine(bytes: Uint8Array): Promise<number | null> {
  const task = pdfjs!.getDocument({ data: bytes, isEvalSupported: false, useWorkerFetch: false, verbosity: 0 });
  try {
    // A file the engine cannot open either measures nothing.
    const doc = await task.promise.catch(() => null);
    if (!doc) return null;
    let measured = 0;
    for (let first = 1; first <= doc.numPages; first += SIZE_BATCH) {
      const pages = [];
      for (let p = first; p < first + SIZE_BATCH && p <= doc.numPages; p++) pages.push(p);
      const sizes = await Promise.all(pages.map((p) => doc.getPage(p).then((page) => page.getViewport({ scale: 1 }), () => null)));
      measured += sizes.filter((size) => size !== null).length;
    }
    return measured;
  } finally {
    await task.destroy();
  }
}

const bytes = new Uint8Array(readFileSync(path!));
(globalThis as { gc?: () => void }).gc?.();
const before = process.memoryUsage().rss;
const started = performance.now();
const pages = side === 'reader' ? (read_page_sizes(bytes)?.length ?? null) : await engine(bytes);
const ms = performance.now() - started;
// This process's own high-water mark: getrusage's maxRSS keeps the bench's, from before the exec.
const hwm = /^VmHWM:\s+(\d+) kB$/m.exec(readFileSync('/proc/self/status', 'utf8'));
const peak = hwm ? Number(hwm[1]) * 1024 : process.resourceUsage().maxRSS * 1024;
console.log(JSON.stringify({ ms, peak, before, pages }));
