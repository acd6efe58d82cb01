// A PDF file's objects read from its bytes, as much as reading the page tree takes: the
// cross-reference sections (tables, streams, updates and hybrid files) and object streams, over
// the object syntax of pdf_syntax.ts. It follows PDF.js 4.10's reading step by step (where it
// starts, which entry wins, which dictionary a fetched object is) so that what it reads is what
// the engine reads; wherever the engine would guess, repair or decrypt, it throws Unreadable
// instead and the caller asks the engine.
//
// Bounded: a cross-reference stream is decoded only as far as the rows its /Index asks for, and
// refused when it holds fewer bytes than those rows (one at least each); an object stream is decoded when an object in it is first fetched, and only the objects fetched
// are built; what all streams of a file inflate to is capped (INFLATE_FLOOR and after).

import { InflateBudget, Inflater, unpredictPng } from './pdf_streams';
import {
  checkedValue,
  Dict,
  isCmd,
  isWhiteSpace,
  Lexer,
  Name,
  Parser,
  Ref,
  Stream,
  StreamStart,
  Unreadable,
  type PdfValue,
} from './pdf_syntax';

export { Dict, Name, Ref, Stream, Unreadable, type PdfValue };

interface Entry {
  free: boolean;
  /** In an object stream (the entry's offset is the stream's number, its gen the index). */
  packed: boolean;
  offset: number;
  gen: number;
}

const LINEARIZED_INTS = ['O', 'E', 'N', 'T'] as const;

const MiB = 1024 * 1024;
/** What the streams of a file may inflate to in all: this many times the file's size... */
const INFLATE_PER_FILE_BYTE = 16;
/** ...but never less than this (a small file may hold a larger object stream)... */
export const INFLATE_FLOOR = 16 * MiB;
/** ...nor more than this, whatever the file's size. */
const INFLATE_CEILING = 256 * MiB;

/** An object stream's decoded bytes and where each of its objects starts. */
interface ObjectStream {
  data: Uint8Array;
  first: number;
  offsets: number[];
}

/** What the engine takes from a linearised file's first object. */
export interface Linearization {
  numPages: number;
  /** The object the engine reads as page `pageFirst` (0-based) without walking the tree. */
  objectNumberFirst: number;
  pageFirst: number;
}

const ascii = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const PDF_HEADER = ascii('%PDF-');
const STARTXREF = ascii('startxref');
const ENDOBJ = ascii('endobj');

function indexOf(bytes: Uint8Array, what: Uint8Array, from: number, to: number): number {
  outer: for (let i = from; i + what.length <= to; i++) {
    for (let j = 0; j < what.length; j++) if (bytes[i + j] !== what[j]) continue outer;
    return i;
  }
  return -1;
}

function lastIndexOf(bytes: Uint8Array, what: Uint8Array): number {
  outer: for (let i = bytes.length - what.length; i >= 0; i--) {
    for (let j = 0; j < what.length; j++) if (bytes[i + j] !== what[j]) continue outer;
    return i;
  }
  return -1;
}

export class PdfFile {
  private readonly entries: (Entry | undefined)[] = [];
  private readonly cache = new Map<number, PdfValue>();
  private readonly fetchedGen = new Map<number, number>();
  private readonly objectStreams = new Map<number, ObjectStream>();
  private readonly pending = new Set<number>();
  private readonly budget: InflateBudget;
  private trailerDict: Dict | null = null;
  /** Offsets count from the header, as the engine counts them. */
  private base = 0;
  linearization: Linearization | null = null;

  private constructor(private readonly bytes: Uint8Array) {
    const limit = Math.min(INFLATE_CEILING, Math.max(INFLATE_FLOOR, INFLATE_PER_FILE_BYTE * bytes.length));
    this.budget = new InflateBudget(limit);
  }

  /** Reads the cross-reference sections; throws Unreadable for an encrypted or damaged file. */
  static open(bytes: Uint8Array): PdfFile {
    const file = new PdfFile(bytes);
    file.readXRef();
    return file;
  }

  get trailer(): Dict {
    return this.trailerDict!;
  }

  fetch(ref: Ref): PdfValue {
    const cached = this.cache.get(ref.num);
    const entry = this.entries[ref.num];
    if (entry && !entry.packed && this.fetchedGen.has(ref.num) && this.fetchedGen.get(ref.num) !== ref.gen) {
      throw new Unreadable(`generations of ${ref.num} differ`);
    }
    if (cached !== undefined) return cached;
    if (!entry || entry.free || !entry.offset) {
      this.cache.set(ref.num, null);
      return null;
    }
    if (this.pending.has(ref.num)) throw new Unreadable(`${ref.key} refers to itself`);
    this.pending.add(ref.num);
    let value: PdfValue;
    try {
      value = entry.packed ? this.fetchPacked(ref, entry) : this.fetchPlain(ref, entry);
    } finally {
      this.pending.delete(ref.num);
    }
    if (value instanceof Dict) value.objId = ref.key;
    else if (value instanceof Stream) value.dict.objId = ref.key;
    this.cache.set(ref.num, value);
    this.fetchedGen.set(ref.num, ref.gen);
    return value;
  }

  /** A value with a reference replaced by its object. */
  resolve(value: PdfValue | undefined): PdfValue | undefined {
    return value instanceof Ref ? this.fetch(value) : value;
  }

  get(dict: Dict, key: string): PdfValue | undefined {
    return this.resolve(dict.map.get(key));
  }

  /** As the engine's getArray: the array's references replaced too. */
  getArray(dict: Dict, key: string): PdfValue | undefined {
    const value = this.get(dict, key);
    if (!Array.isArray(value)) return value;
    const out: PdfValue[] = [];
    for (const item of value) out.push(this.resolve(item)!);
    return out;
  }

  private parserAt(offset: number, end = this.bytes.length): Parser {
    if (offset < 0 || offset > end) throw new Unreadable('an offset outside the file');
    return new Parser(new Lexer(this.bytes, offset, end));
  }

  private fetchPlain(ref: Ref, entry: Entry): PdfValue {
    if (entry.gen !== ref.gen) throw new Unreadable(`${ref.key}: the entry has generation ${entry.gen}`);
    const parser = this.parserAt(this.base + entry.offset);
    if (parser.token() !== ref.num || parser.token() !== ref.gen || !isCmd(parser.token(), 'obj')) {
      // The engine indexes the whole file again.
      throw new Unreadable(`${ref.key} is not where its entry says`);
    }
    const value = parser.getObj(true);
    if (!(value instanceof StreamStart)) return checkedValue(value);
    return this.finishStream(value, (key) => this.get(value.dict, key));
  }

  private finishStream(
    start: StreamStart,
    lookup: (key: string) => PdfValue | undefined,
  ): Stream {
    const length = lookup('Length');
    // The engine looks for `endstream` when the length is wrong.
    if (!Number.isInteger(length) || (length as number) < 0) throw new Unreadable('a stream without a usable /Length');
    const end = start.start + (length as number);
    if (end > this.bytes.length || !isCmd(this.parserAt(end).token(), 'endstream')) {
      throw new Unreadable('a stream whose /Length misses endstream');
    }
    return new Stream(start.dict, start.start, length as number);
  }

  private fetchPacked(ref: Ref, entry: Entry): PdfValue {
    let objects = this.objectStreams.get(entry.offset);
    if (!objects) {
      objects = this.readObjectStream(entry.offset);
      this.objectStreams.set(entry.offset, objects);
    }
    if (entry.gen >= objects.offsets.length) throw new Unreadable(`${ref.key} is not in its object stream`);
    return checkedValue(objectParser(objects, entry.gen, true).getObj());
  }

  /**
   * An object stream, read as far as the engine reads it on its first fetch from it: all of it
   * decoded and every object parsed, a failure anywhere failing the fetch. The objects are only
   * checked here; each is built when it is fetched.
   */
  private readObjectStream(num: number): ObjectStream {
    const stream = this.fetch(new Ref(num, 0));
    if (!(stream instanceof Stream)) throw new Unreadable('an object stream that is not a stream');
    const first = this.get(stream.dict, 'First');
    const n = this.get(stream.dict, 'N');
    if (!Number.isInteger(first) || !Number.isInteger(n)) throw new Unreadable('an object stream without /First or /N');
    const data = this.decode(stream);
    const header = new Parser(new Lexer(data, 0, data.length));
    const offsets: number[] = [];
    for (let i = 0; i < (n as number); i++) {
      const objNum = header.token();
      const offset = header.token();
      if (!Number.isInteger(objNum) || !Number.isInteger(offset)) {
        throw new Unreadable('a damaged object stream header');
      }
      offsets.push(offset as number);
    }
    const objects = { data, first: first as number, offsets };
    for (let i = 0; i < offsets.length; i++) objectParser(objects, i, false).skip();
    return objects;
  }

  /**
   * A stream's decoded bytes: no filter, or Flate with or without a PNG predictor. Decoding stops
   * once `wanted` bytes are there (whole blocks, as the engine decodes them); fewer come back when
   * the stream ends first.
   */
  decode(stream: Stream, wanted = Infinity): Uint8Array {
    const { dict } = stream;
    const raw = this.bytes.subarray(stream.start, stream.start + stream.length);
    if (dict.map.has('F')) throw new Unreadable('a stream in an external file');
    if (stream.length === 0) return raw;
    const filter = this.get(dict, 'Filter');
    let params = this.get(dict, dict.map.has('DP') ? 'DP' : 'DecodeParms');
    let flate = false;
    if (filter instanceof Name) {
      flate = isFlate(filter);
      if (!flate) throw new Unreadable(`filter ${filter.name}`);
    } else if (Array.isArray(filter)) {
      if (filter.length > 1) throw new Unreadable('a chain of filters');
      if (filter.length === 1) {
        const only = this.resolve(filter[0]);
        if (!(only instanceof Name) || !isFlate(only)) throw new Unreadable('a filter other than Flate');
        flate = true;
        // With an array of filters the engine takes parameters from an array only.
        params = Array.isArray(params) && params.length > 0 ? this.resolve(params[0]) : null;
      }
    } else if (filter !== undefined) {
      throw new Unreadable('a filter that is not a name');
    }
    if (!flate) return raw;
    // As many decoded bytes as the compressed ones, times four: a guess that spares most copies.
    const inflater = () => new Inflater(raw, this.budget, Math.min(wanted, 4 * raw.length));
    if (!(params instanceof Dict)) return inflater().read(wanted);
    const predictor = this.get(params, 'Predictor') || 1;
    if (typeof predictor !== 'number') throw new Unreadable('a predictor that is not a number');
    if (predictor <= 1) return inflater().read(wanted);
    if (predictor < 10 || predictor > 15) throw new Unreadable(`predictor ${predictor}`);
    const colors = this.get(params, 'Colors') || 1;
    const bits = this.get(params, params.map.has('BPC') ? 'BPC' : 'BitsPerComponent') || 8;
    const columns = this.get(params, 'Columns') || 1;
    for (const v of [colors, bits, columns]) {
      if (!Number.isInteger(v) || (v as number) < 1) throw new Unreadable('predictor parameters');
    }
    // Each row of the predicted data costs its bytes and its filter type; the engine reads no
    // row past those asked for.
    const rowBytes = ((columns as number) * (colors as number) * (bits as number) + 7) >> 3;
    const rawWanted = Math.ceil(wanted / rowBytes) * (rowBytes + 1);
    const data = inflater().read(rawWanted).subarray(0, rawWanted);
    return unpredictPng(data, colors as number, bits as number, columns as number);
  }

  // ---- Cross-reference sections ----

  private readXRef(): void {
    const bytes = this.bytes;
    const header = indexOf(bytes, PDF_HEADER, 0, Math.min(bytes.length, 1024));
    this.base = Math.max(header, 0);
    this.linearization = this.readLinearization(header);
    const queue = [this.startXRef()];
    const parsed = new Set<number>();
    const xrefStms = new Set<number>();
    while (queue.length > 0) {
      const start = queue.shift()!;
      if (parsed.has(start)) continue;
      parsed.add(start);
      const parser = this.parserAt(this.base + start);
      const first = parser.token();
      let dict: Dict;
      if (isCmd(first, 'xref')) {
        dict = this.readXRefTable(parser);
        const xrefStm = dict.map.get('XRefStm');
        if (Number.isInteger(xrefStm)) {
          if (!xrefStms.has(xrefStm as number)) {
            xrefStms.add(xrefStm as number);
            queue.push(xrefStm as number);
          }
        } else if (xrefStm !== undefined) {
          throw new Unreadable('an /XRefStm that is not an offset');
        }
      } else if (Number.isInteger(first)) {
        if (!Number.isInteger(parser.token()) || !isCmd(parser.token(), 'obj')) {
          throw new Unreadable('a damaged xref stream');
        }
        const start = parser.getObj(true);
        if (!(start instanceof StreamStart)) throw new Unreadable('an xref stream that is not a stream');
        // Its /Length must be direct: the sections that could resolve it are not read yet.
        const stream = this.finishStream(start, (key) => {
          const value = start.dict.map.get(key);
          if (value instanceof Ref) throw new Unreadable('an indirect length in an xref stream');
          return value;
        });
        dict = stream.dict;
        this.readXRefStream(stream);
      } else {
        throw new Unreadable('no xref section where startxref points');
      }
      this.trailerDict ??= dict;
      // Old objects of an encrypted file stay encrypted even when a later trailer drops it.
      if (dict.map.has('Encrypt')) throw new Unreadable('an encrypted file');
      const prev = dict.map.get('Prev');
      if (Number.isInteger(prev)) queue.push(prev as number);
      else if (prev !== undefined) throw new Unreadable('a /Prev that is not an offset');
    }
    const root = this.get(this.trailer, 'Root');
    if (!(root instanceof Dict) || !(this.get(root, 'Pages') instanceof Dict)) {
      throw new Unreadable('no catalog with a page tree');
    }
  }

  /** Where the engine starts reading sections: from startxref, or after a linearised file's first object. */
  private startXRef(): number {
    const bytes = this.bytes;
    let start = 0;
    if (this.linearization) {
      const at = indexOf(bytes, ENDOBJ, this.base, Math.min(bytes.length, this.base + 1024));
      if (at >= 0) {
        let pos = at + ENDOBJ.length;
        while (pos < bytes.length && isWhiteSpace(bytes[pos]!)) pos++;
        start = pos - this.base;
      }
    } else {
      const at = lastIndexOf(bytes, STARTXREF);
      if (at >= 0) {
        let pos = at + STARTXREF.length;
        let ch: number;
        do {
          ch = pos < bytes.length ? bytes[pos++]! : -1;
        } while (isWhiteSpace(ch));
        let digits = '';
        while (ch >= 0x20 && ch <= 0x39) {
          digits += String.fromCharCode(ch);
          ch = pos < bytes.length ? bytes[pos++]! : -1;
        }
        start = parseInt(digits, 10) || 0;
      }
    }
    // The engine indexes the whole file when there is no start.
    if (start <= 0) throw new Unreadable('no startxref');
    return start;
  }

  /** As the engine's Linearization.create: a linearised file only when all of it holds. */
  private readLinearization(header: number): Linearization | null {
    let pos = 0;
    if (header >= 0) {
      // The engine reads on after the version (at most seven characters and the one after).
      pos = header + PDF_HEADER.length;
      let read = 0;
      while (pos < this.bytes.length) {
        const ch = this.bytes[pos++]!;
        if (!(ch > 0x20 && read < 7)) break;
        read++;
      }
    }
    // What the engine reads leniently here decides where it starts: refuse what this lexer refuses.
    const parser = this.parserAt(pos);
    const num = parser.token();
    const gen = parser.token();
    const obj = parser.token();
    if (!Number.isInteger(num) || !Number.isInteger(gen) || !isCmd(obj, 'obj')) return null;
    const value = parser.getObj(true);
    const dict = value instanceof StreamStart ? value.dict : value;
    if (!(dict instanceof Dict)) return null;
    const linearized = dict.map.get('Linearized');
    if (!(typeof linearized === 'number' && linearized > 0)) return null;
    const int = (key: string, zero = false) => {
      const v = dict.map.get(key);
      return Number.isInteger(v) && (zero ? (v as number) >= 0 : (v as number) > 0) ? (v as number) : null;
    };
    if (int('L') !== this.bytes.length - this.base) return null;
    const hints = dict.map.get('H');
    if (!Array.isArray(hints) || (hints.length !== 2 && hints.length !== 4)) return null;
    if (!hints.every((h) => Number.isInteger(h) && (h as number) > 0)) return null;
    if (LINEARIZED_INTS.some((key) => int(key) === null)) return null;
    const pageFirst = dict.map.has('P') ? int('P', true) : 0;
    if (pageFirst === null) return null;
    return { numPages: int('N')!, objectNumberFirst: int('O')!, pageFirst };
  }

  private readXRefTable(parser: Parser): Dict {
    const entries = this.entries;
    for (;;) {
      const head = parser.token();
      if (isCmd(head, 'trailer')) break;
      let first = head;
      const count = parser.token();
      if (!Number.isInteger(first) || !Number.isInteger(count) || (first as number) < 0) {
        throw new Unreadable('a damaged xref subsection header');
      }
      for (let i = 0; i < (count as number); i++) {
        const offset = parser.token();
        const gen = parser.token();
        const type = parser.token();
        const free = isCmd(type, 'f');
        if (!Number.isInteger(offset) || !Number.isInteger(gen) || !(free || isCmd(type, 'n'))) {
          throw new Unreadable('a damaged xref entry');
        }
        // A table that numbers from 1 but starts with the free head of the list (the engine's fix).
        if (i === 0 && free && first === 1) first = 0;
        const at = i + (first as number);
        entries[at] ??= { free, packed: false, offset: offset as number, gen: gen as number };
      }
    }
    if (entries[0] && !entries[0].free) throw new Unreadable('xref entry 0 is in use');
    const trailer = parser.value();
    if (!(trailer instanceof Dict)) throw new Unreadable('no trailer dictionary');
    return trailer;
  }

  private readXRefStream(stream: Stream): void {
    const { dict } = stream;
    const widths = dict.map.get('W');
    const index = dict.map.get('Index') ?? [0, dict.map.get('Size') ?? null];
    const width = (w: PdfValue) => Number.isInteger(w) && (w as number) >= 0;
    if (!Array.isArray(widths) || widths.length < 3 || !widths.slice(0, 3).every(width)) {
      throw new Unreadable('xref stream widths');
    }
    if (!Array.isArray(index) || index.length % 2 !== 0) throw new Unreadable('an xref stream /Index');
    const [typeWidth, offsetWidth, genWidth] = widths as number[];
    let rows = 0;
    for (let r = 1; r < index.length; r += 2) {
      if (Number.isInteger(index[r]) && (index[r] as number) > 0) rows += index[r] as number;
    }
    // The engine reads the rows /Index asks for and not a byte further. A row of no width still
    // counts as a byte: rows that consume nothing would otherwise cost an entry each for free.
    const rowBytes = Math.max(1, typeWidth! + offsetWidth! + genWidth!);
    const data = this.decode(stream, rows * rowBytes);
    if (data.length < rows * rowBytes) throw new Unreadable('an xref stream shorter than its entries');
    let pos = 0;
    const field = (width: number) => {
      let value = 0;
      for (let i = 0; i < width; i++) {
        if (pos >= data.length) throw new Unreadable('an xref stream shorter than its entries');
        value = value * 256 + data[pos++]!;
      }
      if (value >= 2 ** 31) throw new Unreadable('an xref stream field out of range');
      return value;
    };
    for (let r = 0; r < index.length; r += 2) {
      const first = index[r];
      const n = index[r + 1];
      if (!Number.isInteger(first) || !Number.isInteger(n) || (first as number) < 0) {
        throw new Unreadable('an xref stream /Index');
      }
      for (let i = 0; i < (n as number); i++) {
        const type = typeWidth === 0 ? 1 : field(typeWidth!);
        const offset = field(offsetWidth!);
        const gen = field(genWidth!);
        if (type > 2) throw new Unreadable(`xref entry type ${type}`);
        this.entries[(first as number) + i] ??= { free: type === 0, packed: type === 2, offset, gen };
      }
    }
  }
}

function isFlate(name: Name): boolean {
  return name.name === 'FlateDecode' || name.name === 'Fl';
}

/** A parser over object `i` of an object stream, bounded as the engine bounds it. */
function objectParser({ data, first, offsets }: ObjectStream, i: number, keep: boolean): Parser {
  const offset = offsets[i]!;
  const start = first + offset;
  const next = offsets[i + 1];
  if (next !== undefined && next < offset) throw new Unreadable('object stream offsets out of order');
  const end = next === undefined ? data.length : Math.min(data.length, first + next);
  if (start < 0 || start > end) throw new Unreadable('an object stream offset outside it');
  return new Parser(new Lexer(data, start, end, keep));
}
