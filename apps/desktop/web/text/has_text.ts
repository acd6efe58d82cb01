// Whether a page's text layer is real reading text. A layer holding only a running head, a page
// number, a few letters or mis-encoded glyphs is treated as a scanned page and recognised instead.

import {
  countLetters,
  isLatinScriptCode,
  isLetterCode,
  isNumberCode,
  isPunctuationOrSymbolCode,
  isWhiteSpaceCode,
  type TextRun,
} from './text_runs';

/** Letters that make a page's text real. */
export const ENOUGH_LETTERS = 25;
/** Neighbour pages compared on each side. */
export const NEIGHBOUR_PAGES = 2;
/** Characters the garbled-text test needs before it judges. */
export const GARBLED_MIN_CHARS = 30;

/** True once the runs' texts hold 25 letters. */
export function hasEnoughLetters(runs: readonly TextRun[]): boolean {
  let letters = 0;
  for (const run of runs) {
    const text = run.str;
    for (let i = 0; i < text.length; i++) {
      const cp = text.codePointAt(i)!;
      if (cp > 0xffff) i++;
      if (isLetterCode(cp) && ++letters >= ENOUGH_LETTERS) return true;
    }
  }
  return false;
}

/**
 * True when the page's paragraphs hold 25 letters outside its running heads and feet: paragraphs
 * that, ignoring white space and digits, recur on enough of the neighbour pages (on two of them, or
 * on the only one). A neighbour whose text could not be read is passed as an empty list.
 */
export function hasTextBeyondRunningHeads(
  paragraphs: readonly string[],
  neighbours: readonly (readonly string[])[],
): boolean {
  const sets = neighbours.map(keysOf);
  const needed = Math.min(NEIGHBOUR_PAGES, sets.length);
  let letters = 0;
  for (const paragraph of paragraphs) {
    if (needed > 0) {
      const key = normalise(paragraph);
      let found = 0;
      for (const set of sets) if (set.has(key)) found++;
      if (found >= needed) continue;
    }
    letters += countLetters(paragraph);
    if (letters >= ENOUGH_LETTERS) return true;
  }
  return false;
}

const SPACE_OR_NUMBER = /[\s\p{N}]+/gu;

// The compared forms of a page's paragraphs, made once per list: a page is compared as the
// neighbour of up to four pages (callers pass the same list object for the same page).
const keySets = new WeakMap<readonly string[], Set<string>>();

function keysOf(texts: readonly string[]): Set<string> {
  let keys = keySets.get(texts);
  if (!keys) {
    keys = new Set(texts.map(normalise));
    keySets.set(texts, keys);
  }
  return keys;
}

function normalise(text: string): string {
  return text.replace(SPACE_OR_NUMBER, '');
}

/** True for a text layer of mis-encoded glyphs: private-use characters, or accent and symbol soup. */
export function looksGarbled(text: string): boolean {
  let total = 0;
  let privateUse = 0;
  let nonLatinLetters = 0;
  let extended = 0;
  let symbols = 0;
  for (let i = 0; i < text.length; i++) {
    const cp = text.codePointAt(i)!;
    if (cp > 0xffff) i++;
    if (isWhiteSpaceCode(cp) || isNumberCode(cp)) continue;
    total++;
    if (cp >= 0xe000 && cp <= 0xf8ff) {
      privateUse++;
      continue;
    }
    if (isLetterCode(cp) && !isLatinScriptCode(cp)) {
      nonLatinLetters++;
      continue;
    }
    if ((cp >= 0x80 && cp <= 0x2ff) || (cp >= 0x2000 && cp <= 0x2bff)) extended++;
    if (cp >= 0x21 && isPunctuationOrSymbolCode(cp)) symbols++;
  }
  if (total < GARBLED_MIN_CHARS) return false;
  if (privateUse / total >= 0.1) return true;
  if (nonLatinLetters / total >= 0.1) return false;
  return extended / total >= 0.2 && symbols / total >= 0.08;
}
