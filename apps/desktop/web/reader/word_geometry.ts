// Where the page draws each word of its text items.
//
// PDF.js merges the text-showing operations of a line into one text item and its text layer
// stretches that item over its width in a browser face, so the words inside a line drift from
// the glyphs on the canvas (justified text the most: its spacing lives in word spacing and array
// adjustments, not in the face). The positions here come from what the page really draws: the
// operator list's text-showing operations under the text state (font size and matrix, character
// and word spacing, horizontal scaling, rise, the text and current transformation matrices), the
// same arithmetic as PDF.js's canvas. The glyphs are then matched to the items' characters in
// content order; an item that cannot be matched with confidence is left as PDF.js placed it.

import { AnnotationMode, OPS } from 'pdfjs-dist';

type Matrix = [number, number, number, number, number, number];

const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];

function multiply(m: Matrix, n: Matrix): Matrix {
  return [
    m[0] * n[0] + m[2] * n[1],
    m[1] * n[0] + m[3] * n[1],
    m[0] * n[2] + m[2] * n[3],
    m[1] * n[2] + m[3] * n[3],
    m[0] * n[4] + m[2] * n[5] + m[4],
    m[1] * n[4] + m[3] * n[5] + m[5],
  ];
}

/** What the geometry needs of a font the page uses. */
export interface FontFacts {
  fontMatrix?: readonly number[];
  vertical?: boolean;
}

/** One drawn glyph in page space (PDF units, y up). */
export interface DrawnGlyph {
  /** The glyph's characters, as the font maps it. */
  text: string;
  /** Origin of the glyph on its baseline. */
  x0: number;
  y0: number;
  /** The origin moved by the glyph's advance, without character or word spacing. */
  x1: number;
  y1: number;
  /** Font size in page units (text space scaled by the matrices), for the baseline check. */
  size: number;
}

export interface OperatorListLike {
  fnArray: ArrayLike<number>;
  argsArray: ArrayLike<unknown>;
}

interface GlyphArg {
  unicode?: string;
  width?: number;
  isSpace?: boolean;
}

interface TextState {
  ctm: Matrix;
  textMatrix: Matrix;
  x: number;
  y: number;
  lineX: number;
  lineY: number;
  charSpacing: number;
  wordSpacing: number;
  hScale: number;
  leading: number;
  rise: number;
  fontSize: number;
  fontDirection: number;
  fontMatrix: readonly number[];
  vertical: boolean;
}

const DEFAULT_FONT_MATRIX = [0.001, 0, 0, 0.001, 0, 0];

function initialState(): TextState {
  return {
    ctm: IDENTITY,
    textMatrix: IDENTITY,
    x: 0,
    y: 0,
    lineX: 0,
    lineY: 0,
    charSpacing: 0,
    wordSpacing: 0,
    hScale: 1,
    leading: 0,
    rise: 0,
    fontSize: 0,
    fontDirection: 1,
    fontMatrix: DEFAULT_FONT_MATRIX,
    vertical: false,
  };
}

function isMatrix(value: unknown): value is Matrix {
  return Array.isArray(value) && value.length === 6 && value.every((n) => typeof n === 'number');
}

/**
 * The glyphs the page draws, in drawing order, from its operator list. Glyphs of vertical fonts
 * are left out (their items keep PDF.js's layout).
 */
export function drawnGlyphs(
  opList: OperatorListLike,
  font: (name: string) => FontFacts | undefined,
): DrawnGlyph[] {
  const glyphs: DrawnGlyph[] = [];
  const stack: TextState[] = [];
  let s = initialState();
  const moveText = (x: number, y: number) => {
    s.x = s.lineX += x;
    s.y = s.lineY += y;
  };

  const show = (items: unknown) => {
    if (!Array.isArray(items) || s.fontSize === 0) return;
    const advanceScale = s.fontSize * (s.fontMatrix[0] ?? 0.001);
    const hScale = s.hScale * s.fontDirection;
    // Text space → page: the text matrix after the current transformation, then the position.
    const m = multiply(s.ctm, s.textMatrix);
    const size = Math.abs(s.fontSize) * Math.hypot(m[2], m[3]);
    let x = 0;
    for (const item of items as (GlyphArg | number)[]) {
      if (typeof item === 'number') {
        x -= (item * s.fontSize) / 1000;
        continue;
      }
      if (!item || typeof item !== 'object') continue;
      const width = (item.width ?? 0) * advanceScale;
      const spacing = (item.isSpace ? s.wordSpacing : 0) + s.charSpacing;
      if (!s.vertical) {
        // The glyph's origin and advance through the matrix, written out: a page has thousands.
        const u0 = s.x + x * hScale;
        const u1 = s.x + (x + width) * hScale;
        const v = s.y + s.rise;
        glyphs.push({
          text: item.unicode ?? '',
          x0: m[0] * u0 + m[2] * v + m[4],
          y0: m[1] * u0 + m[3] * v + m[5],
          x1: m[0] * u1 + m[2] * v + m[4],
          y1: m[1] * u1 + m[3] * v + m[5],
          size,
        });
      }
      x += width + spacing * s.fontDirection;
    }
    if (s.vertical) s.y -= x;
    else s.x += x * hScale;
  };

  const { fnArray, argsArray } = opList;
  for (let i = 0; i < fnArray.length; i++) {
    const args = argsArray[i] as unknown[] | null;
    switch (fnArray[i]) {
      case OPS.save:
        stack.push({ ...s });
        break;
      case OPS.restore:
        s = stack.pop() ?? s;
        break;
      case OPS.transform:
        if (isMatrix(args)) s.ctm = multiply(s.ctm, args);
        break;
      case OPS.paintFormXObjectBegin:
        stack.push({ ...s });
        if (isMatrix(args?.[0])) s.ctm = multiply(s.ctm, args[0]);
        break;
      case OPS.paintFormXObjectEnd:
        s = stack.pop() ?? s;
        break;
      case OPS.beginText:
        s.textMatrix = IDENTITY;
        s.x = s.lineX = s.y = s.lineY = 0;
        break;
      case OPS.setCharSpacing:
        s.charSpacing = Number(args?.[0]) || 0;
        break;
      case OPS.setWordSpacing:
        s.wordSpacing = Number(args?.[0]) || 0;
        break;
      case OPS.setHScale:
        s.hScale = (Number(args?.[0]) || 0) / 100;
        break;
      case OPS.setLeading:
        s.leading = -(Number(args?.[0]) || 0);
        break;
      case OPS.setTextRise:
        s.rise = Number(args?.[0]) || 0;
        break;
      case OPS.setFont: {
        const size = Number(args?.[1]) || 0;
        const facts = font(String(args?.[0]));
        s.fontSize = Math.abs(size);
        s.fontDirection = size < 0 ? -1 : 1;
        s.fontMatrix = facts?.fontMatrix ?? DEFAULT_FONT_MATRIX;
        s.vertical = facts?.vertical === true;
        break;
      }
      case OPS.moveText:
        moveText(Number(args?.[0]) || 0, Number(args?.[1]) || 0);
        break;
      case OPS.setLeadingMoveText:
        s.leading = Number(args?.[1]) || 0;
        moveText(Number(args?.[0]) || 0, Number(args?.[1]) || 0);
        break;
      case OPS.setTextMatrix:
        if (isMatrix(args)) s.textMatrix = args;
        s.x = s.lineX = s.y = s.lineY = 0;
        break;
      case OPS.nextLine:
        moveText(0, s.leading);
        break;
      case OPS.showText:
      case OPS.showSpacedText:
        show(args?.[0]);
        break;
      case OPS.nextLineShowText:
        moveText(0, s.leading);
        show(args?.[0]);
        break;
      case OPS.nextLineSetSpacingShowText:
        moveText(0, s.leading);
        s.wordSpacing = Number(args?.[0]) || 0;
        s.charSpacing = Number(args?.[1]) || 0;
        show(args?.[2]);
        break;
    }
  }
  return glyphs;
}

/** What the placement needs of a text item. */
export interface ItemLike {
  str: string;
  transform: readonly number[];
  dir?: string;
}

/** A word of an item: its characters and where the page draws them along the item's baseline. */
export interface PlacedWord {
  /** String offsets of the word in the item's text (end exclusive). */
  from: number;
  to: number;
  /** Start and end along the baseline from the item's origin, in page units. */
  start: number;
  end: number;
}

// Characters are compared by their base letters: compatibility forms and ligatures decomposed,
// marks and white space dropped, so "ﬁ" matches "fi" and a separately drawn accent matches
// nothing (it is passed over). Each character's units are worked out once.
const NO_UNITS: readonly string[] = [];
const knownUnits = new Map<string, readonly string[]>();
const MAX_KNOWN_UNITS = 4096;

function unitsOf(ch: string): readonly string[] {
  let units = knownUnits.get(ch);
  if (units === undefined) {
    const found: string[] = [];
    for (const part of ch.normalize('NFKD')) {
      if (!/[\s\p{M}]/u.test(part)) found.push(part);
    }
    units = found.length === 0 ? NO_UNITS : found;
    if (knownUnits.size >= MAX_KNOWN_UNITS) knownUnits.clear();
    knownUnits.set(ch, units);
  }
  return units;
}

function baseUnits(text: string): readonly string[] {
  if (text.length === 1 || (text.length === 2 && text.codePointAt(0)! > 0xffff)) return unitsOf(text);
  const units: string[] = [];
  for (const ch of text) units.push(...unitsOf(ch));
  return units;
}

/** How far ahead a lost match looks for its glyph before giving up. */
const RESYNC_WINDOW = 24;

interface GlyphUnit {
  glyph: number;
  unit: string;
}

/**
 * The words of each item where the page draws them, or null for an item left as PDF.js placed it:
 * a vertical, turned, mirrored or right-to-left item, or one whose words' first and last letters
 * did not all match drawn glyphs on its baseline, in order.
 */
export function placeWords(items: readonly ItemLike[], glyphs: readonly DrawnGlyph[]): (PlacedWord[] | null)[] {
  const units: GlyphUnit[] = [];
  glyphs.forEach((glyph, index) => {
    for (const unit of baseUnits(glyph.text)) units.push({ glyph: index, unit });
  });
  let cursor = 0;

  return items.map((item) => {
    const [a = 0, b = 0, , , ox = 0, oy = 0] = item.transform;
    const usable = item.dir !== 'rtl' && a > 0 && Math.abs(b) <= a * 1e-6;
    const height = Math.hypot(item.transform[2] ?? 0, item.transform[3] ?? 0);

    // Each character's drawn extent along the baseline (NaN while unmatched).
    const str = item.str;
    const starts = new Float64Array(str.length).fill(NaN);
    const ends = new Float64Array(str.length).fill(NaN);
    const near = 0.5 * height;

    for (let i = 0; i < str.length; ) {
      const at = i;
      const size = str.codePointAt(i)! > 0xffff ? 2 : 1;
      i += size;
      for (const unit of unitsOf(size === 1 ? str[at]! : str.slice(at, at + 2))) {
        let found = -1;
        const end = Math.min(units.length, cursor + RESYNC_WINDOW);
        for (let k = cursor; k < end; k++) {
          const candidate = units[k]!;
          if (candidate.unit !== unit) continue;
          const g = glyphs[candidate.glyph]!;
          // On the item's baseline.
          if (!usable || Math.abs(g.y0 - oy) <= Math.max(near, 0.5 * g.size, 1)) {
            found = k;
            break;
          }
        }
        if (found < 0) continue;
        cursor = found + 1;
        if (!usable) continue;
        const g = glyphs[units[found]!.glyph]!;
        const s0 = g.x0 - ox;
        const s1 = g.x1 - ox;
        const low = s0 < s1 ? s0 : s1;
        const high = s0 < s1 ? s1 : s0;
        starts[at] = Number.isNaN(starts[at]!) ? low : Math.min(starts[at]!, low);
        ends[at] = Number.isNaN(ends[at]!) ? high : Math.max(ends[at]!, high);
      }
    }
    if (!usable) return null;

    const words: PlacedWord[] = [];
    for (const m of item.str.matchAll(/\S+/gu)) {
      const from = m.index;
      const to = from + m[0].length;
      // The first and last characters that carry a letter decide the word's edges.
      let first = -1;
      let last = -1;
      for (let k = from; k < to; k++) {
        if (unitsOf(item.str[k]!).length === 0) continue;
        if (first < 0) first = k;
        last = k;
      }
      if (first < 0) continue;
      let start = starts[first]!;
      let end = ends[last]!;
      if (Number.isNaN(start) || Number.isNaN(end)) return null;
      for (let k = first; k <= last; k++) {
        if (!Number.isNaN(starts[k]!)) start = Math.min(start, starts[k]!);
        if (!Number.isNaN(ends[k]!)) end = Math.max(end, ends[k]!);
      }
      const previous = words[words.length - 1];
      if (end < start || (previous && start < previous.start)) return null;
      words.push({ from, to, start, end });
    }
    return words;
  });
}

/** What the placement reads of a loaded page. */
export interface GlyphSourcePage {
  getOperatorList(options?: { annotationMode?: number }): Promise<OperatorListLike>;
  commonObjs: { has(name: string): boolean; get(name: string): unknown };
}

// One placement per text content (the page-text service memoises the content per document and
// page, so a zoom or a remount reuses it). A failure is forgotten: the next drawing tries again.
const placements = new WeakMap<object, Promise<(PlacedWord[] | null)[]>>();

/** The words of the page's text items where the page draws them (see `placeWords`). */
export function page_words(
  page: GlyphSourcePage,
  content: { items: readonly unknown[] },
): Promise<(PlacedWord[] | null)[]> {
  const known = placements.get(content);
  if (known) return known;
  const pending = (async () => {
    // Annotations are left out: the text content has none of their text.
    const opList = await page.getOperatorList({ annotationMode: AnnotationMode.DISABLE });
    const font = (name: string) =>
      page.commonObjs.has(name) ? (page.commonObjs.get(name) as FontFacts) : undefined;
    const items = content.items.filter(
      (item): item is ItemLike => typeof (item as ItemLike).str === 'string',
    );
    return placeWords(items, drawnGlyphs(opList, font));
  })();
  placements.set(content, pending);
  pending.catch(() => {
    if (placements.get(content) === pending) placements.delete(content);
  });
  return pending;
}
