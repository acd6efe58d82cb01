// The word under a click and the sentence around a word, from the platform's locale-aware
// segmentation; without it, a run of word characters and the whole text stand in.

export interface WordAtOffset {
  word: string;
  /** Offsets in UTF-16 code units, end exclusive. */
  start: number;
  end: number;
}

type Granularity = 'grapheme' | 'word' | 'sentence';

const segmenters = new Map<string, Intl.Segmenter | null>();

/** The platform's segmenter for a language, or null where the platform has none. */
function segmenterFor(
  granularity: Granularity,
  language: string | null | undefined,
): Intl.Segmenter | null {
  const key = `${granularity}|${language ?? ''}`;
  let segmenter = segmenters.get(key);
  if (segmenter !== undefined) return segmenter;
  segmenter = null;
  if (typeof Intl.Segmenter === 'function') {
    try {
      segmenter = new Intl.Segmenter(language || undefined, { granularity });
    } catch {
      // A code the platform rejects ("und-", a stray tag) still gets the default rules.
      segmenter = new Intl.Segmenter(undefined, { granularity });
    }
  }
  segmenters.set(key, segmenter);
  return segmenter;
}

/**
 * The word containing `offset`, or null on spaces, punctuation and offsets outside the text.
 * `segmenter` defaults to the platform's for the language; null takes the fallback.
 */
export function wordAt(
  text: string,
  offset: number,
  language?: string | null,
  segmenter: Intl.Segmenter | null = segmenterFor('word', language),
): WordAtOffset | null {
  if (!Number.isInteger(offset) || offset < 0 || offset >= text.length) return null;
  if (segmenter) {
    const segment = segmenter.segment(text).containing(offset);
    if (!segment?.isWordLike) return null;
    return {
      word: segment.segment,
      start: segment.index,
      end: segment.index + segment.segment.length,
    };
  }
  return wordRunAt(text, offset);
}

/**
 * The character the user sees (a letter with its marks, an emoji sequence) that holds the code
 * unit at `index`, as offsets [start, end); null outside the text. Without the platform's
 * segmentation: the code point there with the combining marks after it.
 */
export function characterAt(
  text: string,
  index: number,
  segmenter: Intl.Segmenter | null = segmenterFor('grapheme', null),
): { start: number; end: number } | null {
  if (!Number.isInteger(index) || index < 0 || index >= text.length) return null;
  if (segmenter) {
    const segment = segmenter.segment(text).containing(index);
    if (segment) return { start: segment.index, end: segment.index + segment.segment.length };
  }
  const previous = (i: number) =>
    i > 1 && isLowSurrogate(text.charCodeAt(i - 1)) && isHighSurrogate(text.charCodeAt(i - 2)) ? i - 2 : i - 1;
  const isMark = (i: number) => MARK.test(String.fromCodePoint(text.codePointAt(i)!));
  let start = index;
  if (start > 0 && isLowSurrogate(text.charCodeAt(start)) && isHighSurrogate(text.charCodeAt(start - 1))) start--;
  while (start > 0 && isMark(start)) start = previous(start);
  let end = start + (text.codePointAt(start)! > 0xffff ? 2 : 1);
  while (end < text.length && isMark(end)) end += text.codePointAt(end)! > 0xffff ? 2 : 1;
  return { start, end };
}

const MARK = /^\p{M}$/u;

const WORD_CHAR = /^[\p{L}\p{M}\p{N}\u200c]$/u;

function wordRunAt(text: string, offset: number): WordAtOffset | null {
  // Step back onto the start of a character whose second half was hit.
  let at = offset;
  if (isLowSurrogate(text.charCodeAt(at)) && at > 0 && isHighSurrogate(text.charCodeAt(at - 1)))
    at--;
  if (!isWordChar(text, at)) return null;
  let start = at;
  while (start > 0) {
    const back =
      isLowSurrogate(text.charCodeAt(start - 1)) &&
      start > 1 &&
      isHighSurrogate(text.charCodeAt(start - 2))
        ? 2
        : 1;
    if (!isWordChar(text, start - back)) break;
    start -= back;
  }
  let end = at;
  while (end < text.length && isWordChar(text, end)) end += text.codePointAt(end)! > 0xffff ? 2 : 1;
  return { word: text.slice(start, end), start, end };
}

function isWordChar(text: string, index: number): boolean {
  return WORD_CHAR.test(String.fromCodePoint(text.codePointAt(index)!));
}

/** The sentence or sentences covering [start, end), trimmed; the whole text when none is found. */
export function sentenceAround(
  text: string,
  start: number,
  end: number,
  language?: string | null,
  segmenter: Intl.Segmenter | null = segmenterFor('sentence', language),
): string {
  if (segmenter) {
    let from = -1;
    for (const { index, segment } of segmenter.segment(text)) {
      const until = index + segment.length;
      if (from < 0 && index <= start && start < until) from = index;
      if (index < end && end <= until) {
        if (from >= 0 && until > from) return text.slice(from, until).trim();
        break;
      }
    }
  }
  return text.trim();
}

function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}
