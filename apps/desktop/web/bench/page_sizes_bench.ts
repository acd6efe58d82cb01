/// <reference types="node" />
// The page-size reader (pdf/page_tree.ts) beside the engine's own measuring (pdfjs-dist, as the
// measuring worker falls back to it) on crafted files, built here at run time:
//  - 200 pages whose xref stream is followed by 2 GiB of zero rows its /Index does not ask for;
//  - 2,000 pages in a 100 MB object stream of a million other objects (annotations);
//  - 134 bytes whose xref stream asks for 10,000,000 rows of width 0 (the reader refuses it).
// Each run is a fresh Node process (bench/page_sizes_child.ts, bundled); the two sides take turns,
// the order swapping every run. Prints time and peak memory (the process's high-water mark), each
// min/median/max, and the ratio of the medians.
//
// Run: npx vite-node bench/page_sizes_bench.ts [-- --runs N]

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import { book, deflateThenZeros, page, writePdf, zeroWidthRowsPdf } from '../pdf/testing_pdf';
import { median, spread } from './browser_bench';

const MiB = 1024 * 1024;
const at = process.argv.indexOf('--runs');
const RUNS = at >= 0 ? Number(process.argv[at + 1]) : 5;
const WEB = resolve(import.meta.dirname, '..');

/** Pages of a few sizes and turns. */
function pages(count: number, first: number): Record<number, string> {
  const out: Record<number, string> = {};
  for (let i = 0; i < count; i++) {
    out[first + i] = page(i % 7 === 0 ? ' /MediaBox [0 0 842 595]' : i % 5 === 0 ? ' /Rotate 90' : i % 3 === 0 ? ' /MediaBox [0 0 595.28 841.89]' : '');
  }
  return out;
}

function zeroRows(): Uint8Array {
  return writePdf([{ objects: book(pages(200, 3)), xref: 'stream', xrefDeflate: (rows) => deflateThenZeros(rows, 2048 * MiB) }]);
}

function bigObjectStream(): Uint8Array {
  let seed = 3;
  const random = (n: number) => (seed = (seed * 48271) % 2147483647) % n;
  const word = () => Array.from({ length: 4 + random(6) }, () => 'abcdefghijklmnopqrstuvwxyz'[random(26)]).join('');
  const packed: Record<number, string> = {};
  let size = 0;
  let num = 3;
  while (size < 100e6) {
    const body =
      `<< /Type /Annot /Subtype /Link /Rect [${random(600)}.${random(100)} ${random(800)}.${random(100)} ${random(600)} ${random(800)}] ` +
      `/Border [0 0 0] /A << /S /URI /URI (https://${word()}.example/${word()}/${random(100000)}) >> >>`;
    packed[num++] = body;
    size += body.length + 1;
  }
  const leaves = pages(2000, num);
  const kids = Object.keys(leaves).map((n) => `${n} 0 R`).join(' ');
  packed[2] = `<< /Type /Pages /Kids [${kids}] /Count 2000 >>`;
  Object.assign(packed, leaves);
  return writePdf([{ objects: { 1: '<< /Type /Catalog /Pages 2 0 R >>' }, packed, xref: 'stream' }]);
}

interface Run {
  ms: number;
  peak: number;
  before: number;
  pages: number | null;
}

const dir = mkdtempSync(join(tmpdir(), 'page-sizes-bench-'));
try {
  // The child bundled for Node, where it finds pdfjs-dist from.
  const cache = join(WEB, 'node_modules', '.cache', 'page-sizes-bench');
  mkdirSync(cache, { recursive: true });
  await build({
    configFile: false,
    logLevel: 'error',
    build: {
      ssr: join(WEB, 'bench/page_sizes_child.ts'),
      outDir: cache,
      emptyOutDir: true,
      target: 'node20',
      rollupOptions: { external: [/^pdfjs-dist/], output: { entryFileNames: 'child.mjs' } },
    },
  });
  const child = join(cache, 'child.mjs');

  const files = [
    { name: '200 pages, xref stream + 2 GiB of zero rows not asked for', build: zeroRows, pages: 200 },
    { name: '2,000 pages in a 100 MB object stream', build: bigObjectStream, pages: 2000 },
    { name: '10,000,000 xref rows of width 0', build: () => zeroWidthRowsPdf(10_000_000), pages: null },
  ];
  for (const file of files) {
    const path = join(dir, 'book.pdf');
    const bytes = file.build();
    writeFileSync(path, bytes);
    const runs: Record<'reader' | 'engine', Run[]> = { reader: [], engine: [] };
    for (let run = 0; run < RUNS; run++) {
      const order = run % 2 === 0 ? (['reader', 'engine'] as const) : (['engine', 'reader'] as const);
      for (const side of order) {
        const out = execFileSync(process.execPath, ['--expose-gc', child, side, path], { encoding: 'utf8', maxBuffer: 16 * MiB });
        runs[side].push(JSON.parse(out.trim().split('\n').at(-1)!) as Run);
      }
    }
    const line = (side: 'reader' | 'engine', label: string) => {
      const r = runs[side];
      const pagesRead = r[0]!.pages;
      return (
        `  ${label.padEnd(8)} time ${spread(r.map((x) => x.ms), 0)} ms, peak ${spread(r.map((x) => x.peak / MiB), 0)} MiB ` +
        `(${spread(r.map((x) => (x.peak - x.before) / MiB), 0)} MiB over the process it starts from); ` +
        (file.pages === null
          ? pagesRead === null ? 'refused' : `${pagesRead} pages`
          : pagesRead === file.pages ? `${pagesRead} pages` : `REFUSED or short (${pagesRead} of ${file.pages} pages)`)
      );
    };
    const ratio = (pick: (x: Run) => number) => (median(runs.reader.map(pick)) / median(runs.engine.map(pick))).toFixed(2);
    console.log(`${file.name} (${(bytes.length / MiB).toFixed(1)} MiB file), ${RUNS} runs each, in turns (min/median/max):`);
    console.log(line('reader', 'reader'));
    console.log(line('engine', 'PDF.js'));
    console.log(`  reader ÷ PDF.js (medians): time ${ratio((x) => x.ms)}, peak memory ${ratio((x) => x.peak)}, memory over the start ${ratio((x) => x.peak - x.before)}`);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
