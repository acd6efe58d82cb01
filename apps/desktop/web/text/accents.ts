// Accents drawn as glyphs of their own. TeX in its old 7-bit font encoding draws "é" as an acute
// accent glyph and, after moving back, the letter "e" under it (a cedilla comes after its letter);
// the PDF engine then ends a text item with the accent ("exp´") and starts the next with the
// letter ("eriences"), so the word is cut in two and spelled wrong. Where the next item starts back
// under the accent that ends an item (or the accent that starts the next item lies back over the
// letter that ends an item), the two items become one, with the composed letter (NFC) in the text;
// the item keeps the first one's origin and spans both, so the words stay where they are drawn.

/** Spacing accents and the combining marks they stand for. */
export const SPACING_ACCENTS: ReadonlyMap<string, string> = new Map([
  ['\u00b4', '\u0301'], // acute
  ['\u0060', '\u0300'], // grave
  ['\u02c6', '\u0302'], // circumflex
  ['\u005e', '\u0302'],
  ['\u02dc', '\u0303'], // tilde
  ['\u007e', '\u0303'],
  ['\u00af', '\u0304'], // macron
  ['\u02c9', '\u0304'],
  ['\u02d8', '\u0306'], // breve
  ['\u02d9', '\u0307'], // dot above
  ['\u00a8', '\u0308'], // dieresis
  ['\u02da', '\u030a'], // ring above
  ['\u02dd', '\u030b'], // double acute
  ['\u02c7', '\u030c'], // caron
  ['\u00b8', '\u0327'], // cedilla
  ['\u02db', '\u0328'], // ogonek
]);

// Letters set without their dot so an accent can sit on them.
const DOTLESS: ReadonlyMap<string, string> = new Map([
  ['\u0131', 'i'],
  ['\u0237', 'j'],
]);

const LETTER = /^\p{L}$/u;

/** The letter with the accent on it as one composed character, or null when there is none. */
export function composeAccent(letter: string, accent: string): string | null {
  const mark = SPACING_ACCENTS.get(accent);
  if (!mark || !LETTER.test(letter)) return null;
  const base = mark === '\u0327' || mark === '\u0328' ? letter : (DOTLESS.get(letter) ?? letter);
  const composed = (base + mark).normalize('NFC');
  return [...composed].length === 1 ? composed : null;
}

/** What the combining reads and writes of a text item (the engine's items carry more). */
export interface AccentItem {
  str: string;
  /** a, b, c, d, e, f: the baseline starts at (e, f). */
  transform: number[];
  width: number;
  height: number;
  hasEOL?: boolean;
}

function merged<T extends AccentItem>(a: T, b: T, str: string): T {
  const x = a.transform[4]!;
  const end = Math.max(x + a.width, b.transform[4]! + b.width);
  return { ...a, str, width: end - x, height: Math.max(a.height, b.height), hasEOL: b.hasEOL };
}

// How far back, in ems, item b must start before a's end to lie under (or over) a's last glyph.
// An accent is centred over its letter, so the text moves back by about half their widths together
// (TeX's accents are a third to a half of an em); an item that starts at the end of the one before
// ("qu´" then "il" in another font) only goes on after it.
const MIN_BACK = 0.1;

/** Item b, on a's line and upright like it, starts back under a's end, within one em of it. */
function startsBackOver(a: AccentItem, b: AccentItem): boolean {
  const [sa = 0, ba = 0, , da = 0, xa = 0, ya = 0] = a.transform;
  const [sb = 0, bb = 0, , , xb = 0, yb = 0] = b.transform;
  if (sa <= 0 || sb <= 0 || Math.abs(ba) > 1e-6 * sa || Math.abs(bb) > 1e-6 * sb) return false;
  const em = Math.abs(da) || a.height;
  const end = xa + a.width;
  // An accent over a capital is raised: it may stand up to an em above the letter's baseline.
  return Math.abs(yb - ya) <= em && xb <= end - MIN_BACK * em && xb >= end - em;
}

/** The two items as one when one's accent sits on the other's letter; null otherwise. */
export function combinePair<T extends AccentItem>(a: T, b: T): T | null {
  if (a.hasEOL || a.str === '' || b.str === '') return null;
  const last = [...a.str].at(-1)!;
  const first = [...b.str][0]!;
  if (!startsBackOver(a, b)) return null;
  // The accent drawn first, then the letter under it.
  let composed = composeAccent(first, last);
  if (composed !== null) {
    return merged(a, b, a.str.slice(0, -last.length) + composed + b.str.slice(first.length));
  }
  // The letter drawn first, then the accent on it (a cedilla, an ogonek).
  composed = composeAccent(last, first);
  if (composed !== null) {
    return merged(a, b, a.str.slice(0, -last.length) + composed + b.str.slice(first.length));
  }
  return null;
}

/**
 * The engine's text content items with every detached accent combined into its letter. Items that
 * carry no text (marked-content markers) are kept and never combined across.
 */
export function combineDetachedAccents<T>(items: readonly T[]): T[] {
  const out: T[] = [];
  for (const item of items) {
    const previous = out[out.length - 1] as unknown as AccentItem | undefined;
    const next = item as unknown as AccentItem;
    if (previous && typeof previous.str === 'string' && typeof next.str === 'string') {
      const one = combinePair(previous, next);
      if (one) {
        out[out.length - 1] = one as unknown as T;
        continue;
      }
    }
    out.push(item);
  }
  return out;
}
