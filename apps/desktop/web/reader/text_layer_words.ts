// Lays PDF.js's text layer out word by word where the page draws each word (word_geometry.ts).
//
// The words of an item are cut into as few runs as possible such that, with one horizontal
// stretch and one word spacing, each word of a run lies within a fraction of a pixel of where it
// is drawn. The span PDF.js made for the item becomes the span of its first run, and each further
// run gets a span of its own beside it with the same font, baseline and attributes: the layer
// stays a flat list of transparent spans holding the item's text in order (a run's span holds
// the white space after it), so selection, copying and word lookup behave as before, and a page
// costs about as many spans as PDF.js's own layer. Only stretch and word spacing are used: they
// keep the text shaped exactly as the canvas measures it (kerning and ligatures included). Spans
// are laid out magnified (TEXT_LAYER_MAGNIFY) and scaled back, so the web view's whole-pixel glyph
// advances at small sizes do not show. Widths are measured on a canvas: no layout is forced.
// Lengths are written in pixels for the layer's scale (the layer is rebuilt for another): lengths
// through `var(--scale-factor)` and percentages cost the web view about twice the style and layout
// work per span.

import type { TextLayer } from 'pdfjs-dist';
import type { TextContent, TextItem } from 'pdfjs-dist/types/src/display/api';
import type { PlacedWord } from './word_geometry';
import { fitTextLayer, TEXT_LAYER_MAGNIFY } from './text_layer_font';

/** Width of a text in a CSS font (for example "110px serif"). */
export type Measure = (text: string, font: string) => number;

export interface WordSpans {
  /** The span PDF.js made for the item. */
  span: HTMLElement;
  /** The item's text and origin (page units), as in the text content. */
  str: string;
  originX: number;
  words: readonly PlacedWord[];
}

const FONT_SIZE = /^calc\(var\(--scale-factor\)\s*\*\s*([\d.]+)px\)$/;
const SCALED_LENGTH = /^calc\(var\(--scale-factor\)\s*\*\s*([-\d.e]+)px\)$/;
const PERCENT = /^([-\d.e]+)%$/;

/** A length PDF.js wrote (a share of `whole` page units, or page units scaled), in CSS pixels. */
function pixels(value: string, whole: number, scale: number): number | null {
  const share = PERCENT.exec(value);
  if (share) return (Number(share[1]) / 100) * whole * scale;
  const scaled = SCALED_LENGTH.exec(value);
  return scaled ? Number(scaled[1]) * scale : null;
}
const SCALE_X = /scaleX\([^)]*\)\s*/;
const SCALE = /(?:^|\s)scale\(([\d.e-]+)\)/;

// Measured widths by font and text: words and spaces repeat across a page and a book.
const measured = new Map<string, Map<string, number>>();
const MAX_FONTS = 32;
const MAX_TEXTS = 20_000;

function widths(font: string): Map<string, number> {
  let known = measured.get(font);
  if (!known || known.size > MAX_TEXTS) {
    if (!known && measured.size >= MAX_FONTS) measured.clear();
    known = new Map();
    measured.set(font, known);
  }
  return known;
}

/** Spaces word spacing is added to (U+0020 only, as in CSS). */
function spaces(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 32) n += 1;
  return n;
}

/** A run of an item's words laid out with one stretch and one word spacing (local pixels). */
export interface Segment {
  first: number;
  last: number;
  stretch: number;
  wordSpacing: number;
  /** Where the run's first word starts, from where it is drawn. */
  shift: number;
}

/** How far (CSS pixels on screen) a word may lie from where the page draws it within a run. */
export const SEGMENT_TOLERANCE = 1.0;

type Sums = [number, number, number, number, number, number, number, number, number];

/** The determinant of the 3 × 3 matrix with columns p, q and r. */
function det3(p: readonly number[], q: readonly number[], r: readonly number[]): number {
  return (
    p[0]! * (q[1]! * r[2]! - q[2]! * r[1]!) -
    q[0]! * (p[1]! * r[2]! - p[2]! * r[1]!) +
    r[0]! * (p[1]! * q[2]! - p[2]! * q[1]!)
  );
}

/** Solves m·x = y for the 3 × 3 matrix with columns c0, c1, c2 (Cramer); null when singular. */
function solve3(
  c0: readonly number[],
  c1: readonly number[],
  c2: readonly number[],
  y: readonly number[],
): [number, number, number] | null {
  const d = det3(c0, c1, c2);
  if (Math.abs(d) < 1e-9 * Math.max(1, Math.abs(c0[0]! * c1[1]! * c2[2]!))) return null;
  return [det3(y, c1, c2) / d, det3(c0, y, c2) / d, det3(c0, c1, y) / d];
}

/**
 * Cuts an item's words into as few runs as possible, each laid out with one stretch, one word
 * spacing and one shift of its start (a least-squares fit of its words' starts and ends), such
 * that every word's start and end lies within `tolerance` (local pixels) of where it is drawn.
 * `natural` gives a text's width in the layer's font; `local` local pixels per page unit.
 */
export function segmentWords(
  str: string,
  words: readonly PlacedWord[],
  natural: (text: string) => number,
  local: number,
  tolerance: number,
): Segment[] {
  const facts = words.map((word, i) => {
    const tail = str.slice(word.to, words[i + 1]?.from ?? str.length);
    return {
      start: word.start * local,
      end: word.end * local,
      width: natural(str.slice(word.from, word.to)),
      tailWidth: tail ? natural(tail) : 0,
      tailSpaces: spaces(tail),
    };
  });
  // Each word's start as laid out is shift + stretch × (advance + spacing × spaces before it),
  // its end that plus stretch × its width: linear in shift, stretch and stretch × spacing.
  const fit = (a: number, b: number): Segment | null => {
    const origin = facts[a]!.start;
    // Sums for the normal equations over the rows (1, x, g) → y.
    const sum = new Float64Array(9); // n, Σx, Σg, Σx², Σxg, Σg², Σy, Σxy, Σgy
    const row = (x: number, g: number, y: number) => {
      sum[0]! += 1;
      sum[1]! += x;
      sum[2]! += g;
      sum[3]! += x * x;
      sum[4]! += x * g;
      sum[5]! += g * g;
      sum[6]! += y;
      sum[7]! += x * y;
      sum[8]! += g * y;
    };
    let advance = 0;
    let gaps = 0;
    for (let i = a; i <= b; i++) {
      const f = facts[i]!;
      row(advance, gaps, f.start - origin);
      row(advance + f.width, gaps, f.end - origin);
      advance += f.width + f.tailWidth;
      gaps += f.tailSpaces;
    }
    const [n, sx, sg, sxx, sxg, sgg, sy, sxy, sgy] = sum as unknown as Sums;
    let solution = sgg > 0 ? solve3([n, sx, sg], [sx, sxx, sxg], [sg, sxg, sgg], [sy, sxy, sgy]) : null;
    if (!solution) {
      const det = n * sxx - sx * sx;
      if (det <= 0) return null;
      solution = [(sy * sxx - sx * sxy) / det, (n * sxy - sx * sy) / det, 0];
    }
    const [shift, stretch, spread] = solution;
    if (!(stretch > 0)) return null;
    advance = 0;
    gaps = 0;
    for (let i = a; i <= b; i++) {
      const f = facts[i]!;
      const at = shift + stretch * advance + spread * gaps;
      if (Math.abs(at - (f.start - origin)) > tolerance) return null;
      if (Math.abs(at + stretch * f.width - (f.end - origin)) > tolerance) return null;
      advance += f.width + f.tailWidth;
      gaps += f.tailSpaces;
    }
    return { first: a, last: b, stretch, wordSpacing: spread / stretch, shift };
  };
  const segments: Segment[] = [];
  let a = 0;
  while (a < words.length) {
    // A word alone always fits: no shift, stretched to its width.
    const f = facts[a]!;
    let best: Segment = {
      first: a,
      last: a,
      stretch: f.width > 0 && f.end > f.start ? (f.end - f.start) / f.width : 1,
      wordSpacing: 0,
      shift: 0,
    };
    for (let b = a + 1; b < words.length; b++) {
      const longer = fit(a, b);
      if (!longer) break;
      best = longer;
    }
    segments.push(best);
    a = best.last + 1;
  }
  return segments;
}

/** The page's view box in page units: its left and its height. */
export interface PageBox {
  pageX: number;
  pageHeight: number;
}

/**
 * Lays each item's words out where the page draws them. `scale` is CSS pixels per page unit.
 * Spans whose style is not PDF.js's plain form are left alone.
 */
export function layOutWords(
  entries: readonly WordSpans[],
  { pageX, pageHeight }: PageBox,
  scale: number,
  measure: Measure,
  factor = TEXT_LAYER_MAGNIFY,
): void {
  for (const { span, str, originX, words } of entries) {
    const size = FONT_SIZE.exec(span.style.fontSize);
    const top = pixels(span.style.top, pageHeight, scale);
    if (!size || top === null || words.length === 0) continue;
    const fontSize = Number(size[1]) * factor;
    // PDF.js's own minimum-size scale stays; local pixels per page unit on screen follow from it.
    const own = Number(SCALE.exec(span.style.transform)?.[1] ?? 1);
    const rest = span.style.transform.replace(SCALE_X, '').trim();
    const font = `${fontSize * scale}px ${span.style.fontFamily}`;
    const local = (scale * factor) / own;
    const known = widths(font);
    const natural = (text: string) => {
      let width = known.get(text);
      if (width === undefined) {
        width = measure(text, font);
        known.set(text, width);
      }
      return width;
    };
    // The style is written whole, once per span: the web view parses one declaration list.
    const common =
      `top:${top.toFixed(3)}px;` +
      `font-size:${(fontSize * scale).toFixed(2)}px;font-family:${span.style.fontFamily};`;
    const shrink = `${rest ? `${rest} ` : ''}scale(${1 / factor})`;

    let previous: HTMLElement | null = null;
    for (const [k, segment] of segmentWords(str, words, natural, local, (SEGMENT_TOLERANCE * factor) / own).entries()) {
      const word = words[segment.first]!;
      const lead = k === 0 ? str.slice(0, word.from) : '';
      const to = words[segment.last + 1]?.from ?? str.length;
      // White space before the first word is laid out before the word's start.
      const leadWidth = lead ? ((natural(lead) + spaces(lead) * segment.wordSpacing) * segment.stretch) / local : 0;
      const target: HTMLElement = previous === null ? span : (span.cloneNode(false) as HTMLElement);
      const text = lead + str.slice(word.from, to);
      if (target.textContent !== text) target.textContent = text;
      const left = (originX - pageX + word.start + segment.shift / local - leadWidth) * scale;
      target.style.cssText =
        `left:${left.toFixed(3)}px;${common}` +
        (segment.wordSpacing !== 0 ? `word-spacing:${segment.wordSpacing.toFixed(3)}px;` : '') +
        `transform:scaleX(${segment.stretch}) ${shrink}`;
      if (previous !== null) previous.after(target);
      previous = target;
    }
  }
}

// One measuring context per font: setting a context's font is costly, and a page's items often
// alternate between a few fonts.
const contexts = new Map<string, CanvasRenderingContext2D | null>();
const MAX_CONTEXTS = 16;

/** Measures on canvases shared by every page. */
export const canvasMeasure: Measure = (text, font) => {
  let context = contexts.get(font);
  if (context === undefined) {
    if (contexts.size >= MAX_CONTEXTS) contexts.clear();
    context = document.createElement('canvas').getContext('2d');
    if (context) {
      context.font = font;
      // As the layer sets its text (reader.css).
      context.fontKerning = 'none';
    }
    contexts.set(font, context);
  }
  return context ? context.measureText(text).width : 0;
};

/**
 * Places the words of the text layer where the page draws them. An upright item whose words were
 * not matched is laid out as one word over its run; a turned or vertical one is stretched over its
 * run by its laid-out width (text_layer_font.ts).
 */
export function placeTextLayer(
  layer: Pick<TextLayer, 'textDivs'>,
  content: Pick<TextContent, 'items' | 'styles'>,
  words: readonly (readonly PlacedWord[] | null)[] | null,
  viewport: { scale: number; rawDims: unknown },
  measure: Measure = canvasMeasure,
): void {
  const items = content.items.filter((item): item is TextItem => 'str' in item);
  const divs = layer.textDivs;
  const placed: WordSpans[] = [];
  const rest: HTMLElement[] = [];
  const restItems: TextItem[] = [];
  items.forEach((item, i) => {
    const span = divs[i];
    if (!span || item.str === '') return;
    const itemWords = words?.[i] ?? (horizontal(item) ? wholeItem(item) : null);
    if (itemWords && itemWords.length > 0) {
      placed.push({ span, str: item.str, originX: item.transform[4] ?? 0, words: itemWords });
    } else if (!itemWords && item.str.trim() !== '') {
      // Turned or vertical: stretched over its run as PDF.js lays it out.
      rest.push(span);
      restItems.push(item);
    }
  });
  if (rest.length > 0) {
    const holder = { querySelectorAll: () => rest } as unknown as HTMLElement;
    fitTextLayer(holder, { items: restItems, styles: content.styles }, viewport.scale);
  }
  layOutWords(placed, viewport.rawDims as PageBox, viewport.scale, measure);
}

/** An item whose words were not matched: its text as one word over the run's width. */
function wholeItem(item: TextItem): PlacedWord[] {
  const from = item.str.search(/\S/u);
  if (from < 0) return [];
  const to = item.str.trimEnd().length;
  return [{ from, to, start: 0, end: item.width }];
}

/** Whether the reader lays the item out itself: text on a horizontal, upright baseline. */
function horizontal(item: TextItem): boolean {
  const [a = 0, b = 0] = item.transform;
  return a > 0 && Math.abs(b) <= a * 1e-6;
}

/**
 * The content handed to PDF.js's text layer: the items the reader lays out itself carry no width,
 * so PDF.js does not measure and stretch spans whose layout is replaced at once.
 */
export function textLayerContent<T extends Pick<TextContent, 'items'>>(content: T): T {
  return {
    ...content,
    items: content.items.map((item) =>
      'str' in item && item.str.trim() !== '' && horizontal(item) ? { ...item, width: 0 } : item,
    ),
  };
}
