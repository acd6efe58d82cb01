/// <reference types="node" />
// Building the text layer of a dense page: the reader's (words placed where the page draws them)
// beside PDF.js's own TextLayer on the same page in the same engine (Debian's Chromium), the two
// sides alternating run by run. The operator list and the text content are fetched before the
// clock starts on both sides: the reader reads the operator list while the canvas draws. The
// reader's measured word widths stay known from run to run, as they do from page to page.
//
// Run: npx vite-node bench/text_layer_bench.ts (needs /usr/bin/chromium). The real books are the
// window tier's, fetched into its cache (build/release/doc-books) when it has not fetched them yet;
// a book that cannot be fetched is named and makes the run fail after the other pages.

import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { DOC_BOOKS, docBook } from '../../../../tests/e2e/window/doc_books.mjs';
import { median, spread, startBenchBrowser, WEB } from './browser_bench';
import { buildPdf } from './pdf_page';

const RUNS = 30;
const BOOKS = resolve(WEB, '../../../build/release/doc-books');

const cases: { name: string; bytes: Uint8Array; page: number }[] = [
  {
    name: 'generated two-column page',
    bytes: buildPdf([{ wordsPerLine: 7, linesPerColumn: 60, fontSize: 9, lineHeight: 11.5 }]),
    page: 1,
  },
];
for (const [file, page] of [['libtasn1.pdf', 3], ['valgrind_manual.pdf', 30], ['charis-history.pdf', 1]] as const) {
  try {
    const entry = DOC_BOOKS.find((book) => book.file === file)!;
    cases.push({ name: `${file} page ${page}`, bytes: readFileSync(docBook(entry, BOOKS)), page });
  } catch (error) {
    console.error(`${file}: not measured: ${error instanceof Error ? error.message : String(error)}`);
    process.exitCode = 1;
  }
}

const { browser, origin, close } = await startBenchBrowser();

try {
  for (const { name, bytes, page: pageNumber } of cases) {
    const page = await browser.newPage({ viewport: { width: 1440, height: 1200 } });
    await page.goto(`${origin}/bench/text_layer.html`);
    await page.waitForFunction(() => 'benchSetup' in window, null, { timeout: 60_000 });
    const items = await page.evaluate(
      ([data, n]) => (window as unknown as { benchSetup(b: number[], p: number, s: number): Promise<number> }).benchSetup(data, n, 1),
      [Array.from(bytes), pageNumber] as const,
    );
    const times = { stock: [] as number[], ours: [] as number[] };
    const spans = { stock: 0, ours: 0 };
    for (let run = 0; run < RUNS + 3; run++) {
      // Alternating sides, and which side goes first, run by run.
      const order = run % 2 === 0 ? (['stock', 'ours'] as const) : (['ours', 'stock'] as const);
      for (const side of order) {
        const result = await page.evaluate(
          (s) => (window as unknown as { benchBuild(s: string): Promise<{ ms: number; spans: number }> }).benchBuild(s),
          side,
        );
        spans[side] = result.spans;
        // The first runs warm the engine up.
        if (run >= 3) times[side].push(result.ms);
      }
    }
    await page.close();
    const ours = median(times.ours);
    const stock = median(times.stock);
    console.log(
      `${name} (${items} items): ours ${spread(times.ours)} ms min/median/max (${spans.ours} spans), ` +
        `PDF.js TextLayer ${spread(times.stock)} ms (${spans.stock} spans), ratio of medians ${(ours / stock).toFixed(2)}`,
    );
  }
} finally {
  await close();
}
