// Character classes shared by the page-text steps.

/** One positioned text run: a text item of the renderer, or a recognised line converted to one. */
export interface TextRun {
  str: string;
  /** The text matrix a, b, c, d, e, f: the baseline starts at (e, f), y growing upwards. */
  transform: readonly number[];
  width: number;
  height: number;
}

const LETTER = /\p{L}/u;
const NUMBER = /\p{N}/u;
const PUNCTUATION_OR_SYMBOL = /[\p{P}\p{S}]/u;
const LATIN_LETTER = /\p{Script=Latin}/u;

export function isLetterCode(cp: number): boolean {
  if (cp < 0x80) return (cp >= 0x41 && cp <= 0x5a) || (cp >= 0x61 && cp <= 0x7a);
  return LETTER.test(String.fromCodePoint(cp));
}

export function isNumberCode(cp: number): boolean {
  if (cp < 0x80) return cp >= 0x30 && cp <= 0x39;
  return NUMBER.test(String.fromCodePoint(cp));
}

export function isPunctuationOrSymbolCode(cp: number): boolean {
  return PUNCTUATION_OR_SYMBOL.test(String.fromCodePoint(cp));
}

export function isLatinScriptCode(cp: number): boolean {
  if (cp < 0x80) return true;
  return LATIN_LETTER.test(String.fromCodePoint(cp));
}

/** White space as String.prototype.trim sees it. */
export function isWhiteSpaceCode(cp: number): boolean {
  if (cp === 0x20 || (cp >= 0x09 && cp <= 0x0d)) return true;
  if (cp < 0xa0) return false;
  return (
    cp === 0xa0 ||
    cp === 0x1680 ||
    (cp >= 0x2000 && cp <= 0x200a) ||
    cp === 0x2028 ||
    cp === 0x2029 ||
    cp === 0x202f ||
    cp === 0x205f ||
    cp === 0x3000 ||
    cp === 0xfeff
  );
}

/** Letters of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana and their forms). */
export function isRtlRange(cp: number): boolean {
  return (
    (cp >= 0x0590 && cp <= 0x08ff) ||
    (cp >= 0xfb1d && cp <= 0xfdff) ||
    (cp >= 0xfe70 && cp <= 0xfeff)
  );
}

/** Characters of scripts written without spaces between words: joined without a blank. */
export function isSpaceless(cp: number): boolean {
  return (
    (cp >= 0x3040 && cp <= 0x30ff) ||
    (cp >= 0x4e00 && cp <= 0x9fff) ||
    (cp >= 0x3400 && cp <= 0x4dbf) ||
    (cp >= 0x3000 && cp <= 0x303f) ||
    (cp >= 0xff00 && cp <= 0xffef) ||
    (cp >= 0x0e00 && cp <= 0x0eff) ||
    (cp >= 0x1780 && cp <= 0x17ff) ||
    (cp >= 0x1000 && cp <= 0x109f) ||
    (cp >= 0x0f00 && cp <= 0x0fff)
  );
}

/** Number of letters (Unicode category L) in `text`. */
export function countLetters(text: string): number {
  let count = 0;
  for (let i = 0; i < text.length; i++) {
    const cp = text.codePointAt(i)!;
    if (cp > 0xffff) i++;
    if (isLetterCode(cp)) count++;
  }
  return count;
}

/** The last code point of `text`, or -1. */
export function lastCodePoint(text: string): number {
  if (text.length === 0) return -1;
  const unit = text.charCodeAt(text.length - 1);
  if (unit >= 0xdc00 && unit <= 0xdfff && text.length > 1) {
    const cp = text.codePointAt(text.length - 2)!;
    if (cp > 0xffff) return cp;
  }
  return unit;
}

/** The first code point of `text`, or -1. */
export function firstCodePoint(text: string): number {
  return text.length === 0 ? -1 : text.codePointAt(0)!;
}
