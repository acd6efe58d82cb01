/// <reference types="node" />
// Small PDF files for the page-tree tests, written by the test: sections of objects (the first
// file and its updates), each with its cross-reference as a table, a stream or both, objects in
// object streams, and a linearised file; and Flate streams zlib does not write (a tail of zeros
// that costs two bits per 258 bytes, a damaged block after the data).

import { existsSync, readFileSync } from 'node:fs';
import { constants, deflateRawSync, deflateSync, gunzipSync } from 'node:zlib';
import type { PageSize } from './page_tree';

/** Manuals of Debian packages that scripts/install-deps installs (pdfTeX, MiKTeX and FOP files). */
export const REAL_PDFS = [
  '/usr/share/doc/bzip2/manual.pdf.gz',
  '/usr/share/doc/nettle-dev/nettle.pdf.gz',
  '/usr/share/doc/gnucobol3/gnucobol.pdf.gz',
  '/usr/share/doc/fontconfig/fontconfig-user.pdf.gz',
  '/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz',
  '/usr/share/doc/valgrind/valgrind_manual.pdf.gz',
  '/usr/share/doc/libtasn1-doc/libtasn1.pdf',
];

/** One of REAL_PDFS; a missing one fails rather than leaving its checks out unnoticed. */
export function realPdf(path: string): Uint8Array {
  if (!existsSync(path)) throw new Error(`${path} is missing: scripts/install-deps installs it`);
  const raw = readFileSync(path);
  return new Uint8Array(path.endsWith('.gz') ? gunzipSync(raw) : raw);
}

const ENGINE_WORKER: string = 'pdfjs-dist/legacy/build/pdf.worker.mjs';

/** Every page's size as the engine gives it, its worker code in this thread as in the measuring worker. */
export async function engineSizes(bytes: Uint8Array): Promise<PageSize[]> {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  await import(/* @vite-ignore */ ENGINE_WORKER);
  const task = pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false, useWorkerFetch: false, verbosity: 0 });
  const doc = await task.promise;
  try {
    const sizes: PageSize[] = [];
    for (let p = 1; p <= doc.numPages; p++) {
      const { width, height } = (await doc.getPage(p)).getViewport({ scale: 1 });
      sizes.push({ width, height });
    }
    return sizes;
  } finally {
    await task.destroy();
  }
}

export interface Section {
  /** Object bodies by number, written as they are. */
  objects: Record<number, string>;
  /** Objects put into one object stream (its cross-reference is a stream). */
  packed?: Record<number, string>;
  /** table, stream (FlateDecode with PNG predictor 12), or a table with /XRefStm for the packed. */
  xref: 'table' | 'stream' | 'hybrid';
  trailer?: string;
  /** Compresses the object stream's data (zlib's deflate when not given). */
  packedDeflate?: (data: Buffer) => Buffer;
  /** Compresses the cross-reference stream's rows (zlib's deflate when not given). */
  xrefDeflate?: (data: Buffer) => Buffer;
}

/** Deflate's bits written one by one: values low bit first, prefix codes high bit first. */
export class DeflateBits {
  private out = new Uint8Array(1024);
  private bitsWritten = 0;

  bits(value: number, count: number): this {
    for (let i = 0; i < count; i++) this.bit((value >> i) & 1);
    return this;
  }

  code(code: number, length: number): this {
    for (let i = length - 1; i >= 0; i--) this.bit((code >> i) & 1);
    return this;
  }

  /** `count` zero bits, quickly. */
  zeros(count: number): this {
    this.room(this.bitsWritten + count);
    this.bitsWritten += count;
    return this;
  }

  /** The bits so far, the last byte filled up with zeros. */
  done(): Buffer {
    return Buffer.from(this.out.subarray(0, Math.ceil(this.bitsWritten / 8)));
  }

  private bit(bit: number): void {
    this.room(this.bitsWritten + 1);
    this.out[this.bitsWritten >> 3]! |= bit << (this.bitsWritten & 7);
    this.bitsWritten++;
  }

  private room(bits: number): void {
    if (bits <= this.out.length * 8) return;
    const grown = new Uint8Array(Math.max(this.out.length * 2, Math.ceil(bits / 8)));
    grown.set(this.out);
    this.out = grown;
  }
}

/**
 * A last block of `zeros` zero bytes in deflate's densest form (what a bomb of zeros looks like):
 * codes of one bit for "258 more" and for "one back", so 258 bytes cost two bits.
 */
export function zeroBlock(zeros: number): Buffer {
  const w = new DeflateBits().bits(1, 1).bits(2, 2);
  // 286 literal/length codes, one distance code, 18 code-length codes.
  w.bits(29, 5).bits(0, 5).bits(14, 4);
  // Code-length codes: 18 (a run of zeros) in one bit, lengths 1 and 2 in two.
  const codeLengthLengths: Record<number, number> = { 18: 1, 1: 2, 2: 2 };
  for (const symbol of [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1]) {
    w.bits(codeLengthLengths[symbol] ?? 0, 3);
  }
  const length = (n: 1 | 2) => w.code(n === 1 ? 2 : 3, 2);
  const zeroRun = (n: number) => w.code(0, 1).bits(n - 11, 7);
  // Literal 0 and the end in two bits, length 258 (symbol 285) in one; distance 1 in one.
  length(2);
  zeroRun(138);
  zeroRun(117);
  length(2);
  zeroRun(28);
  length(1);
  length(1);
  w.code(2, 2);
  const matches = Math.floor((zeros - 1) / 258);
  w.zeros(2 * matches);
  for (let i = 1 + matches * 258; i < zeros; i++) w.code(2, 2);
  return w.code(3, 2).done();
}

function adler32(data: Buffer, zeros = 0): number {
  let a = 1;
  let b = 0;
  for (const byte of data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  b = (b + (zeros % 65521) * a) % 65521;
  return ((b << 16) | a) >>> 0;
}

const zlibHeader = Buffer.from([0x78, 0x9c]);
const checksum = (value: number) => {
  const out = Buffer.alloc(4);
  out.writeUInt32BE(value);
  return out;
};

/** Deflate's blocks in `raw` as a zlib stream, for the `data` they hold. */
export function zlibStream(raw: Buffer, data: Buffer): Buffer {
  return Buffer.concat([zlibHeader, raw, checksum(adler32(data))]);
}

/** `data` compressed, then `zeros` zero bytes in the same stream, in blocks after data's own. */
export function deflateThenZeros(data: Buffer, zeros: number): Buffer {
  const head = deflateRawSync(data, { finishFlush: constants.Z_SYNC_FLUSH });
  return Buffer.concat([zlibHeader, head, zeroBlock(zeros), checksum(adler32(data, zeros))]);
}

/** `data` compressed, then a block of a type that does not exist: decodable only up to the data. */
export function deflateThenDamage(data: Buffer): Buffer {
  const head = deflateRawSync(data, { finishFlush: constants.Z_SYNC_FLUSH });
  return Buffer.concat([zlibHeader, head, Buffer.from([0x07, 0xff, 0xff, 0xff])]);
}

const latin1 = (text: string) => Buffer.from(text, 'latin1');

export function writePdf(sections: Section[], header = '%PDF-1.7\n%\xe2\xe3\xcf\xd3\n'): Uint8Array {
  const chunks: Buffer[] = [latin1(header)];
  let length = chunks[0]!.length;
  const write = (data: Buffer) => {
    const at = length;
    chunks.push(data);
    length += data.length;
    return at;
  };
  const numbers = sections.flatMap((s) => [...Object.keys(s.objects), ...Object.keys(s.packed ?? {})].map(Number));
  let next = numbers.reduce((a, b) => Math.max(a, b), 0) + 1;
  let prev: number | null = null;
  sections.forEach((section, index) => {
    const plain = new Map<number, number>();
    const packed = new Map<number, [number, number]>();
    for (const [num, body] of Object.entries(section.objects)) {
      plain.set(Number(num), write(latin1(`${num} 0 obj\n${body}\nendobj\n`)));
    }
    if (section.packed) {
      const stm = next++;
      const bodies = Object.entries(section.packed);
      let offset = 0;
      const head = bodies.map(([num, body]) => {
        const at = offset;
        offset += body.length + 1;
        return `${num} ${at}`;
      }).join(' ') + '\n';
      const data = (section.packedDeflate ?? deflateSync)(latin1(head + bodies.map(([, body]) => `${body}\n`).join('')));
      plain.set(stm, write(Buffer.concat([
        latin1(`${stm} 0 obj\n<< /Type /ObjStm /N ${bodies.length} /First ${head.length} /Filter /FlateDecode /Length ${data.length} >>\nstream\n`),
        data,
        latin1('\nendstream\nendobj\n'),
      ])));
      bodies.forEach(([num], i) => packed.set(Number(num), [stm, i]));
    }
    const prevEntry = prev === null ? '' : ` /Prev ${prev}`;
    const size = next + 1;
    const extra = section.trailer ?? '';
    const xrefStream = (entries: Map<number, [number, number, number]>, trailer: string) => {
      const num = next++;
      const start = length;
      entries.set(num, [1, start, 0]);
      const rows = [...entries.keys()].sort((a, b) => a - b);
      // Offsets in three bytes and indices in two, or as many as the largest takes.
      const bytesFor = (most: number, least: number) => Math.max(least, Math.ceil(Math.log2(most + 1) / 8));
      const values = [...entries.values()];
      const fieldWidth = bytesFor(values.reduce((a, [, field]) => Math.max(a, field), 0), 3);
      const genWidth = bytesFor(values.reduce((a, [, , gen]) => Math.max(a, gen), 0), 2);
      const rowBytes = 1 + fieldWidth + genWidth;
      const bigEndian = (value: number, width: number) => Array.from({ length: width }, (_, i) => Math.floor(value / 256 ** (width - 1 - i)) & 0xff);
      const raw = Buffer.alloc(rows.length * (rowBytes + 1));
      let last = Buffer.alloc(rowBytes);
      rows.forEach((n, r) => {
        const [type, field, gen] = entries.get(n)!;
        const row = Buffer.from([type, ...bigEndian(field, fieldWidth), ...bigEndian(gen, genWidth)]);
        raw[r * (rowBytes + 1)] = 2; // PNG "up"
        for (let i = 0; i < rowBytes; i++) raw[r * (rowBytes + 1) + 1 + i] = (row[i]! - last[i]!) & 0xff;
        last = row;
      });
      const data = (section.xrefDeflate ?? deflateSync)(raw);
      // Runs of consecutive numbers as one range each.
      const ranges: [number, number][] = [];
      for (const n of rows) {
        const last = ranges.at(-1);
        if (last && last[0] + last[1] === n) last[1]++;
        else ranges.push([n, 1]);
      }
      const index = ranges.map(([n, count]) => `${n} ${count}`).join(' ');
      write(Buffer.concat([
        latin1(`${num} 0 obj\n<< /Type /XRef /Size ${Math.max(size, num + 1)} /W [1 ${fieldWidth} ${genWidth}] /Index [${index}] ` +
          `/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns ${rowBytes} >> /Length ${data.length}${trailer} >>\nstream\n`),
        data,
        latin1('\nendstream\nendobj\n'),
      ]));
      return start;
    };
    let start: number;
    if (section.xref === 'stream') {
      const entries = new Map<number, [number, number, number]>();
      for (const [num, at] of plain) entries.set(num, [1, at, 0]);
      for (const [num, [stm, i]] of packed) entries.set(num, [2, stm, i]);
      if (index === 0) entries.set(0, [0, 0, 255]);
      start = xrefStream(entries, ` /Root 1 0 R${prevEntry}${extra}`);
    } else {
      let xrefStm = '';
      if (section.xref === 'hybrid') {
        const entries = new Map<number, [number, number, number]>();
        for (const [num, [stm, i]] of packed) entries.set(num, [2, stm, i]);
        xrefStm = ` /XRefStm ${xrefStream(entries, '')}`;
      }
      start = length;
      const rows = [...plain.keys()].sort((a, b) => a - b);
      let table = 'xref\n';
      if (index === 0) table += '0 1\n0000000000 65535 f\r\n';
      for (const num of rows) table += `${num} 1\n${String(plain.get(num)).padStart(10, '0')} 00000 n\r\n`;
      write(latin1(`${table}trailer\n<< /Size ${size} /Root 1 0 R${prevEntry}${xrefStm}${extra} >>\n`));
    }
    write(latin1(`startxref\n${start}\n%%EOF\n`));
    prev = start;
  });
  return new Uint8Array(Buffer.concat(chunks));
}

/** A catalog (1) and a page tree (2) over the given page objects. */
export function book(pages: Record<number, string>, tree = ''): Record<number, string> {
  const kids = Object.keys(pages).map((n) => `${n} 0 R`).join(' ');
  return {
    1: '<< /Type /Catalog /Pages 2 0 R >>',
    2: `<< /Type /Pages /Kids [${kids}] /Count ${Object.keys(pages).length}${tree} >>`,
    ...pages,
  };
}

export const page = (extra: string) => `<< /Type /Page /Parent 2 0 R${extra} >>`;

/**
 * A file of a few bytes whose only section is an xref stream of `rows` rows of width 0 over no
 * data: rows that consume no bytes, which a reader must not turn into an entry each.
 */
export function zeroWidthRowsPdf(rows: number): Uint8Array {
  const head = '%PDF-1.5\n';
  const xref = `1 0 obj\n<< /Type /XRef /W [0 0 0] /Index [0 ${rows}] /Size ${rows} /Length 0 >>\nstream\n\nendstream\nendobj\n`;
  return new Uint8Array(Buffer.from(`${head}${xref}startxref\n${head.length}\n%%EOF\n`, 'latin1'));
}

/** A linearised file: its linearisation dictionary first and the cross-reference table after it. */
export function linearizedPdf(objects: Record<number, string>, params: { N: number; O: number }): Uint8Array {
  const header = '%PDF-1.7\n%\xe2\xe3\xcf\xd3\n';
  const last = Math.max(...Object.keys(objects).map(Number)) + 1;
  const all: Record<number, string> = { ...objects };
  // The file's length, fixed in width so that it can be written before it is known.
  const linearization = (length: number) =>
    `<< /Linearized 1 /L ${String(length).padStart(10, '0')} /H [1 1] /O ${params.O} /E 1 /N ${params.N} /T 1 >>`;
  const first = `${last} 0 obj\n${linearization(0)}\nendobj\n`;
  const trailer = `trailer\n<< /Size ${last + 1} /Root 1 0 R >>\n`;
  const tableLength = `xref\n0 ${last + 1}\n`.length + 20 * (last + 1) + trailer.length;
  const offsets: number[] = [];
  let at = header.length + first.length + tableLength;
  const bodies: string[] = [];
  for (let num = 1; num < last; num++) {
    const text = `${num} 0 obj\n${all[num]}\nendobj\n`;
    offsets[num] = at;
    at += text.length;
    bodies.push(text);
  }
  offsets[last] = header.length;
  const tableAt = header.length + first.length;
  const end = `startxref\n${tableAt}\n%%EOF\n`;
  const length = at + end.length;
  let table = `xref\n0 ${last + 1}\n0000000000 65535 f\r\n`;
  for (let num = 1; num <= last; num++) table += `${String(offsets[num]).padStart(10, '0')} 00000 n\r\n`;
  const text = header + `${last} 0 obj\n${linearization(length)}\nendobj\n` + table + trailer + bodies.join('') + end;
  return new Uint8Array(latin1(text));
}
