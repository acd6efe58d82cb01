// The stream decoding the cross-reference and object streams need: Flate and the PNG predictors.
// Flate is decoded block by block as PDF.js 4.10 decodes it, and only as far as the caller asks:
// the engine never decodes a block past the data it needs (so a damaged or huge tail costs it
// nothing), reads on quietly where a stream stops between blocks, and ignores the checksum.
// Where the engine would read a broken block into made-up bytes, this refuses instead.
//
// Invariant: every byte decoded is drawn from the file's InflateBudget before it is written, so
// what one file's streams may inflate to is bounded however they are built.

import { Unreadable } from './pdf_syntax';

/** What the streams of one file may still inflate to, all together. */
export class InflateBudget {
  constructor(public left: number) {}

  take(bytes: number): void {
    if (bytes > this.left) throw new Unreadable('streams that inflate past the limit');
    this.left -= bytes;
  }
}

/** A prefix-coded alphabet: entries (code length << 16 | symbol) by the next `bits` bits, reversed. */
interface Codes {
  table: Int32Array;
  bits: number;
}

// As the engine builds its tables (codes that collide or are missing included): the same bits
// then decode to the same symbols, or to the same failure.
function codes(lengths: ArrayLike<number>): Codes {
  let bits = 0;
  for (let i = 0; i < lengths.length; i++) bits = Math.max(bits, lengths[i]!);
  const size = 1 << bits;
  const table = new Int32Array(size);
  for (let len = 1, code = 0, skip = 2; len <= bits; len++, code <<= 1, skip <<= 1) {
    for (let symbol = 0; symbol < lengths.length; symbol++) {
      if (lengths[symbol] !== len) continue;
      let reversed = 0;
      for (let i = 0, c = code; i < len; i++, c >>= 1) reversed = (reversed << 1) | (c & 1);
      for (let i = reversed; i < size; i += skip) table[i] = (len << 16) | symbol;
      code++;
    }
  }
  return { table, bits };
}

const FIXED_LITERALS = codes(Array.from({ length: 288 }, (_, i) => (i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8)));
const FIXED_DISTANCES = codes(new Array<number>(30).fill(5));
/** Extra bits << 16 | base, for the length symbols 257-285 and the distance symbols 0-29. */
const LENGTHS = [
  0x00003, 0x00004, 0x00005, 0x00006, 0x00007, 0x00008, 0x00009, 0x0000a, 0x1000b, 0x1000d, 0x1000f, 0x10011,
  0x20013, 0x20017, 0x2001b, 0x2001f, 0x30023, 0x3002b, 0x30033, 0x3003b, 0x40043, 0x40053, 0x40063, 0x40073,
  0x50083, 0x500a3, 0x500c3, 0x500e3, 0x00102,
];
const DISTANCES = [
  0x00001, 0x00002, 0x00003, 0x00004, 0x10005, 0x10007, 0x20009, 0x2000d, 0x30011, 0x30019, 0x40021, 0x40031,
  0x50041, 0x50061, 0x60081, 0x600c1, 0x70101, 0x70181, 0x80201, 0x80301, 0x90401, 0x90601, 0xa0801, 0xa0c01,
  0xb1001, 0xb1801, 0xc2001, 0xc3001, 0xd4001, 0xd6001,
];
/** The order in which a block lists the lengths of its code-length codes. */
const CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

const broken = () => new Unreadable('a damaged compressed stream');

/** A Flate stream decoded on demand. */
export class Inflater {
  private out: Uint8Array;
  private length = 0;
  private done = false;
  private pos = 2;
  private bitBuf = 0;
  private bitCount = 0;

  /** `expected`: the decoded size to make room for at first; the budget is drawn as room is made. */
  constructor(
    private readonly input: Uint8Array,
    private readonly budget: InflateBudget,
    expected = 0,
  ) {
    const [cmf, flg] = input;
    // The engine reads a stream with a bad header as empty.
    if (cmf === undefined || flg === undefined || (cmf & 0x0f) !== 8 || ((cmf << 8) + flg) % 31 !== 0 || flg & 0x20) {
      throw new Unreadable('a compressed stream with a bad header');
    }
    this.out = new Uint8Array(0);
    this.room(Math.min(Math.max(expected, 4096), budget.left));
  }

  /** The decoded bytes from the start, at least `wanted` of them unless the stream ends first. */
  read(wanted = Infinity): Uint8Array {
    while (this.length < wanted && !this.done) this.block();
    return this.out.subarray(0, this.length);
  }

  private room(needed: number): void {
    if (needed <= this.out.length) return;
    const most = this.out.length + this.budget.left;
    const size = Math.min(Math.max(needed, this.out.length * 2), most);
    this.budget.take((size < needed ? needed : size) - this.out.length);
    const grown = new Uint8Array(size);
    // Whole: the block being decoded has written past `length`.
    grown.set(this.out);
    this.out = grown;
  }

  private bits(n: number): number {
    while (this.bitCount < n) {
      if (this.pos >= this.input.length) throw broken();
      this.bitBuf |= this.input[this.pos++]! << this.bitCount;
      this.bitCount += 8;
    }
    const value = this.bitBuf & ((1 << n) - 1);
    this.bitBuf >>>= n;
    this.bitCount -= n;
    return value;
  }

  // Reads as many bytes ahead as the longest code may need, as the engine does: a stored block
  // then starts after them, where the engine starts it.
  private symbol({ table, bits }: Codes): number {
    while (this.bitCount < bits && this.pos < this.input.length) {
      this.bitBuf |= this.input[this.pos++]! << this.bitCount;
      this.bitCount += 8;
    }
    const entry = table[this.bitBuf & ((1 << bits) - 1)]!;
    const len = entry >> 16;
    if (len < 1 || len > this.bitCount) throw broken();
    this.bitBuf >>>= len;
    this.bitCount -= len;
    return entry & 0xffff;
  }

  private block(): void {
    if (this.bitCount < 3 && this.pos >= this.input.length) {
      // The engine ends a stream quietly where no further block starts.
      this.done = true;
      return;
    }
    const header = this.bits(3);
    if (header & 1) this.done = true;
    const type = header >> 1;
    if (type === 0) return this.stored();
    if (type === 3) throw broken();
    const [literals, distances] = type === 1 ? [FIXED_LITERALS, FIXED_DISTANCES] : this.dynamicCodes();
    // symbol() and bits() written out over local copies of the state: most of a stream's time.
    const { input } = this;
    const end = input.length;
    const { table: literalTable, bits: literalBits } = literals;
    const { table: distanceTable, bits: distanceBits } = distances;
    const literalMask = (1 << literalBits) - 1;
    const distanceMask = (1 << distanceBits) - 1;
    let { pos, bitBuf, bitCount } = this;
    let out = this.out;
    let at = this.length;
    for (;;) {
      while (bitCount < literalBits && pos < end) {
        bitBuf |= input[pos++]! << bitCount;
        bitCount += 8;
      }
      let entry = literalTable[bitBuf & literalMask]!;
      let len = entry >> 16;
      if (len < 1 || len > bitCount) throw broken();
      bitBuf >>>= len;
      bitCount -= len;
      let symbol = entry & 0xffff;
      if (symbol < 256) {
        if (at >= out.length) {
          this.room(at + 1);
          out = this.out;
        }
        out[at++] = symbol;
        continue;
      }
      if (symbol === 256) break;
      symbol -= 257;
      // Symbols past the table and distances before the start the engine reads as made-up bytes.
      if (symbol >= LENGTHS.length) throw broken();
      const lengthCode = LENGTHS[symbol]!;
      let extra = lengthCode >> 16;
      while (bitCount < extra) {
        if (pos >= end) throw broken();
        bitBuf |= input[pos++]! << bitCount;
        bitCount += 8;
      }
      const length = (lengthCode & 0xffff) + (bitBuf & ((1 << extra) - 1));
      bitBuf >>>= extra;
      bitCount -= extra;

      while (bitCount < distanceBits && pos < end) {
        bitBuf |= input[pos++]! << bitCount;
        bitCount += 8;
      }
      entry = distanceTable[bitBuf & distanceMask]!;
      len = entry >> 16;
      if (len < 1 || len > bitCount) throw broken();
      bitBuf >>>= len;
      bitCount -= len;
      symbol = entry & 0xffff;
      if (symbol >= DISTANCES.length) throw broken();
      const distanceCode = DISTANCES[symbol]!;
      extra = distanceCode >> 16;
      while (bitCount < extra) {
        if (pos >= end) throw broken();
        bitBuf |= input[pos++]! << bitCount;
        bitCount += 8;
      }
      const distance = (distanceCode & 0xffff) + (bitBuf & ((1 << extra) - 1));
      bitBuf >>>= extra;
      bitCount -= extra;
      if (distance > at) throw broken();
      if (at + length > out.length) {
        this.room(at + length);
        out = this.out;
      }
      for (let k = 0; k < length; k++, at++) out[at] = out[at - distance]!;
    }
    this.pos = pos;
    this.bitBuf = bitBuf;
    this.bitCount = bitCount;
    this.length = at;
  }

  private stored(): void {
    const { input } = this;
    if (this.pos + 4 > input.length) {
      // The engine ends the stream where the block's lengths are cut off.
      this.done = true;
      this.pos = input.length;
      return;
    }
    const length = input[this.pos]! | (input[this.pos + 1]! << 8);
    const check = input[this.pos + 2]! | (input[this.pos + 3]! << 8);
    this.pos += 4;
    if (check !== (~length & 0xffff) && (length !== 0 || check !== 0)) throw broken();
    this.bitBuf = 0;
    this.bitCount = 0;
    if (length === 0) {
      if (this.pos >= input.length) this.done = true;
      return;
    }
    // The engine makes up the bytes a cut-off block lacks.
    if (this.pos + length > input.length) throw broken();
    this.room(this.length + length);
    this.out.set(input.subarray(this.pos, this.pos + length), this.length);
    this.pos += length;
    this.length += length;
  }

  private dynamicCodes(): [Codes, Codes] {
    const literalCount = this.bits(5) + 257;
    const distanceCount = this.bits(5) + 1;
    const codeLengthCount = this.bits(4) + 4;
    const codeLengthLengths = new Uint8Array(CODE_LENGTH_ORDER.length);
    for (let i = 0; i < codeLengthCount; i++) codeLengthLengths[CODE_LENGTH_ORDER[i]!] = this.bits(3);
    const codeLengthCodes = codes(codeLengthLengths);
    const count = literalCount + distanceCount;
    // A run past the end is cut there, as the engine's array cuts it.
    const lengths = new Uint8Array(count);
    let previous = 0;
    for (let i = 0; i < count; ) {
      const symbol = this.symbol(codeLengthCodes);
      let repeat: number;
      let what: number;
      if (symbol === 16) {
        repeat = this.bits(2) + 3;
        what = previous;
      } else if (symbol === 17) {
        repeat = this.bits(3) + 3;
        what = previous = 0;
      } else if (symbol === 18) {
        repeat = this.bits(7) + 11;
        what = previous = 0;
      } else {
        lengths[i++] = previous = symbol;
        continue;
      }
      for (; repeat > 0; repeat--) lengths[i++] = what;
    }
    return [codes(lengths.subarray(0, literalCount)), codes(lengths.subarray(literalCount, count))];
  }
}

/**
 * Undoes the PNG predictors (10-15) of the whole rows in `data`: each row starts with its own
 * filter type. A row cut short at the end is left out.
 */
export function unpredictPng(data: Uint8Array, colors: number, bits: number, columns: number): Uint8Array {
  const pixBytes = (colors * bits + 7) >> 3;
  const rowBytes = (columns * colors * bits + 7) >> 3;
  const rows = Math.floor(data.length / (rowBytes + 1));
  const out = new Uint8Array(rows * rowBytes);
  for (let r = 0; r < rows; r++) {
    const type = data[r * (rowBytes + 1)]!;
    const raw = r * (rowBytes + 1) + 1;
    const at = r * rowBytes;
    const up = (i: number) => (r > 0 ? out[at - rowBytes + i]! : 0);
    for (let i = 0; i < rowBytes; i++) {
      const left = i >= pixBytes ? out[at + i - pixBytes]! : 0;
      let predicted: number;
      switch (type) {
        case 0:
          predicted = 0;
          break;
        case 1:
          predicted = left;
          break;
        case 2:
          predicted = up(i);
          break;
        case 3:
          predicted = (left + up(i)) >> 1;
          break;
        case 4: {
          const upLeft = i >= pixBytes ? up(i - pixBytes) : 0;
          const p = left + up(i) - upLeft;
          const pa = Math.abs(p - left);
          const pb = Math.abs(p - up(i));
          const pc = Math.abs(p - upLeft);
          predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up(i) : upLeft;
          break;
        }
        default:
          throw new Unreadable(`PNG row filter ${type}`);
      }
      out[at + i] = (predicted + data[raw + i]!) & 0xff;
    }
  }
  return out;
}
