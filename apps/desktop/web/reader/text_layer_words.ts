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
}

/** How far (CSS pixels on screen) a word may lie from where the page draws it within a run. */
export const SEGMENT_TOLERANCE = 0.5;

/**
 * Cuts an item's words into as few runs as possible, each laid out with one stretch (the words'
 * widths right on average) and one word spacing before the stretch (its last word starting where
 * drawn), such that every word's start and end lies within `tolerance` (local pixels) of where it
 * is drawn. `natural` gives a text's width in the layer's font; `local` local pixels per page unit.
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
  const fit = (a: number, b: number): Segment | null => {
    let target = 0;
    let width = 0;
    for (let i = a; i <= b; i++) {
      target += facts[i]!.end - facts[i]!.start;
      width += facts[i]!.width;
    }
    const stretch = width > 0 && target > 0 ? target / width : 1;
    // Word spacing brings the last word to its start.
    let before = 0;
    let gaps = 0;
    for (let i = a; i < b; i++) {
      before += facts[i]!.width + facts[i]!.tailWidth;
      gaps += facts[i]!.tailSpaces;
    }
    const wanted = (facts[b]!.start - facts[a]!.start) / stretch;
    const wordSpacing = gaps > 0 ? (wanted - before) / gaps : 0;
    let at = 0;
    for (let i = a; i <= b; i++) {
      const f = facts[i]!;
      const end = at + f.width;
      if (Math.abs(at * stretch - (f.start - facts[a]!.start)) > tolerance) return null;
      if (Math.abs(end * stretch - (f.end - facts[a]!.start)) > tolerance) return null;
      at = end + f.tailWidth + f.tailSpaces * wordSpacing;
    }
    return { first: a, last: b, stretch, wordSpacing };
  };
  const segments: Segment[] = [];
  let a = 0;
  while (a < words.length) {
    let best = fit(a, a)!;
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

/**
 * Lays each item's words out where the page draws them. `pageX` is the left of the page's view
 * box (page units); `scale` CSS pixels per page unit. Spans whose style is not PDF.js's plain
 * form are left alone.
 */
export function layOutWords(
  entries: readonly WordSpans[],
  pageX: number,
  scale: number,
  measure: Measure,
  factor = TEXT_LAYER_MAGNIFY,
): void {
  for (const { span, str, originX, words } of entries) {
    const size = FONT_SIZE.exec(span.style.fontSize);
    if (!size || words.length === 0) continue;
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
    const sizeStyle = `calc(var(--scale-factor)*${fontSize.toFixed(2)}px)`;

    let previous: HTMLElement | null = null;
    for (const [k, segment] of segmentWords(str, words, natural, local, (SEGMENT_TOLERANCE * factor) / own).entries()) {
      const word = words[segment.first]!;
      const lead = k === 0 ? str.slice(0, word.from) : '';
      const to = words[segment.last + 1]?.from ?? str.length;
      // White space before the first word is laid out before the word's start.
      const leadWidth = lead ? ((natural(lead) + spaces(lead) * segment.wordSpacing) * segment.stretch) / local : 0;
      const target: HTMLElement = previous === null ? span : (span.cloneNode(false) as HTMLElement);
      target.textContent = lead + str.slice(word.from, to);
      target.style.left = `calc(var(--scale-factor)*${(originX - pageX + word.start - leadWidth).toFixed(3)}px)`;
      target.style.fontSize = sizeStyle;
      target.style.wordSpacing = segment.wordSpacing !== 0 ? `${segment.wordSpacing.toFixed(3)}px` : '';
      target.style.transform = `scaleX(${segment.stretch}) ${rest ? `${rest} ` : ''}scale(${1 / factor})`;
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
  const { pageX } = viewport.rawDims as { pageX: number };
  layOutWords(placed, pageX, viewport.scale, measure);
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
