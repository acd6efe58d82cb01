/// <reference types="node" />
// The page-size reader against the engine (pdfjs-dist, its worker code in this process) on inputs
// made here: real manuals and crafted files (a gigabyte of zero rows behind an xref stream,
// damaged and cut-off streams, an object stream full of other objects, generated page trees),
// each changed a little at random. For every input the reader must give the engine's size for
// every page, or refuse, within the measuring worker's time limit and a bound on memory. Seeded:
// a seed gives the same inputs every time, and `--only N` makes input N again.
//
// Run: npx vite-node reader/page_tree_fuzz.ts -- [--seed S] [--inputs N] [--only I]

import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { constants, deflateRawSync, deflateSync, inflateSync } from 'node:zlib';
import { read_page_sizes, type PageSize } from '../pdf/page_tree';
import { INFLATE_FLOOR } from '../pdf/pdf_objects';
import {
  book,
  deflateThenDamage,
  deflateThenZeros,
  engineSizes,
  linearizedPdf,
  page,
  REAL_PDFS,
  realPdf,
  type Section,
  writePdf,
  zlibStream,
} from '../pdf/testing_pdf';
import { MEASURING_TIME_LIMIT } from './page_sizes';

const MiB = 1024 * 1024;
/** The whole process (this script, the engine and the reader) stays under this. */
const MEMORY_LIMIT = 1536 * MiB;

class Random {
  constructor(private state: number) {}

  // mulberry32
  next(): number {
    let t = (this.state = (this.state + 0x6d2b79f5) >>> 0);
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  }

  int(n: number): number {
    return Math.floor(this.next() * n);
  }

  chance(p: number): boolean {
    return this.next() < p;
  }

  pick<T>(items: readonly T[]): T {
    return items[this.int(items.length)]!;
  }
}

const latin1 = (bytes: Uint8Array) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('latin1');

// ---- Compressed streams: what zlib writes and what it does not ----

/** A small change to decoded data: a bit, a digit, or a byte more or less. */
function changeData(r: Random, data: Buffer): Buffer {
  if (data.length === 0) return data;
  const at = r.int(data.length);
  switch (r.int(4)) {
    case 0: {
      const out = Buffer.from(data);
      out[at] = out[at]! ^ (1 << r.int(8));
      return out;
    }
    case 1: {
      const text = data.toString('latin1');
      const digits = [...text.matchAll(/\d/g)];
      if (digits.length === 0) return data;
      const d = r.pick(digits).index;
      return Buffer.from(text.slice(0, d) + String(r.int(10)) + text.slice(d + 1), 'latin1');
    }
    case 2:
      return Buffer.concat([data.subarray(0, at), Buffer.from([r.pick([0x20, 0x30, 0x0a, 0x5d, 0x3e])]), data.subarray(at)]);
    default:
      return Buffer.concat([data.subarray(0, at), data.subarray(at + 1)]);
  }
}

const COMPRESSIONS: readonly { name: string; write: (r: Random, data: Buffer) => Buffer }[] = [
  { name: 'stored', write: (_r, d) => deflateSync(d, { level: 0 }) },
  { name: 'level 9', write: (_r, d) => deflateSync(d, { level: 9 }) },
  { name: 'fixed codes', write: (_r, d) => deflateSync(d, { strategy: constants.Z_FIXED }) },
  { name: 'no matches', write: (_r, d) => deflateSync(d, { strategy: constants.Z_HUFFMAN_ONLY }) },
  { name: 'cut after a flush', write: (_r, d) => Buffer.concat([Buffer.from([0x78, 0x9c]), deflateRawSync(d, { finishFlush: constants.Z_SYNC_FLUSH })]) },
  { name: 'damaged after', write: (_r, d) => deflateThenDamage(d) },
  { name: 'zeros after', write: (r, d) => deflateThenZeros(d, 1 + r.int(4 * MiB)) },
  { name: 'bytes after', write: (r, d) => Buffer.concat([deflateSync(d), Buffer.from(Array.from({ length: 1 + r.int(8) }, () => r.int(256)))]) },
  { name: 'wrong checksum', write: (_r, d) => Buffer.from(deflateSync(d)).fill(0x55, -4 + deflateSync(d).length) },
  {
    name: 'flushed, then stored',
    write: (r, d) => {
      const cut = r.int(d.length + 1);
      const head = deflateRawSync(d.subarray(0, cut), { finishFlush: constants.Z_SYNC_FLUSH });
      return zlibStream(Buffer.concat([head, deflateRawSync(d.subarray(cut), { level: 0 })]), d);
    },
  },
  {
    name: 'a bit flipped',
    write: (r, d) => {
      const out = Buffer.from(deflateSync(d));
      const at = 2 + r.int(Math.max(1, out.length - 6));
      out[at] = out[at]! ^ (1 << r.int(8));
      return out;
    },
  },
];

function compress(r: Random, data: Buffer, notes: string[]): Buffer {
  const changed = r.chance(0.3) ? changeData(r, data) : data;
  if (changed !== data) notes.push('data changed');
  const how = r.pick(COMPRESSIONS);
  notes.push(how.name);
  return how.write(r, changed);
}

// ---- Generated page trees ----

const BOXES = [
  '[0 0 612 792]', '[0 0 595.28 841.89]', '[10 20 430 615]', '[842 595 0 0]', '[0 0 0 0]', '[0 0 500]',
  '[-100 -50.5 300 400]', '[0 0 1e3 500]', '[+.5 0. 612.25 792.0]', '[0 0 200 300 400]', '(box)', '[0 0 14400 14400]',
];
const ROTATIONS = ['0', '90', '180', '270', '-90', '45', '720', '1e2', '90.0', '/R', 'null'];

function attributes(r: Random, refs: () => string): string {
  let out = '';
  if (r.chance(0.35)) out += ` /MediaBox ${r.chance(0.1) ? refs() : r.pick(BOXES)}`;
  if (r.chance(0.2)) out += ` /CropBox [${r.int(100)} ${r.int(100)} ${300 + r.int(400)} ${400 + r.int(500)}]`;
  if (r.chance(0.2)) out += ` /Rotate ${r.pick(ROTATIONS)}`;
  if (r.chance(0.05)) out += ` /UserUnit ${r.pick(['1.5', '2', '0', '-1', '(x)'])}`;
  return out;
}

function generatedBook(r: Random, notes: string[]): Uint8Array {
  const pages = 1 + r.int(r.chance(0.15) ? 300 : 12);
  const objects: Record<number, string> = { 1: '<< /Type /Catalog /Pages 2 0 R >>' };
  let next = 3;
  // Values kept as objects of their own, reached by reference.
  const refs = () => {
    const num = next++;
    objects[num] = r.pick(BOXES);
    return `${num} 0 R`;
  };
  const leaves: number[] = [];
  const node = (num: number, parent: number | null, count: number): void => {
    const up = parent === null ? '' : ` /Parent ${parent} 0 R`;
    const fanOut = 1 + r.int(8);
    const kids: number[] = [];
    if (count <= fanOut) {
      for (let i = 0; i < count; i++) {
        const kid = next++;
        kids.push(kid);
        leaves.push(kid);
        objects[kid] = `<< /Type /Page /Parent ${num} 0 R${attributes(r, refs)} >>`;
      }
    } else {
      const parts = 2 + r.int(5);
      let left = count;
      for (let i = 0; i < parts && left > 0; i++) {
        const share = i === parts - 1 ? left : Math.max(1, Math.floor(count / parts));
        left -= share;
        const kid = next++;
        kids.push(kid);
        node(kid, num, share);
      }
    }
    const counted = r.chance(0.02) ? count + 1 : count;
    objects[num] = `<< /Type /Pages${up} /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${counted}${attributes(r, refs)} >>`;
  };
  node(2, null, pages);
  const fillers = r.chance(0.3) ? r.int(200) : 0;
  for (let i = 0; i < fillers; i++) {
    objects[next++] = r.chance(0.01) ? r.pick(['<< /A [1 2 >>', '[1 2', '+x', '(open']) : `<< /Type /Annot /Rect [${r.int(600)} ${r.int(800)} ${r.int(600)} ${r.int(800)}] /Contents (n${i}) >>`;
  }

  if (r.chance(0.05)) {
    notes.push('linearised');
    return linearizedPdf(objects, { N: r.chance(0.9) ? pages : pages + 1, O: leaves[0]! });
  }
  const sections: Section[] = [];
  const updates = r.chance(0.3) ? 1 + r.int(2) : 0;
  for (let s = 0; s <= updates; s++) {
    let chosen: Record<number, string> = objects;
    if (s > 0) {
      chosen = {};
      for (const leaf of leaves) if (r.chance(0.1)) chosen[leaf] = `<< /Type /Page /Parent ${r.chance(0.95) ? 2 : 1} 0 R${attributes(r, refs)} >>`;
    }
    const xref = r.pick(['table', 'stream', 'hybrid'] as const);
    const section: Section = { objects: {}, xref };
    const packShare = xref === 'table' ? 0 : r.next();
    for (const [num, body] of Object.entries(chosen)) {
      // The catalog stays plain: the writer's table rows do not list packed objects.
      if (Number(num) !== 1 && r.next() < packShare) (section.packed ??= {})[Number(num)] = body;
      else section.objects[Number(num)] = body;
    }
    if (r.chance(0.4)) section.packedDeflate = (data) => compress(r, data, notes);
    if (r.chance(0.4)) section.xrefDeflate = (data) => compress(r, data, notes);
    notes.push(`${xref}${section.packed ? ' with an object stream' : ''}`);
    sections.push(section);
  }
  return writePdf(sections);
}

// ---- Changes to a whole file ----

interface StreamAt {
  kind: 'objstm' | 'xref' | 'other';
  /** Where the data starts and ends. */
  start: number;
  end: number;
  /** Where the digits of a direct /Length are, if it has one. */
  lengthAt: number | null;
  lengthDigits: number;
}

function streamsOf(bytes: Uint8Array): StreamAt[] {
  const text = latin1(bytes);
  const found: StreamAt[] = [];
  for (const match of text.matchAll(/(?<!end)stream(\r\n|\n)/g)) {
    const start = match.index + match[0].length;
    const head = text.lastIndexOf(' obj', match.index);
    if (head < 0) continue;
    const dict = text.slice(head, match.index);
    const kind = /\/Type\s*\/ObjStm/.test(dict) ? 'objstm' : /\/Type\s*\/XRef/.test(dict) ? 'xref' : 'other';
    const length = /\/Length\s+(\d+)(?!\s+\d+\s+R)/.exec(dict);
    const end = length ? start + Number(length[1]) : text.indexOf('endstream', start);
    if (end < start || end > bytes.length) continue;
    const lengthAt = length ? head + length.index + length[0].length - length[1]!.length : null;
    found.push({ kind, start, end, lengthAt, lengthDigits: length?.[1]!.length ?? 0 });
  }
  return found;
}

/** A place outside every stream's data. */
function outsideStreams(r: Random, bytes: Uint8Array, streams: StreamAt[]): number {
  for (let tries = 0; tries < 50; tries++) {
    const at = r.int(bytes.length);
    if (!streams.some((s) => at >= s.start && at < s.end)) return at;
  }
  return r.int(bytes.length);
}

const MUTATIONS: readonly { name: string; apply: (r: Random, bytes: Uint8Array, notes: string[]) => Uint8Array }[] = [
  {
    // Into the cross-reference and object streams, where the reader's decoding is.
    name: 'a bit flipped in an xref or object stream',
    apply: (r, bytes) => {
      const streams = streamsOf(bytes).filter((s) => s.kind !== 'other' && s.end > s.start);
      const at = streams.length ? ((s) => s.start + r.int(s.end - s.start))(r.pick(streams)) : r.int(bytes.length);
      const out = bytes.slice();
      out[at] = out[at]! ^ (1 << r.int(8));
      return out;
    },
  },
  {
    name: 'a byte outside the streams replaced',
    apply: (r, bytes) => {
      const out = bytes.slice();
      const at = outsideStreams(r, bytes, streamsOf(bytes));
      out[at] = r.pick([...'0123456789 []<>/R-.()\n'].map((c) => c.charCodeAt(0)));
      return out;
    },
  },
  {
    name: 'a digit outside the streams changed',
    apply: (r, bytes) => {
      const out = bytes.slice();
      const streams = streamsOf(bytes);
      for (let tries = 0; tries < 200; tries++) {
        const at = outsideStreams(r, bytes, streams);
        if (out[at]! >= 0x30 && out[at]! <= 0x39) {
          out[at] = 0x30 + r.int(10);
          break;
        }
      }
      return out;
    },
  },
  {
    // Written again in place: the offsets after it stay right.
    name: 'an xref or object stream compressed again',
    apply: (r, bytes, notes) => {
      const streams = streamsOf(bytes).filter((s) => s.kind !== 'other' && s.lengthAt !== null);
      if (streams.length === 0) return bytes;
      const stream = r.pick(streams);
      let data: Buffer;
      try {
        // Not the bombs: their zeros stay where they are.
        data = inflateSync(bytes.subarray(stream.start, stream.end), { maxOutputLength: 8 * MiB });
      } catch {
        return bytes;
      }
      const written = compress(r, data, notes);
      const room = stream.end - stream.start;
      if (written.length > room || String(written.length).length > stream.lengthDigits) return bytes;
      const out = bytes.slice();
      out.set(written, stream.start);
      // White space up to `endstream`, and the new /Length in as many digits as the old.
      out.fill(0x20, stream.start + written.length, stream.end);
      out.set(Buffer.from(String(written.length).padStart(stream.lengthDigits, '0'), 'latin1'), stream.lengthAt!);
      return out;
    },
  },
  {
    name: 'cut short',
    apply: (r, bytes) => bytes.slice(0, bytes.length - 1 - r.int(Math.min(bytes.length - 1, 4096))),
  },
];

// ---- Inputs ----

interface Input {
  name: string;
  bytes: Uint8Array;
}

function crafted(): Input[] {
  const pages = (n: number) => {
    const out: Record<number, string> = {};
    for (let i = 0; i < n; i++) out[i + 3] = page(i % 7 === 0 ? ' /MediaBox [0 0 842 595]' : i % 5 === 0 ? ' /Rotate 90' : '');
    return out;
  };
  const filled: Record<number, string> = { 2: '<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>', 3: page(' /MediaBox [0 0 300 400]'), 4: page('') };
  for (let n = 10; n < 3010; n++) filled[n] = `<< /Type /Annot /Rect [${n} 0 ${n + 10} 10] /Contents (note ${n}) >>`;
  return [
    { name: 'an xref stream with a gigabyte of zero rows past its /Index', bytes: writePdf([{ objects: book(pages(30)), xref: 'stream', xrefDeflate: (rows) => deflateThenZeros(rows, 1024 * MiB) }]) },
    { name: 'an xref stream damaged past its /Index', bytes: writePdf([{ objects: book(pages(30)), xref: 'stream', xrefDeflate: deflateThenDamage }]) },
    { name: 'an object stream of 3,000 other objects', bytes: writePdf([{ objects: { 1: '<< /Type /Catalog /Pages 2 0 R >>' }, packed: filled, xref: 'stream' }]) },
    {
      name: 'an object stream past the limit',
      bytes: writePdf([{ objects: { 1: '<< /Type /Catalog /Pages 2 0 R >>' }, packed: filled, xref: 'stream', packedDeflate: (data) => deflateThenZeros(data, INFLATE_FLOOR + MiB) }]),
    },
    { name: 'a linearised file', bytes: linearizedPdf(book(pages(12)), { N: 12, O: 3 }) },
  ];
}

function input(seed: number, i: number, real: Input[], made: Input[]): Input {
  const r = new Random((Math.imul(seed, 0x9e3779b1) ^ Math.imul(i + 1, 0x85ebca77)) >>> 0);
  const notes: string[] = [];
  let bytes: Uint8Array;
  const kind = r.next();
  let changes: number;
  if (kind < 0.45) {
    const from = r.pick(real);
    notes.push(from.name);
    bytes = from.bytes;
    changes = 1 + r.int(3);
  } else if (kind < 0.6) {
    const from = r.pick(made);
    notes.push(from.name);
    bytes = from.bytes;
    changes = 1 + r.int(3);
  } else {
    notes.push('generated');
    bytes = generatedBook(r, notes);
    changes = r.chance(0.3) ? 1 : 0;
  }
  for (let c = 0; c < changes; c++) {
    // Cutting the file off is rarely worth it: the engine then indexes the whole file.
    const mutation = r.chance(0.03) ? MUTATIONS.at(-1)! : r.pick(MUTATIONS.slice(0, -1));
    notes.push(mutation.name);
    bytes = mutation.apply(r, bytes, notes);
  }
  return { name: notes.join(', '), bytes };
}

/** What is wrong with the reader's answer on `bytes`, or null. */
async function check(bytes: Uint8Array): Promise<{ fault: string | null; read: boolean }> {
  const started = performance.now();
  const ours = read_page_sizes(bytes);
  const took = performance.now() - started;
  if (took > MEASURING_TIME_LIMIT) return { fault: `the reader took ${Math.round(took)} ms`, read: ours !== null };
  const peak = process.resourceUsage().maxRSS * 1024;
  if (peak > MEMORY_LIMIT) return { fault: `the process reached ${Math.round(peak / MiB)} MiB`, read: ours !== null };
  if (ours === null) return { fault: null, read: false };
  let engine: PageSize[];
  try {
    engine = await engineSizes(bytes);
  } catch (e) {
    return { fault: `the reader read ${ours.length} pages where the engine fails (${String(e)})`, read: true };
  }
  if (engine.length !== ours.length) return { fault: `the reader read ${ours.length} pages, the engine ${engine.length}`, read: true };
  const differs = ours.findIndex((size, p) => size.width !== engine[p]!.width || size.height !== engine[p]!.height);
  if (differs >= 0) {
    return { fault: `page ${differs + 1}: the reader ${JSON.stringify(ours[differs])}, the engine ${JSON.stringify(engine[differs])}`, read: true };
  }
  return { fault: null, read: true };
}

function option(name: string, fallback: number): number {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? Number(process.argv[at + 1]) : fallback;
}

async function main(): Promise<void> {
  const seed = option('seed', 1);
  const inputs = option('inputs', 1500);
  const only = option('only', -1);
  const started = performance.now();
  const real = REAL_PDFS.map((path) => ({ name: basename(path), bytes: realPdf(path) }));
  const made = crafted();
  let read = 0;
  let refused = 0;
  const faults: string[] = [];
  let kept: string | null = null;
  for (let i = only >= 0 ? only : 0; i < (only >= 0 ? only + 1 : inputs); i++) {
    const { name, bytes } = input(seed, i, real, made);
    const result = await check(bytes);
    if (result.read) read++;
    else refused++;
    if (result.fault) {
      kept ??= mkdtempSync(join(tmpdir(), 'page-tree-fuzz-'));
      const path = join(kept, `input-${seed}-${i}.pdf`);
      writeFileSync(path, bytes);
      faults.push(`input ${i} (${name}): ${result.fault}\n  kept in ${path}; again: --seed ${seed} --only ${i}`);
      console.log(`FAIL ${faults.at(-1)}`);
    }
  }
  const seconds = ((performance.now() - started) / 1000).toFixed(1);
  console.log(
    `page tree fuzz, seed ${seed}: ${read} inputs read as the engine reads them, ${refused} refused, ` +
      `peak ${Math.round((process.resourceUsage().maxRSS * 1024) / MiB)} MiB, ${seconds} s`,
  );
  console.log(`page tree fuzz: ${read + refused - faults.length} passed, ${faults.length} failed`);
  process.exit(faults.length ? 1 : 0);
}

await main();
