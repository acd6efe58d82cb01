/// <reference types="node" />
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { constants, deflateRawSync } from 'node:zlib';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { buildPdf } from '../e2e/reader_pdfs';
import { read_page_sizes, type PageSize } from './page_tree';
import { INFLATE_FLOOR } from './pdf_objects';
import { Parser } from './pdf_syntax';
import {
  book,
  deflateThenDamage,
  deflateThenZeros,
  engineSizes,
  linearizedPdf,
  page,
  REAL_PDFS,
  realPdf,
  writePdf,
  zeroWidthRowsPdf,
} from './testing_pdf';

const MiB = 1024 * 1024;

const size = (width: number, height: number) => ({ width, height });
const LETTER = size(612, 792);
const A4 = size(595, 842);

/** One page for each of the given entries. */
const pagesWith = (...entries: string[]) =>
  writePdf([{ objects: book(Object.fromEntries(entries.map((entry, i) => [i + 3, page(entry)]))), xref: 'table' }]);

// The engine's code loads once, before the first case's time starts: that takes seconds on a busy machine.
beforeAll(() => engineSizes(pagesWith('')), 60_000);

describe('read_page_sizes', () => {
  it.each<{ name: string; pdf: () => Uint8Array; sizes: PageSize[] }>([
    {
      name: 'a classic xref table',
      pdf: () => writePdf([{ objects: book({ 3: page(' /MediaBox [0 0 612 792]'), 4: page(' /MediaBox [0 0 595 842]') }), xref: 'table' }]),
      sizes: [LETTER, A4],
    },
    {
      name: 'an xref stream with predictor 12 and pages in an object stream',
      pdf: () => writePdf([{
        objects: { 1: '<< /Type /Catalog /Pages 2 0 R >>' },
        packed: { 2: '<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595 842] >>', 3: page(''), 4: page(' /MediaBox [0 0 300 400]') },
        xref: 'stream',
      }]),
      sizes: [A4, size(300, 400)],
    },
    {
      name: 'a hybrid file whose packed objects only /XRefStm lists',
      pdf: () => writePdf([{
        objects: { 1: '<< /Type /Catalog /Pages 2 0 R >>', 2: '<< /Type /Pages /Kids [3 0 R] /Count 1 >>' },
        packed: { 3: page(' /MediaBox [0 0 420 595]') },
        xref: 'hybrid',
      }]),
      sizes: [size(420, 595)],
    },
    {
      name: 'an update that changes a page (the newest entry wins)',
      pdf: () => writePdf([
        { objects: book({ 3: page(' /MediaBox [0 0 612 792]'), 4: page(' /MediaBox [0 0 612 792]') }), xref: 'table' },
        { objects: { 4: page(' /MediaBox [0 0 842 595]') }, xref: 'table' },
      ]),
      sizes: [LETTER, size(842, 595)],
    },
    {
      name: 'an update in an xref stream over a classic table',
      pdf: () => writePdf([
        { objects: book({ 3: page(' /MediaBox [0 0 612 792]') }), xref: 'table' },
        { objects: {}, packed: { 3: page(' /MediaBox [0 0 500 500]') }, xref: 'stream' },
      ]),
      sizes: [size(500, 500)],
    },
    {
      name: 'a media box and rotation inherited from the Pages nodes, the nearest winning',
      pdf: () => writePdf([{
        objects: {
          1: '<< /Type /Catalog /Pages 2 0 R >>',
          2: '<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /MediaBox [0 0 595 842] /Rotate 90 >>',
          3: '<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 400 600] >>',
          4: '<< /Type /Page /Parent 3 0 R >>',
          5: '<< /Type /Page /Parent 3 0 R /Rotate 0 /MediaBox 7 0 R >>',
          6: '<< /Type /Page /Parent 2 0 R >>',
          7: '[0 0 8 0 R 300]',
          8: '200',
        },
        xref: 'table',
      }]),
      sizes: [size(600, 400), size(200, 300), size(842, 595)],
    },
    {
      name: 'crop boxes within, across and outside the media box, unusable boxes, a user unit',
      pdf: () => pagesWith(
        ' /MediaBox [0 0 600 800] /CropBox [50 50 550 750]',
        ' /MediaBox [0 0 600 800] /CropBox [-100 400 300.5 1000]',
        ' /MediaBox [0 0 600 800] /CropBox [700 0 900 800]',
        ' /MediaBox [600 800 0 0] /CropBox [500 700 100 100]',
        ' /MediaBox [0 0 0 800]',
        ' /MediaBox [0 0 600]',
        ' /MediaBox [0 0 600 800] /CropBox [0 0 600 800] /UserUnit 2',
      ),
      sizes: [size(500, 700), size(300.5, 400), size(600, 800), size(400, 600), LETTER, LETTER, size(1200, 1600)],
    },
    {
      name: 'rotations: quarter turns either way, more than a turn, and not a multiple of 90',
      pdf: () => pagesWith(...[90, 270, -90, 45, 450, 180].map((r) => ` /MediaBox [0 0 600 800] /Rotate ${r}`)),
      sizes: [size(800, 600), size(800, 600), size(800, 600), size(600, 800), size(800, 600), size(600, 800)],
    },
    {
      name: 'no media box, an empty one, and numbers written as the engine reads them',
      pdf: () => writePdf([{
        objects: book({ 3: page(''), 4: page(' /MediaBox [0 0 612 -0]'), 5: page(' /MediaBox [+.5 0. 612.25 792.0]') }),
        xref: 'table',
      }]),
      sizes: [LETTER, LETTER, size(611.75, 792)],
    },
    {
      name: 'a linearised file (the engine starts at its first cross-reference)',
      pdf: () => linearizedPdf(book({ 3: page(' /MediaBox [0 0 300 400]'), 4: page('') }), { N: 2, O: 3 }),
      sizes: [size(300, 400), LETTER],
    },
    {
      // The engine decodes no further than the rows /Index asks for.
      name: 'an xref stream whose data is damaged past the rows its /Index asks for',
      pdf: () => writePdf([{ objects: book({ 3: page(' /MediaBox [0 0 300 400]'), 4: page('') }), xref: 'stream', xrefDeflate: deflateThenDamage }]),
      sizes: [size(300, 400), LETTER],
    },
    {
      name: 'an xref stream followed by 256 MiB of zero rows its /Index does not ask for',
      pdf: () => writePdf([{ objects: book({ 3: page(' /MediaBox [0 0 300 400]') }), xref: 'stream', xrefDeflate: (rows) => deflateThenZeros(rows, 256 * MiB) }]),
      sizes: [size(300, 400)],
    },
    {
      name: 'streams that stop between blocks (the engine reads them to there)',
      pdf: () => writePdf([{
        objects: { 1: '<< /Type /Catalog /Pages 2 0 R >>' },
        packed: { 2: '<< /Type /Pages /Kids [3 0 R] /Count 1 >>', 3: page(' /MediaBox [0 0 300 400]') },
        xref: 'stream',
        packedDeflate: cutAfterFlush,
        xrefDeflate: cutAfterFlush,
      }]),
      sizes: [size(300, 400)],
    },
  ])('reads the sizes the engine gives: $name', async ({ pdf, sizes }) => {
    const bytes = pdf();
    expect(read_page_sizes(bytes)).toEqual(sizes);
    expect(await engineSizes(bytes)).toEqual(sizes);
  });

  /** The file with a piece of its text replaced by one as long (the offsets stay right). */
  const edited = (bytes: Uint8Array, from: string, to: string) => {
    const text = Buffer.from(bytes).toString('latin1');
    if (!text.includes(from) || from.length !== to.length) throw new Error(`cannot replace ${from}`);
    return new Uint8Array(Buffer.from(text.replace(from, to), 'latin1'));
  };
  const pages = (tree: string, kids: Record<number, string>) =>
    writePdf([{ objects: { 1: '<< /Type /Catalog /Pages 2 0 R >>', 2: tree, ...kids }, xref: 'table' }]);
  const twoPages = () => writePdf([{ objects: book({ 3: page(' /MediaBox [0 0 300 400]'), 4: page('') }), xref: 'table' }]);

  it.each<{ name: string; pdf: () => Uint8Array; quick?: true }>([
    {
      // Rows of no width consume no bytes: ten million of them must not become ten million entries.
      name: 'a 134-byte file whose xref stream asks for 10,000,000 rows of width 0',
      pdf: () => zeroWidthRowsPdf(10_000_000),
      quick: true,
    },
    {
      name: 'a cycle in /Kids',
      pdf: () => pages('<< /Type /Pages /Kids [3 0 R] /Count 1 >>', {
        3: '<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 3 0 R] >>',
        4: '<< /Type /Page /Parent 3 0 R >>',
      }),
    },
    { name: 'the root among its own kids', pdf: () => pages('<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 1 >>', { 3: page('') }) },
    { name: 'a page listed twice', pdf: () => edited(twoPages(), '/Kids [3 0 R 4 0 R]', '/Kids [3 0 R 3 0 R]') },
    { name: 'a root /Count that differs from the pages', pdf: () => edited(twoPages(), '/Count 2', '/Count 3') },
    {
      name: 'an inner /Count that differs (the engine would skip by it)',
      pdf: () => writePdf([{
        objects: {
          1: '<< /Type /Catalog /Pages 2 0 R >>',
          2: '<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>',
          3: '<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 2 >>',
          4: page(''),
          5: page(''),
        },
        xref: 'table',
      }]),
    },
    { name: 'a kid that is no reference', pdf: () => pages('<< /Type /Pages /Kids [<< /Type /Page >> 3 0 R] /Count 2 >>', { 3: page('') }) },
    { name: 'a kid that does not exist', pdf: () => edited(twoPages(), '/Kids [3 0 R 4 0 R] /Count 2', '/Kids [3 0 R 9 0 R] /Count 2') },
    {
      name: 'an encrypted file',
      pdf: () => writePdf([{ objects: book({ 3: page('') }), xref: 'table', trailer: ' /Encrypt << /Filter /Standard /V 1 /R 2 >>' }]),
    },
    {
      name: 'a startxref a little off',
      pdf: () => {
        const bytes = twoPages();
        const start = /startxref\n(\d+)/.exec(Buffer.from(bytes).toString('latin1'))![1]!;
        return edited(bytes, `startxref\n${start}`, `startxref\n${String(Number(start) - 3).padStart(start.length, '0')}`);
      },
    },
    { name: 'no startxref', pdf: () => edited(twoPages(), 'startxref', 'startxrex') },
    { name: 'an object that is not where its entry says', pdf: () => edited(twoPages(), '3 0 obj', '3 1 obj') },
    { name: 'a number the engine repairs', pdf: () => edited(twoPages(), '[0 0 300 400]', '[0 0 3-0 400]') },
    {
      name: 'a damaged object stream',
      pdf: () => {
        const bytes = writePdf([{ objects: { 1: '<< /Type /Catalog /Pages 2 0 R >>' }, packed: { 2: '<< /Type /Pages /Kids [3 0 R] /Count 1 >>', 3: page('') }, xref: 'stream' }]);
        const at = Buffer.from(bytes).indexOf('/ObjStm');
        const data = Buffer.from(bytes).indexOf('stream\n', at) + 'stream\n'.length;
        bytes[data + 4] = bytes[data + 4]! ^ 0xff;
        return bytes;
      },
    },
    { name: 'a linearised file whose page count disagrees', pdf: () => linearizedPdf(book({ 3: page(''), 4: page('') }), { N: 1, O: 3 }) },
    { name: 'a linearised file whose first page is another', pdf: () => linearizedPdf(book({ 3: page(''), 4: page('') }), { N: 2, O: 4 }) },
    {
      // The engine parses all of an object stream at its first fetch and fails on any object.
      name: 'a broken object the walk does not reach, in an object stream it reaches',
      pdf: () => writePdf([{
        objects: { 1: '<< /Type /Catalog /Pages 2 0 R >>' },
        packed: { 2: '<< /Type /Pages /Kids [3 0 R] /Count 1 >>', 3: page(''), 9: '<< /A [1 2 >>' },
        xref: 'stream',
      }]),
    },
    {
      name: 'an object stream that inflates past what the file may inflate to',
      pdf: () => writePdf([{
        objects: { 1: '<< /Type /Catalog /Pages 2 0 R >>' },
        packed: { 2: '<< /Type /Pages /Kids [3 0 R] /Count 1 >>', 3: page('') },
        xref: 'stream',
        // Zeros are white space: the engine reads the objects as they are.
        packedDeflate: (data) => deflateThenZeros(data, INFLATE_FLOOR + MiB),
      }]),
    },
    {
      name: 'object streams that together inflate past what the file may inflate to',
      pdf: () => writePdf([
        { objects: { 1: '<< /Type /Catalog /Pages 2 0 R >>', 2: '<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>' }, packed: { 3: page('') }, xref: 'stream', packedDeflate: (data) => deflateThenZeros(data, INFLATE_FLOOR * 0.6) },
        { objects: {}, packed: { 4: page('') }, xref: 'stream', packedDeflate: (data) => deflateThenZeros(data, INFLATE_FLOOR * 0.6) },
      ]),
    },
  ])('leaves to the engine $name', async ({ pdf, quick }) => {
    const bytes = pdf();
    const started = performance.now();
    const peak = process.resourceUsage().maxRSS * 1024;
    expect(read_page_sizes(bytes)).toBeNull();
    // Refused at once, not after building what the file asks for (PDF.js measures it then).
    if (quick) {
      expect(performance.now() - started).toBeLessThan(1000);
      expect(process.resourceUsage().maxRSS * 1024 - peak).toBeLessThan(200 * MiB);
    }
  });

  it('builds only the objects of an object stream that the walk reaches', async () => {
    const packed: Record<number, string> = { 2: '<< /Type /Pages /Kids [3 0 R] /Count 1 >>', 3: page(' /MediaBox [0 0 300 400]') };
    for (let n = 10; n < 2010; n++) packed[n] = `<< /Type /Annot /Rect [${n} 0 ${n + 10} 10] /Contents (note ${n}) >>`;
    const bytes = writePdf([{ objects: { 1: '<< /Type /Catalog /Pages 2 0 R >>' }, packed, xref: 'stream' }]);
    // Every value inside an array or a dictionary is built through Parser.value.
    const built = vi.spyOn(Parser.prototype, 'value');
    try {
      expect(read_page_sizes(bytes)).toEqual([size(300, 400)]);
      // Building the 2,000 others would take seven values each.
      expect(built.mock.calls.length).toBeLessThan(500);
    } finally {
      built.mockRestore();
    }
  });
});

/** Deflate's blocks without the last one: the stream stops after a flush. */
function cutAfterFlush(data: Buffer): Buffer {
  return Buffer.concat([Buffer.from([0x78, 0x9c]), deflateRawSync(data, { finishFlush: constants.Z_SYNC_FLUSH })]);
}

/** Pages in a tree of Pages nodes, boxes and turns on every level, half the objects packed, then an update. */
function generatedBook(pages: number): Uint8Array {
  let seed = 7;
  const random = (n: number) => (seed = (seed * 48271) % 2147483647) % n;
  const boxes = ['[0 0 612 792]', '[0 0 595.28 841.89]', '[10 20 430 615]', '[842 595 0 0]', '[0 0 0 0]', '[0 0 500]'];
  const extras = () =>
    [
      random(3) === 0 ? ` /MediaBox ${boxes[random(boxes.length)]}` : '',
      random(4) === 0 ? ` /CropBox [${random(100)} ${random(100)} ${300 + random(400)} ${400 + random(500)}]` : '',
      random(4) === 0 ? ` /Rotate ${[0, 90, 180, 270, -90, 45, 720][random(7)]}` : '',
    ].join('');
  const objects: Record<number, string> = { 1: '<< /Type /Catalog /Pages 2 0 R >>' };
  let next = 3;
  const node = (num: number, parent: number | null, count: number): void => {
    const up = parent === null ? '' : ` /Parent ${parent} 0 R`;
    if (count <= 5) {
      const kids = Array.from({ length: count }, () => next++);
      for (const kid of kids) objects[kid] = `<< /Type /Page${up.replace(String(parent), String(num))}${extras()}${random(9) === 0 ? ' /UserUnit 1.5' : ''} >>`;
      objects[num] = `<< /Type /Pages${up} /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${count}${extras()} >>`;
      return;
    }
    const parts = 2 + random(4);
    const kids = Array.from({ length: parts }, () => next++);
    let left = count;
    kids.forEach((kid, i) => {
      const share = i === parts - 1 ? left : Math.max(1, Math.floor(count / parts));
      left -= share;
      node(kid, num, share);
    });
    objects[num] = `<< /Type /Pages${up} /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${count}${extras()} >>`;
  };
  node(2, null, pages);
  const plain: Record<number, string> = {};
  const packed: Record<number, string> = {};
  for (const [num, body] of Object.entries(objects)) (Number(num) % 2 === 0 ? packed : plain)[Number(num)] = body;
  const changed: Record<number, string> = {};
  for (const [num, body] of Object.entries(objects)) {
    if (body.startsWith('<< /Type /Page ') && random(10) === 0) changed[Number(num)] = body.replace(' >>', ' /MediaBox [0 0 200 300] >>');
  }
  return writePdf([{ objects: plain, packed, xref: 'stream' }, { objects: changed, xref: 'table' }]);
}


// The window tests' fixture writer, where the release build is there.
const FIXTURE_WRITER = resolve(process.env.ZORVANE_BUILD ?? '../../../build/release', 'zorvane-window-fixtures');

describe('read_page_sizes against the engine, every page', () => {
  const check = async (bytes: Uint8Array) => {
    const ours = read_page_sizes(bytes);
    expect(ours).not.toBeNull();
    expect(ours).toEqual(await engineSizes(bytes));
  };

  it('on a generated book', () => check(generatedBook(400)));

  it('on the browser tests\' books', () =>
    check(buildPdf([{}, size(842, 595), { rotate: 90 }, { image: true, rotate: 270 }, { width: 420.5, height: 595.25 }])));

  for (const path of REAL_PDFS) it(`on ${path}`, () => check(realPdf(path)));

  it.skipIf(!existsSync(FIXTURE_WRITER))('on the window tests\' fixtures', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'zorvane-page-tree-'));
    try {
      const written = JSON.parse(execFileSync(FIXTURE_WRITER, [dir], { encoding: 'utf8' })) as Record<string, string>;
      for (const [name, path] of Object.entries(written)) {
        if (name.endsWith('.pdf')) await check(new Uint8Array(readFileSync(path)));
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 60_000);
});
