/// <reference types="node" />
// Searching a 2,000-page book in the reader beside the floor: PDF.js's text of every page, one page
// after the other, with a plain indexOf over the same normalised text, in the same engine
// (Debian's Chromium). Prints the time from Enter to the first published progress (beside the
// floor's time for as many pages) and to all hits (beside the floor's whole book), min/median/max,
// the two sides in turns run by run. The reader searches a freshly opened book each run (page texts
// are kept once computed), after its first page is drawn and its page sizes are measured.
//
// Run: npx vite-node bench/search_bench.ts (needs a built dist/ and /usr/bin/chromium).

import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, closeBrowsers } from '../e2e/browser';
import { closeReaders, startReader, startReaderServer, stopReaderServer, waitForDrawn } from '../e2e/reader_session';
import { inTurns, measured, median, spread, timeoutReport, within } from './browser_bench';
import { BOOK_WORDS, longBook } from './books';
import { PROGRESS_PAGES } from '../reader/search';

const PAGES = 2000;
const RUNS = 7;
// Found on one page only (its lines 1 and 10 to 19): every page is searched.
const QUERY = '1500.1';
// How long a run may wait for each step (the first page, the search, the floor's reading) before
// its side counts as timed out: generous, since a busy machine stretches every step.
const STEP_MS = 180_000;

// Accented words, so the normalisation meets more than ASCII.
const pdf = longBook(PAGES, [...BOOK_WORDS, 'café', 'Straße', 'über', 'Mädchen', 'naïve']);

// In the reader's page before its scripts: the moment Enter reaches the search field, the first
// progress shown and the final count.
const PROBE = `
  window.__search = {};
  addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && e.target.matches?.('.search-bar input')) window.__search.start = performance.now();
  }, true);
  new MutationObserver(() => {
    const count = document.querySelector('.search-count')?.textContent ?? '';
    const s = window.__search;
    if (s.start === undefined) return;
    if (s.first === undefined && count.startsWith('Searching')) s.first = performance.now();
    if (s.done === undefined && /^\\d+ \\/ \\d+/.test(count)) { s.done = performance.now(); s.count = count; }
  }).observe(document, { subtree: true, childList: true, characterData: true });`;

const FLOOR_HTML = `<!doctype html><meta charset="utf-8"><script type="module">
  const pdfjs = await import('/pdfjs/build/pdf.mjs');
  pdfjs.GlobalWorkerOptions.workerSrc = '/pdfjs/build/pdf.worker.mjs';
  const fold = (s) => s.toLowerCase().normalize('NFKD')
    .replace(/[\\u0300-\\u036f\\u064b-\\u065f\\u0670\\u0640\\u200c\\u200d]/g, '')
    .replace(/[\\u064a\\u0649]/g, '\\u06cc').replace(/\\u0643/g, '\\u06a9').replace(/[\\u0623\\u0625\\u0622]/g, '\\u0627')
    .replace(/\\s+/g, ' ');
  window.floor = async (query, every) => {
    const data = new Uint8Array(await (await fetch('/book.pdf')).arrayBuffer());
    const doc = await pdfjs.getDocument({ data, cMapUrl: '/pdfjs/cmaps/', cMapPacked: true,
      standardFontDataUrl: '/pdfjs/standard_fonts/', isEvalSupported: false }).promise;
    await doc.getPage(1);
    const q = fold(query.trim());
    const start = performance.now();
    let first;
    let hits = 0;
    for (let p = 1; p <= doc.numPages && hits < 300; p++) {
      const content = await (await doc.getPage(p)).getTextContent();
      const text = fold(content.items.map((i) => i.str + (i.hasEOL ? '\\n' : '')).join(''));
      for (let at = text.indexOf(q); at >= 0 && hits < 300; at = text.indexOf(q, at + q.length)) hits++;
      if (p === every) first = performance.now() - start;
    }
    const all = performance.now() - start;
    await doc.destroy();
    return { first, all, hits };
  };
</script>`;

async function floorServer() {
  const root = dirname(createRequire(import.meta.url).resolve('pdfjs-dist/package.json'));
  const server = createServer((request, response) => {
    const path = (request.url ?? '/').split('?')[0]!;
    if (path === '/') return response.writeHead(200, { 'content-type': 'text/html' }).end(FLOOR_HTML);
    if (path === '/book.pdf') return response.writeHead(200).end(Buffer.from(pdf));
    if (path.startsWith('/pdfjs/') && !path.includes('..')) {
      try {
        const body = readFileSync(join(root, path.slice('/pdfjs/'.length)));
        return response.writeHead(200, { 'content-type': path.endsWith('.mjs') ? 'text/javascript' : 'application/octet-stream' }).end(body);
      } catch {
        // answered below
      }
    }
    response.writeHead(404).end();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, origin: `http://127.0.0.1:${(server.address() as AddressInfo).port}` };
}

interface Times {
  first: number;
  all: number;
  hits: string;
}

async function ours(): Promise<Times> {
  try {
    const { page } = await startReader(pdf, { init: PROBE });
    await waitForDrawn(page, [1], STEP_MS);
    // The book's page sizes are measured in the background after it opens.
    await page.waitForTimeout(3000);
    await page.keyboard.press('Control+f');
    const field = page.locator('.search-bar input');
    await field.fill(QUERY);
    await field.press('Enter');
    // Polled now and then, not every frame: the probe's work would count as the reader's.
    await page.waitForFunction(() => (window as unknown as { __search: { done?: number } }).__search.done !== undefined, null, {
      timeout: STEP_MS,
      polling: 250,
    });
    const s = await page.evaluate(() => (window as unknown as { __search: { start: number; first: number; done: number; count: string } }).__search);
    return { first: s.first - s.start, all: s.done - s.start, hits: s.count };
  } finally {
    await closeReaders();
  }
}

await startReaderServer();
const { server, origin } = await floorServer();
const browser = await chromium.launch({
  executablePath: CHROMIUM,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
async function floor(): Promise<Times> {
  const page = await browser.newPage();
  try {
    await page.goto(`${origin}/`, { timeout: STEP_MS });
    await page.waitForFunction(() => 'floor' in window, null, { timeout: STEP_MS });
    const r = await within(
      STEP_MS,
      "the floor's search",
      page.evaluate(
        ([q, every]) => (window as unknown as { floor(q: string, e: number): Promise<{ first: number; all: number; hits: number }> }).floor(q, every),
        [QUERY, PROGRESS_PAGES] as const,
      ),
    );
    return { first: r.first, all: r.all, hits: String(r.hits) };
  } finally {
    await page.close();
  }
}

try {
  const turns = await inTurns(RUNS, { ours, floor });
  const figures = { ours: measured(turns.ours), floor: measured(turns.floor) };
  const firsts = (side: 'ours' | 'floor') => figures[side].map((t) => t.first);
  const alls = (side: 'ours' | 'floor') => figures[side].map((t) => t.all);
  const ratio = (a: number[], b: number[]) => (a.length && b.length ? (median(a) / median(b)).toFixed(2) : '-');
  console.log(
    `book: ${PAGES} pages; query ${JSON.stringify(QUERY)}; ours found ${figures.ours[0]?.hits ?? '-'}, ` +
      `the floor ${figures.floor[0]?.hits ?? '-'} hits; runs measured: ours ${figures.ours.length}, ` +
      `the floor ${figures.floor.length} of ${RUNS}`,
  );
  console.table([
    {
      figure: `first progress (floor: ${PROGRESS_PAGES} pages)`,
      'ours ms (min/med/max)': spread(firsts('ours'), 0),
      'floor ms': spread(firsts('floor'), 0),
      ratio: ratio(firsts('ours'), firsts('floor')),
    },
    {
      figure: 'all hits',
      'ours ms (min/med/max)': spread(alls('ours'), 0),
      'floor ms': spread(alls('floor'), 0),
      ratio: ratio(alls('ours'), alls('floor')),
    },
  ]);
  for (const line of timeoutReport(turns)) console.log(line);
} finally {
  await browser.close();
  await new Promise<void>((resolve) => server.close(() => resolve()));
  await stopReaderServer();
  // The reader's sessions share one Chromium, which keeps Node running until it is closed.
  await closeBrowsers();
}
