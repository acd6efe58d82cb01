/// <reference types="node" />
// The reader beside PDF.js's own viewer component (pdfjs-dist's web/pdf_viewer) on the same
// 2,000-page book in the same engine (Debian's Chromium): the time from having the file's bytes
// to the first page drawn, and the frame times of a steady scroll through the book. The two open
// the book in turns, run by run.
//
// Run: npx vite-node bench/reader_bench.ts (needs a built dist/ and /usr/bin/chromium).

import { readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { createRequire } from 'node:module';
import { dirname, extname, join } from 'node:path';
import { chromium, type Page } from 'playwright-core';
import { closeReaders, startReader, startReaderServer, stopReaderServer } from '../e2e/reader_session';
import { CHROMIUM, closeBrowsers } from '../e2e/browser';
import { longBook } from './books';
import { inTurns, measured, timeoutReport, within, type Turns } from './browser_bench';

const PAGES = 2000;
const RUNS = 5;
const SCROLL_FRAMES = 240;
const SCROLL_STEP = 90;
// How long a run may wait for each step (the first page, the scroll) before its side counts as
// timed out: generous, since a busy machine stretches every step.
const STEP_MS = 120_000;

const book = () => longBook(PAGES);

// The page in both viewers: one steady scroll, one frame time per animation frame.
const SCROLL_SCRIPT = `async ({ selector, frames, step }) => {
  const el = document.querySelector(selector);
  const times = [];
  let last = await new Promise((r) => requestAnimationFrame(r));
  for (let i = 0; i < frames; i++) {
    el.scrollTop += step;
    const now = await new Promise((r) => requestAnimationFrame(r));
    times.push(now - last);
    last = now;
  }
  return times;
}`;

interface Figures {
  firstPage: number[];
  frames: number[];
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!;
}

async function scroll(page: Page, selector: string): Promise<number[]> {
  // The same function text runs in both pages.
  return within(
    STEP_MS,
    'the scroll',
    page.evaluate(`(${SCROLL_SCRIPT})(${JSON.stringify({ selector, frames: SCROLL_FRAMES, step: SCROLL_STEP })})`) as Promise<number[]>,
  );
}

// Marks the moment the reader has the file's bytes (the raw reply's body has arrived; the test
// harness hands it over more slowly than the shell does) and the moment page 1's first canvas is
// in the page (the page view puts it there once drawn).
const FIRST_CANVAS = `
  const fetchBytes = window.fetch;
  window.fetch = async (...args) => {
    const response = await fetchBytes(...args);
    if (!String(args[0]).includes('/__ipc/bytes/')) return response;
    const body = response.arrayBuffer.bind(response);
    response.arrayBuffer = async () => {
      const bytes = await body();
      performance.mark('zorvane-bytes');
      return bytes;
    };
    return response;
  };
  new MutationObserver((_, observer) => {
    if (document.querySelector('.page[data-page="1"] .page-canvas canvas')) {
      performance.mark('zorvane-first-canvas');
      observer.disconnect();
    }
  }).observe(document, { subtree: true, childList: true });`;

interface Side {
  // One opening: the time to the first page drawn; on the last run also the scroll's frames.
  once(last: boolean): Promise<{ firstPage: number | null; frames?: number[] }>;
  close(): Promise<void>;
}

async function ours(pdf: Uint8Array): Promise<Side> {
  await startReaderServer();
  return {
    async once(last) {
      try {
        const { page } = await startReader(pdf, { init: FIRST_CANVAS });
        await page.waitForFunction(
          () => performance.getEntriesByName('zorvane-first-canvas').length > 0,
          null,
          { timeout: STEP_MS },
        );
        const drawn = await page.evaluate(() => {
          const entries = performance.getEntriesByName('zorvane-bytes');
          const marks = performance.getEntriesByName('zorvane-first-canvas');
          return { bytes: entries[0]?.startTime ?? null, canvas: marks[0]?.startTime ?? null };
        });
        const firstPage = drawn.bytes !== null && drawn.canvas !== null ? drawn.canvas - drawn.bytes : null;
        if (!last) return { firstPage };
        // Sizes are measured in the background: let them settle before scrolling.
        await page.waitForTimeout(3000);
        return { firstPage, frames: await scroll(page, '.reader-scroll') };
      } finally {
        await closeReaders();
      }
    },
    close: () => stopReaderServer(),
  };
}

const VIEWER_HTML = `<!doctype html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="/pdfjs/web/pdf_viewer.css">
<style>#viewerContainer { position: absolute; inset: 0; overflow: auto; background: #e4e1da; }</style>
</head><body><div id="viewerContainer"><div id="viewer" class="pdfViewer"></div></div>
<script type="module">
  const pdfjsLib = await import('/pdfjs/build/pdf.mjs');
  globalThis.pdfjsLib = pdfjsLib;
  const { EventBus, PDFViewer, PDFLinkService } = await import('/pdfjs/web/pdf_viewer.mjs');
  pdfjsLib.GlobalWorkerOptions.workerSrc = '/pdfjs/build/pdf.worker.mjs';
  const data = new Uint8Array(await (await fetch('/book.pdf')).arrayBuffer());
  const container = document.getElementById('viewerContainer');
  const eventBus = new EventBus();
  const linkService = new PDFLinkService({ eventBus });
  const viewer = new PDFViewer({ container, eventBus, linkService, textLayerMode: 1 });
  linkService.setViewer(viewer);
  eventBus.on('pagesinit', () => { viewer.currentScaleValue = 'page-width'; });
  eventBus.on('pagerendered', (e) => {
    if (e.pageNumber === 1 && !window.__firstPage) window.__firstPage = performance.now() - window.__start;
  });
  window.__start = performance.now();
  const doc = await pdfjsLib.getDocument({ data, cMapUrl: '/pdfjs/cmaps/', cMapPacked: true,
    standardFontDataUrl: '/pdfjs/standard_fonts/', isEvalSupported: false }).promise;
  viewer.setDocument(doc);
  linkService.setDocument(doc);
  window.__viewer = viewer;
</script></body></html>`;

const TYPES: Record<string, string> = {
  '.mjs': 'text/javascript',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.html': 'text/html',
  '.svg': 'image/svg+xml',
};

async function theirs(pdf: Uint8Array): Promise<Side> {
  const root = dirname(createRequire(import.meta.url).resolve('pdfjs-dist/package.json'));
  const server: Server = createServer((request, response) => {
    const path = (request.url ?? '/').split('?')[0]!;
    if (path === '/' || path === '/index.html') {
      response.writeHead(200, { 'content-type': 'text/html' }).end(VIEWER_HTML);
    } else if (path === '/book.pdf') {
      response.writeHead(200, { 'content-type': 'application/pdf' }).end(Buffer.from(pdf));
    } else if (path.startsWith('/pdfjs/') && !path.includes('..')) {
      try {
        const body = readFileSync(join(root, path.slice('/pdfjs/'.length)));
        response.writeHead(200, { 'content-type': TYPES[extname(path)] ?? 'application/octet-stream' }).end(body);
      } catch {
        response.writeHead(404).end();
      }
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return {
    async once(last) {
      const page = await browser.newPage({ viewport: { width: 1440, height: 920 } });
      try {
        await page.goto(`${origin}/`, { timeout: STEP_MS });
        await page.waitForFunction(() => (window as unknown as { __firstPage?: number }).__firstPage, null, { timeout: STEP_MS });
        const firstPage = await page.evaluate(() => (window as unknown as { __firstPage: number }).__firstPage);
        if (!last) return { firstPage };
        await page.waitForTimeout(3000);
        return { firstPage, frames: await scroll(page, '#viewerContainer') };
      } finally {
        await page.close();
      }
    },
    async close() {
      await browser.close();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}

// Both viewers open the book in turns, the order swapping every run, so a noisy neighbour on the
// shared machine weighs on both; a viewer that runs out of time keeps what it measured.
type Opening = Awaited<ReturnType<Side['once']>>;
async function measure(ours: Side, theirs: Side): Promise<Record<'ours' | 'theirs', Turns<Opening>>> {
  const last = (round: number) => round === RUNS - 1;
  return inTurns(RUNS, { ours: (round) => ours.once(last(round)), theirs: (round) => theirs.once(last(round)) });
}

function figuresOf(turns: Turns<Opening>): Figures {
  const openings = measured(turns);
  return {
    firstPage: openings.flatMap((o) => (o.firstPage === null ? [] : [o.firstPage])),
    frames: openings.find((o) => o.frames)?.frames ?? [],
  };
}

function report(label: string, figures: Figures) {
  const f = figures.frames;
  const round = (x: number) => (Number.isFinite(x) ? Math.round(x) : NaN);
  return {
    label,
    firstPageMs: figures.firstPage.length ? round(median(figures.firstPage)) : NaN,
    firstPageMinMs: round(Math.min(...figures.firstPage)),
    firstPageMaxMs: round(Math.max(...figures.firstPage)),
    firstPageRuns: figures.firstPage.map(Math.round),
    frameMeanMs: f.length ? +(f.reduce((a, b) => a + b, 0) / f.length).toFixed(1) : NaN,
    frameP95Ms: f.length ? +percentile(f, 95).toFixed(1) : NaN,
    frameMaxMs: f.length ? +Math.max(...f).toFixed(1) : NaN,
    framesOver33Ms: f.filter((t) => t > 33.4).length,
  };
}

const pdf = book();
console.log(`book: ${PAGES} pages, ${(pdf.length / 1e6).toFixed(1)} MB; ${RUNS} openings each; scroll ${SCROLL_FRAMES} frames × ${SCROLL_STEP} px`);
const sides = { ours: await ours(pdf), theirs: await theirs(pdf) };
try {
  const turns = await measure(sides.ours, sides.theirs);
  const a = report('Zorvane reader', figuresOf(turns.ours));
  const b = report('pdfjs-dist web/pdf_viewer', figuresOf(turns.theirs));
  console.table([a, b]);
  // Per run, where both sides drew the first page.
  const paired = turns.ours.results.flatMap((o, i) => {
    const t = turns.theirs.results[i];
    return o?.firstPage != null && t?.firstPage != null ? [o.firstPage / t.firstPage] : [];
  });
  const ratios = paired.sort((x, y) => x - y);
  const spreadOf = (xs: number[]) =>
    xs.length ? `${xs[0]!.toFixed(2)} / ${median(xs).toFixed(2)} / ${xs[xs.length - 1]!.toFixed(2)}` : '-';
  console.log(
    `first page (min / median / max of ${RUNS}, in turns): ${a.firstPageMinMs} / ${a.firstPageMs} / ${a.firstPageMaxMs} ms ` +
      `beside the viewer's ${b.firstPageMinMs} / ${b.firstPageMs} / ${b.firstPageMaxMs} ms; per-run ratio ` +
      `${spreadOf(ratios)} (${ratios.length} runs with both); ` +
      `scroll frame mean: ${(a.frameMeanMs / b.frameMeanMs).toFixed(2)}×, p95: ${(a.frameP95Ms / b.frameP95Ms).toFixed(2)}×`,
  );
  for (const line of timeoutReport(turns)) console.log(line);
} finally {
  for (const side of Object.values(sides)) await side.close();
  // The reader's sessions share one Chromium, which keeps Node running until it is closed.
  await closeBrowsers();
}
