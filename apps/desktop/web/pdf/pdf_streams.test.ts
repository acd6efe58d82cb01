/// <reference types="node" />
import { constants, deflateRawSync, deflateSync, inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { InflateBudget, Inflater } from './pdf_streams';
import { Unreadable } from './pdf_syntax';
import { DeflateBits, deflateThenDamage, deflateThenZeros, zlibStream } from './testing_pdf';

const MiB = 1024 * 1024;
const plenty = () => new InflateBudget(256 * MiB);
const inflate = (data: Uint8Array, budget = plenty()) => new Inflater(data, budget).read();
/** Bytes compared whole (element by element, a megabyte takes the matcher seconds). */
const same = (a: Uint8Array, b: Uint8Array) => expect(Buffer.from(a).toString('base64')).toBe(Buffer.from(b).toString('base64'));

function text(length: number): Buffer {
  let seed = 11;
  const words = ['page', 'tree', 'kids', 'count', 'media', 'box', 'rotate', 'parent', '612', '792'];
  let out = '';
  while (out.length < length) out += `${words[(seed = (seed * 48271) % 2147483647) % words.length]!} `;
  return Buffer.from(out.slice(0, length));
}

function noise(length: number): Buffer {
  let seed = 5;
  return Buffer.from(Array.from({ length }, () => (seed = (seed * 48271) % 2147483647) & 0xff));
}

const zlib = Buffer.from([0x78, 0x9c]);

describe('Inflater', () => {
  it.each<{ name: string; data: Buffer; deflate: (data: Buffer) => Buffer }>([
    { name: 'nothing', data: Buffer.alloc(0), deflate: (d) => deflateSync(d) },
    { name: 'text, fixed codes', data: text(5000), deflate: (d) => deflateSync(d, { strategy: constants.Z_FIXED }) },
    { name: 'text, codes of its own, many blocks', data: text(300_000), deflate: (d) => deflateSync(d, { level: 9 }) },
    { name: 'text, without matches', data: text(20_000), deflate: (d) => deflateSync(d, { strategy: constants.Z_HUFFMAN_ONLY }) },
    { name: 'noise, kept as stored blocks', data: noise(100_000), deflate: (d) => deflateSync(d) },
    { name: 'runs (matches that overlap their source)', data: Buffer.alloc(70_000, 0x41), deflate: (d) => deflateSync(d, { strategy: constants.Z_RLE }) },
    {
      name: 'text after a flush, then noise (a stored block after coded ones)',
      data: Buffer.concat([text(3000), noise(3000)]),
      deflate: (d) =>
        zlibStream(Buffer.concat([deflateRawSync(d.subarray(0, 3000), { finishFlush: constants.Z_SYNC_FLUSH }), deflateRawSync(d.subarray(3000), { level: 0 })]), d),
    },
    { name: 'zeros in the densest form', data: Buffer.concat([text(100), Buffer.alloc(1_000_000)]), deflate: (d) => deflateThenZeros(d.subarray(0, 100), 1_000_000) },
  ])('decodes what zlib writes: $name', ({ data, deflate }) => {
    const compressed = deflate(data);
    same(inflateSync(compressed), data);
    same(inflate(compressed), data);
  });

  it.each<{ name: string; stream: () => Buffer; data: Buffer }>([
    // The engine never reads the checksum, nor anything after the last block.
    { name: 'a wrong checksum', stream: () => Buffer.from(deflateSync(text(500))).fill(0, -4 + deflateSync(text(500)).length), data: text(500) },
    { name: 'bytes after the last block', stream: () => Buffer.concat([deflateSync(text(500)), noise(50)]), data: text(500) },
    {
      name: 'a stream that stops between blocks',
      stream: () => Buffer.concat([zlib, deflateRawSync(text(500), { finishFlush: constants.Z_SYNC_FLUSH })]),
      data: text(500),
    },
    {
      name: 'a stream that stops in a stored block\'s lengths',
      stream: () => Buffer.concat([zlib, deflateRawSync(text(500), { finishFlush: constants.Z_SYNC_FLUSH }), Buffer.from([0x00, 0x05])]),
      data: text(500),
    },
  ])('reads as the engine does $name', ({ stream, data }) => {
    same(inflate(stream()), data);
  });

  // Blocks the engine would read into made-up bytes, or fail on.
  const block = (write: (w: DeflateBits) => DeflateBits) => Buffer.concat([zlib, write(new DeflateBits()).done()]);
  it.each<{ name: string; stream: () => Buffer }>([
    { name: 'no header', stream: () => Buffer.from([0x78]) },
    { name: 'another method', stream: () => Buffer.from([0x79, 0x9c, 0x03, 0x00]) },
    { name: 'a header whose check fails', stream: () => Buffer.from([0x78, 0x9d, 0x03, 0x00]) },
    { name: 'a preset dictionary', stream: () => Buffer.from([0x78, 0xbb, 0, 0, 0, 1, 0x03, 0x00]) },
    { name: 'a block of a type that does not exist', stream: () => block((w) => w.bits(1, 1).bits(3, 2)) },
    { name: 'a stored block whose length check fails', stream: () => Buffer.concat([zlib, Buffer.from([0x01, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5])]) },
    { name: 'a stored block cut short', stream: () => Buffer.concat([zlib, Buffer.from([0x01, 0x05, 0x00, 0xfa, 0xff, 1, 2])]) },
    // Fixed codes: literal 'A' is 0x71 in eight bits; distance codes are five bits.
    { name: 'a distance before the start', stream: () => block((w) => w.bits(1, 1).bits(1, 2).code(0x71, 8).code(0b0000001, 7).code(1, 5).code(0, 7)) },
    { name: 'length symbol 286', stream: () => block((w) => w.bits(1, 1).bits(1, 2).code(0x71, 8).code(0xc6, 8).code(0, 5).code(0, 7)) },
    { name: 'distance symbol 30', stream: () => block((w) => w.bits(1, 1).bits(1, 2).code(0x71, 8).code(0b0000001, 7).code(30, 5).code(0, 7)) },
    { name: 'a block cut off inside', stream: () => deflateSync(text(5000)).subarray(0, 200) },
    { name: 'a damaged block after the data', stream: () => deflateThenDamage(text(500)) },
  ])('refuses $name', ({ stream }) => {
    expect(() => inflate(stream())).toThrow(Unreadable);
  });

  it('takes a stored block\'s lengths from where the engine takes them, after the bytes its codes read ahead', () => {
    // A block whose end code is one bit long among codes of up to fifteen: reading that code, the
    // engine has read up to two bytes past it, and a stored block's lengths are read after them.
    const w = new DeflateBits().bits(0, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(15, 4);
    for (const symbol of [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]) w.bits(symbol <= 15 ? 4 : 0, 3);
    const lengths = Array.from({ length: 257 }, (_, s) => (s === 256 ? 1 : s === 65 ? 2 : s >= 66 && s <= 78 ? s - 63 : s === 79 ? 15 : 0));
    for (const length of [...lengths, 1]) w.code(length, 4);
    w.code(0, 1);
    const stored = Buffer.concat([w.bits(1, 1).bits(0, 2).done(), Buffer.from([3, 0, 0xfc, 0xff]), Buffer.from('abc')]);
    const stream = zlibStream(stored, Buffer.from('abc'));
    // zlib takes the lengths from the byte after the block's header.
    expect(inflateSync(stream).toString()).toBe('abc');
    expect(() => inflate(stream)).toThrow(Unreadable);
  });

  it('decodes no block past the bytes asked for', () => {
    // Behind the data: a block that cannot be decoded, then a gigabyte of zeros.
    const data = text(4000);
    const damaged = new Inflater(deflateThenDamage(data), plenty());
    same(damaged.read(data.length), data);
    expect(() => damaged.read()).toThrow(Unreadable);

    const budget = plenty();
    const zeros = new Inflater(deflateThenZeros(data, 256 * MiB), budget);
    same(zeros.read(data.length), data);
    expect(256 * MiB - budget.left).toBeLessThan(MiB);
  });

  it('refuses to inflate past its budget, which all streams of a file share', () => {
    const stream = deflateSync(Buffer.alloc(3 * MiB));
    const budget = new InflateBudget(5 * MiB);
    expect(inflate(stream, budget).length).toBe(3 * MiB);
    expect(() => inflate(stream, budget)).toThrow(Unreadable);
    // A bomb stops at the budget, not at its end.
    expect(() => inflate(deflateThenZeros(Buffer.from('x'), 64 * MiB), new InflateBudget(8 * MiB))).toThrow(Unreadable);
  });
});
