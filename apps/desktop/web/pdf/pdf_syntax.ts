// The object syntax of a PDF file, lexed and parsed as PDF.js 4.10 does (where a token ends, how
// a number's digits become a double, how `1 0 R` is told from two numbers), for pdf_objects.ts.
// Whatever the engine reads only by repairing it (a sign twice, an exponent, a stray `)`, a bad
// `#` escape, a key that is not a name) is refused: the caller then leaves the file to the engine.

/** The file holds something this reader does not read the way the engine does. */
export class Unreadable extends Error {}

export class Name {
  constructor(readonly name: string) {}
}

/** A bare keyword (obj, R, stream, xref, f, n, ...) or a delimiter. */
export class Cmd {
  constructor(readonly cmd: string) {}
}

export class Ref {
  constructor(
    readonly num: number,
    readonly gen: number,
  ) {}
  get key(): string {
    return `${this.num}R${this.gen}`;
  }
}

export class Dict {
  readonly map = new Map<string, PdfValue>();
  /** The reference it was fetched by: inheritance stops at a dictionary already seen. */
  objId: string | null = null;
}

/** A stream's dictionary and where its undecoded bytes lie in the file. */
export class Stream {
  constructor(
    readonly dict: Dict,
    readonly start: number,
    readonly length: number,
  ) {}
}

export type PdfValue = number | boolean | null | string | Name | Cmd | Ref | Dict | Stream | PdfValue[];

const EOF = Symbol('end of data');
type Token = number | boolean | null | string | Name | Cmd | typeof EOF;

// 1: white space, 2: delimiter (as the engine's table).
const CHAR_CLASS = new Uint8Array(256);
for (const c of [0x00, 0x09, 0x0a, 0x0c, 0x0d, 0x20]) CHAR_CLASS[c] = 1;
for (const c of '%()/<>[]{}') CHAR_CLASS[c.charCodeAt(0)] = 2;

const isDigit = (ch: number) => ch >= 0x30 && ch <= 0x39;
export const isWhiteSpace = (ch: number) => ch === 0x20 || ch === 0x09 || ch === 0x0d || ch === 0x0a;

function hexDigit(ch: number): number {
  if (isDigit(ch)) return ch & 0x0f;
  if ((ch >= 0x41 && ch <= 0x46) || (ch >= 0x61 && ch <= 0x66)) return (ch & 0x0f) + 9;
  return -1;
}

/** The name a lexer that keeps nothing returns for every name. */
const UNKEPT_NAME = new Name('');

const COMMANDS = new Map<string, Cmd>();
function cmd(name: string): Cmd {
  let found = COMMANDS.get(name);
  if (!found) COMMANDS.set(name, (found = new Cmd(name)));
  return found;
}

export class Lexer {
  /** `keep` false: strings and names are checked as usual but not built (they come back empty). */
  constructor(
    private readonly bytes: Uint8Array,
    public pos: number,
    private readonly end: number,
    private readonly keep = true,
  ) {}

  private peek(offset = 0): number {
    const at = this.pos + offset;
    return at < this.end ? this.bytes[at]! : -1;
  }

  // Refused as soon as it is lexed, even as a look-ahead that is never used: the engine fails on
  // some of these there, and repairs others into tokens that end elsewhere.
  private refuse(): never {
    throw new Unreadable('syntax the engine repairs or fails on');
  }

  next(): Token {
    let ch: number;
    for (;;) {
      ch = this.peek();
      if (ch < 0) return EOF;
      if (ch === 0x25) {
        while (this.pos < this.end && this.bytes[this.pos] !== 0x0a && this.bytes[this.pos] !== 0x0d) this.pos++;
      } else if (CHAR_CLASS[ch] === 1) {
        this.pos++;
      } else {
        break;
      }
    }
    if (isDigit(ch) || ch === 0x2b || ch === 0x2d || ch === 0x2e) return this.number();
    switch (ch) {
      case 0x28:
        return this.literalString();
      case 0x2f:
        return this.name();
      case 0x5b:
        this.pos++;
        return cmd('[');
      case 0x5d:
        this.pos++;
        return cmd(']');
      case 0x3c:
        if (this.peek(1) === 0x3c) {
          this.pos += 2;
          return cmd('<<');
        }
        return this.hexString();
      case 0x3e:
        if (this.peek(1) === 0x3e) {
          this.pos += 2;
          return cmd('>>');
        }
        return this.refuse();
      case 0x29:
      case 0x7b:
      case 0x7d:
        return this.refuse();
    }
    let word = '';
    while ((ch = this.peek()) >= 0 && CHAR_CLASS[ch] === 0) {
      if (ch < 0x21 || ch > 0x7e || word.length >= 128) return this.refuse();
      word += String.fromCharCode(ch);
      this.pos++;
    }
    if (word === 'true') return true;
    if (word === 'false') return false;
    if (word === 'null') return null;
    return cmd(word);
  }

  // The engine's arithmetic (all digits as one integer, then one division), so that the same
  // text gives the same double; its repairs (a sign twice, a minus inside, a second point,
  // exponents, a line break after the sign) are refused.
  private number(): Token {
    let sign = 1;
    let ch = this.peek();
    if (ch === 0x2d) {
      sign = -1;
      this.pos++;
    } else if (ch === 0x2b) {
      this.pos++;
    }
    ch = this.peek();
    let divideBy = 0;
    if (ch === 0x2e) {
      divideBy = 10;
      this.pos++;
      ch = this.peek();
    }
    if (!isDigit(ch)) return this.refuse();
    let value = ch - 0x30;
    this.pos++;
    for (;;) {
      ch = this.peek();
      if (isDigit(ch)) {
        if (divideBy !== 0) divideBy *= 10;
        value = value * 10 + (ch - 0x30);
      } else if (ch === 0x2e) {
        if (divideBy !== 0) return this.refuse();
        divideBy = 1;
      } else if (ch === 0x2d) {
        return this.refuse();
      } else if (ch === 0x45 || ch === 0x65) {
        const after = this.peek(1);
        if (after === 0x2b || after === 0x2d || isDigit(after)) return this.refuse();
        break;
      } else {
        break;
      }
      this.pos++;
    }
    if (divideBy !== 0) value /= divideBy;
    if (!Number.isFinite(value)) return this.refuse();
    return sign * value;
  }

  private literalString(): Token {
    this.pos++;
    const keep = this.keep;
    let depth = 1;
    let out = '';
    for (;;) {
      let ch = this.peek();
      if (ch < 0) return this.refuse();
      this.pos++;
      if (ch === 0x28) {
        depth++;
        if (keep) out += '(';
      } else if (ch === 0x29) {
        if (--depth === 0) return out;
        if (keep) out += ')';
      } else if (ch === 0x5c) {
        ch = this.peek();
        if (ch < 0) return this.refuse();
        this.pos++;
        const escaped = ESCAPES[ch];
        if (escaped !== undefined) {
          if (keep) out += escaped;
        } else if (ch >= 0x30 && ch <= 0x37) {
          let code = ch & 0x0f;
          for (let i = 0; i < 2 && this.peek() >= 0x30 && this.peek() <= 0x37; i++) {
            code = (code << 3) + (this.peek() & 0x0f);
            this.pos++;
          }
          if (keep) out += String.fromCharCode(code & 0xff);
        } else if (ch === 0x0d) {
          if (this.peek() === 0x0a) this.pos++;
        } else if (ch !== 0x0a) {
          if (keep) out += String.fromCharCode(ch);
        }
      } else if (keep) {
        out += String.fromCharCode(ch);
      }
    }
  }

  private name(): Token {
    this.pos++;
    const keep = this.keep;
    let out = '';
    let ch: number;
    while ((ch = this.peek()) >= 0 && CHAR_CLASS[ch] === 0) {
      this.pos++;
      if (ch === 0x23) {
        const high = hexDigit(this.peek());
        const low = hexDigit(this.peek(1));
        if (high < 0 || low < 0) return this.refuse();
        this.pos += 2;
        if (keep) out += String.fromCharCode((high << 4) | low);
      } else if (keep) {
        out += String.fromCharCode(ch);
      }
    }
    return keep ? new Name(out) : UNKEPT_NAME;
  }

  private hexString(): Token {
    this.pos++;
    const keep = this.keep;
    let out = '';
    let first = -1;
    for (;;) {
      const ch = this.peek();
      if (ch < 0) return this.refuse();
      this.pos++;
      if (ch === 0x3e) break;
      if (CHAR_CLASS[ch] === 1) continue;
      const digit = hexDigit(ch);
      if (digit < 0) return this.refuse();
      if (first < 0) {
        first = digit;
      } else {
        if (keep) out += String.fromCharCode((first << 4) | digit);
        first = -1;
      }
    }
    if (first >= 0 && keep) out += String.fromCharCode(first << 4);
    return out;
  }

  /** After the keyword `stream`: the rest of its line, as the engine skips it. */
  skipToNextLine(): void {
    while (this.pos < this.end) {
      const ch = this.bytes[this.pos++]!;
      if (ch === 0x0d) {
        if (this.peek() === 0x0a) this.pos++;
        return;
      }
      if (ch === 0x0a) return;
    }
  }
}

const ESCAPES: Record<number, string> = {
  0x6e: '\n',
  0x72: '\r',
  0x74: '\t',
  0x62: '\b',
  0x66: '\f',
  0x5c: '\\',
  0x28: '(',
  0x29: ')',
};

/** A dictionary followed by `stream`, before its /Length is known. */
export class StreamStart {
  constructor(
    readonly dict: Dict,
    readonly start: number,
  ) {}
}

export const isCmd = (value: unknown, name: string): boolean => value instanceof Cmd && value.cmd === name;

/** Objects from the tokens, looking two ahead as the engine does to tell `1 0 R` from numbers. */
export class Parser {
  private buf1: Token;
  private buf2: Token;

  constructor(private readonly lexer: Lexer) {
    this.buf1 = lexer.next();
    this.buf2 = lexer.next();
  }

  private shift(): void {
    this.buf1 = this.buf2;
    this.buf2 = this.lexer.next();
  }

  /** The next object; a stream's dictionary comes back as a StreamStart when `streams` allows. */
  getObj(streams = false): PdfValue | StreamStart {
    const token = this.buf1;
    if (token === EOF) throw new Unreadable('unexpected end of data');
    this.shift();
    if (token instanceof Cmd) {
      if (token.cmd === '[') {
        const array: PdfValue[] = [];
        while (!isCmd(this.buf1, ']')) array.push(this.value());
        this.shift();
        return array;
      }
      if (token.cmd === '<<') {
        const dict = new Dict();
        while (!isCmd(this.buf1, '>>')) {
          const key = this.buf1;
          if (!(key instanceof Name)) throw new Unreadable('a dictionary key that is not a name');
          this.shift();
          dict.map.set(key.name, this.value());
        }
        if (isCmd(this.buf2, 'stream')) {
          if (!streams) throw new Unreadable('a stream where none can be');
          this.lexer.skipToNextLine();
          return new StreamStart(dict, this.lexer.pos);
        }
        this.shift();
        return dict;
      }
      return token;
    }
    if (typeof token === 'number' && Number.isInteger(token) && Number.isInteger(this.buf1) && isCmd(this.buf2, 'R')) {
      const ref = new Ref(token, this.buf1 as number);
      this.shift();
      this.shift();
      return ref;
    }
    return token;
  }

  /** An object inside an array or a dictionary: no keyword, no stream. */
  value(): PdfValue {
    return checkedValue(this.getObj());
  }

  /**
   * Reads past the next object as `value` reads it, refusing what that refuses, but builds
   * nothing: for objects that must be readable but are never used.
   */
  skip(): void {
    const token = this.buf1;
    if (token === EOF) throw new Unreadable('unexpected end of data');
    this.shift();
    if (token instanceof Cmd) {
      if (token.cmd === '[') {
        while (!isCmd(this.buf1, ']')) this.skip();
        this.shift();
        return;
      }
      if (token.cmd === '<<') {
        while (!isCmd(this.buf1, '>>')) {
          if (!(this.buf1 instanceof Name)) throw new Unreadable('a dictionary key that is not a name');
          this.shift();
          this.skip();
        }
        if (isCmd(this.buf2, 'stream')) throw new Unreadable('a stream where none can be');
        this.shift();
        return;
      }
      throw new Unreadable('a keyword where an object should be');
    }
    if (typeof token === 'number' && Number.isInteger(token) && Number.isInteger(this.buf1) && isCmd(this.buf2, 'R')) {
      this.shift();
      this.shift();
    }
  }

  /** A keyword or a plain object, for the file's framing (`xref`, `n 0 obj`, `trailer`). */
  token(): PdfValue {
    const value = this.getObj();
    if (value instanceof StreamStart) throw new Unreadable('an unexpected stream');
    return value;
  }
}

/** A value inside an array, a dictionary or an object stream: no keyword, no stream. */
export function checkedValue(value: PdfValue | StreamStart): PdfValue {
  if (value instanceof StreamStart) throw new Unreadable('a stream where none can be');
  if (value instanceof Cmd) throw new Unreadable('a keyword where an object should be');
  return value;
}
