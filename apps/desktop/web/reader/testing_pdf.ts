/// <reference types="node" />
// Small PDF files for the page-tree tests, written by the test: sections of objects (the first
// file and its updates), each with its cross-reference as a table, a stream or both, objects in
// object streams, and a linearised file.

import { deflateSync } from 'node:zlib';

export interface Section {
  /** Object bodies by number, written as they are. */
  objects: Record<number, string>;
  /** Objects put into one object stream (its cross-reference is a stream). */
  packed?: Record<number, string>;
  /** table, stream (FlateDecode with PNG predictor 12), or a table with /XRefStm for the packed. */
  xref: 'table' | 'stream' | 'hybrid';
  trailer?: string;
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
  let next = Math.max(0, ...numbers) + 1;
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
      const data = deflateSync(latin1(head + bodies.map(([, body]) => `${body}\n`).join('')));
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
      const raw = Buffer.alloc(rows.length * 7);
      let last = Buffer.alloc(6);
      rows.forEach((n, r) => {
        const [type, field, gen] = entries.get(n)!;
        const row = Buffer.from([type, (field >> 16) & 0xff, (field >> 8) & 0xff, field & 0xff, gen >> 8, gen & 0xff]);
        raw[r * 7] = 2; // PNG "up"
        for (let i = 0; i < 6; i++) raw[r * 7 + 1 + i] = (row[i]! - last[i]!) & 0xff;
        last = row;
      });
      const data = deflateSync(raw);
      const index = rows.map((n) => `${n} 1`).join(' ');
      write(Buffer.concat([
        latin1(`${num} 0 obj\n<< /Type /XRef /Size ${Math.max(size, num + 1)} /W [1 3 2] /Index [${index}] ` +
          `/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 6 >> /Length ${data.length}${trailer} >>\nstream\n`),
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
