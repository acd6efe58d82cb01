// The reader's text layer: PDF.js's text layer (the same spans, classes, attributes, order and
// text, so selection, copying and word lookup behave as PDF.js's do), built here with each word
// where the page draws it (word_geometry.ts).
//
// The words of an item are cut into as few runs as possible such that, with one horizontal
// stretch and one word spacing, each word of a run lies within SEGMENT_TOLERANCE of where it is
// drawn; each run is a span of its own with the item's font, baseline and attributes, holding
// the white space after it. Only stretch and word spacing are used: they keep the text shaped as
// the canvas measures it. Spans are laid out magnified (TEXT_LAYER_MAGNIFY) and scaled back, so
// the web view's whole-pixel glyph advances at small sizes do not show. Widths are measured on a
// canvas and the layer is attached once: no layout is forced while building. Lengths are written
// in pixels for the layer's scale, one declaration list per span (the layer is rebuilt for another
// scale): lengths through `var(--scale-factor)` and percentages cost the web view about twice the
// style and layout work per span, and letting PDF.js build spans that are then rewritten costs
// more than building them once.

import type { TextContent, TextItem, TextMarkedContent, TextStyle } from 'pdfjs-dist/types/src/display/api';
import type { PlacedWord } from './word_geometry';

/** Width of a text in a CSS font (for example "110px serif"). */
export type Measure = (text: string, font: string) => number;

/** What the layer needs to know of the browser's faces. */
export interface FaceMetrics {
  measure: Measure;
  /** The share of a line's height above the baseline in a font family. */
  ascent(family: string): number;
}

// The web view lays small text out with each glyph's advance rounded to a whole pixel: spans are
// laid out this many times larger and scaled back.
const TEXT_LAYER_MAGNIFY = 10;

// As PDF.js's text layer: past this many spans the rest of a page is left out.
const MAX_SPANS = 100_000;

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

/** A text's width in a font, measured once. */
function naturalWidths(measure: Measure, font: string): (text: string) => number {
  const known = widths(font);
  return (text) => {
    let width = known.get(text);
    if (width === undefined) {
      width = measure(text, font);
      known.set(text, width);
    }
    return width;
  };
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

/**
 * How far (CSS pixels on screen) a word may lie from where the page draws it within a run: well
 * inside a character, and fewer runs (spans) to lay out than with less room.
 */
const SEGMENT_TOLERANCE = 1.5;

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
 * spacing (none where the stretch alone is close enough) and one shift of its start (a
 * least-squares fit of its words' starts and ends), such that every word's start and end lies
 * within `tolerance` (local pixels) of where it is drawn.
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
  // its end that plus stretch × its width: linear in shift, stretch and stretch × spacing. The
  // advance and the spaces are counted from the item's start (the shift takes up the rest).
  const advances = new Float64Array(words.length);
  const gapsBefore = new Float64Array(words.length);
  let advance = 0;
  let gaps = 0;
  facts.forEach((f, i) => {
    advances[i] = advance;
    gapsBefore[i] = gaps;
    advance += f.width + f.tailWidth;
    gaps += f.tailSpaces;
  });
  // Sums for the normal equations over the rows (1, x, g) → y, grown a word at a time.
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
  const addWord = (i: number, origin: number, x0: number, g0: number) => {
    const f = facts[i]!;
    const x = advances[i]! - x0;
    const g = gapsBefore[i]! - g0;
    row(x, g, f.start - origin);
    row(x + f.width, g, f.end - origin);
  };
  // The words a..b as one run, from the sums over them; null when some word lies too far off.
  const fit = (a: number, b: number): Segment | null => {
    const [n, sx, sg, sxx, sxg, sgg, sy, sxy, sgy] = sum as unknown as Sums;
    const origin = facts[a]!.start;
    const within = ([shift, stretch, spread]: readonly number[]): Segment | null => {
      if (!(stretch! > 0)) return null;
      for (let i = a; i <= b; i++) {
        const f = facts[i]!;
        const at = shift! + stretch! * (advances[i]! - advances[a]!) + spread! * (gapsBefore[i]! - gapsBefore[a]!);
        if (Math.abs(at - (f.start - origin)) > tolerance) return null;
        if (Math.abs(at + stretch! * f.width - (f.end - origin)) > tolerance) return null;
      }
      return { first: a, last: b, stretch: stretch!, wordSpacing: spread! / stretch!, shift: shift! };
    };
    // Without word spacing where that is close enough: the web view lays spaced text out slower.
    const det = n * sxx - sx * sx;
    const plain = det > 0 ? within([(sy * sxx - sx * sxy) / det, (n * sxy - sx * sy) / det, 0]) : null;
    if (plain || !(sgg > 0)) return plain;
    const spaced = solve3([n, sx, sg], [sx, sxx, sxg], [sg, sxg, sgg], [sy, sxy, sgy]);
    return spaced ? within(spaced) : null;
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
    sum.fill(0);
    addWord(a, f.start, advances[a]!, gapsBefore[a]!);
    for (let b = a + 1; b < words.length; b++) {
      addWord(b, f.start, advances[a]!, gapsBefore[a]!);
      const longer = fit(a, b);
      if (!longer) break;
      best = longer;
    }
    segments.push(best);
    a = best.last + 1;
  }
  return segments;
}

/** The page's view box in page units, as PDF.js's viewport gives it. */
export interface PageBox {
  pageWidth: number;
  pageHeight: number;
  pageX: number;
  pageY: number;
}

/** What the layer reads of the page's viewport. */
export interface LayerViewport {
  /** CSS pixels per page unit. */
  scale: number;
  rotation: number;
  rawDims: unknown;
}

/** A span's text and its whole style. */
export interface SpanLayout {
  text: string;
  style: string;
}

const px = (value: number) => `${value.toFixed(3)}px`;

/**
 * The spans of one item whose words are placed: one per run of words, each with its whole style.
 * `origin` is where the item's baseline starts, `top` the span's top, both in CSS pixels.
 */
function wordRuns(
  str: string,
  words: readonly PlacedWord[],
  origin: number,
  top: number,
  fontHeight: number,
  family: string,
  scale: number,
  measure: Measure,
  factor = TEXT_LAYER_MAGNIFY,
): SpanLayout[] {
  const fontSize = fontHeight * scale * factor;
  const natural = naturalWidths(measure, `${fontSize}px ${family}`);
  // Local pixels (the magnified layout's) per page unit.
  const local = scale * factor;
  const common = `top:${px(top)};font-size:${fontSize.toFixed(2)}px;font-family:${family};`;
  const shrink = `scale(${1 / factor})`;
  const runs: SpanLayout[] = [];
  const segments = segmentWords(str, words, natural, local, SEGMENT_TOLERANCE * factor);
  segments.forEach((segment, k) => {
    const word = words[segment.first]!;
    const lead = k === 0 ? str.slice(0, word.from) : '';
    const to = words[segment.last + 1]?.from ?? str.length;
    // White space before the first word is laid out before the word's start.
    const leadWidth = lead ? ((natural(lead) + spaces(lead) * segment.wordSpacing) * segment.stretch) / local : 0;
    const left = origin + (word.start + segment.shift / local - leadWidth) * scale;
    runs.push({
      text: lead + str.slice(word.from, to),
      style:
        `left:${px(left)};${common}` +
        (segment.wordSpacing !== 0 ? `word-spacing:${segment.wordSpacing.toFixed(3)}px;` : '') +
        `transform:scaleX(${segment.stretch}) ${shrink}`,
    });
  });
  return runs;
}

/** An item whose words were not matched: its text as one word over the run's width. */
function wholeItem(item: TextItem): PlacedWord[] {
  const from = item.str.search(/\S/u);
  if (from < 0) return [];
  const to = item.str.trimEnd().length;
  return [{ from, to, start: 0, end: item.width }];
}

/** Whether the reader lays the item out by its words: text on a horizontal, upright baseline. */
function horizontal(item: TextItem, style: TextStyle | undefined): boolean {
  const [a = 0, b = 0] = item.transform;
  return a > 0 && Math.abs(b) <= a * 1e-6 && style?.vertical !== true;
}

/**
 * The spans of one item with text: by its words when it runs upright (`words`, or its text over
 * its run when they were not matched); else as PDF.js lays it out, turned and stretched over its
 * run. Lengths in CSS pixels of the layer at `scale`.
 */
export function itemSpans(
  item: TextItem,
  style: TextStyle | undefined,
  words: readonly PlacedWord[] | null,
  page: PageBox,
  scale: number,
  faces: FaceMetrics,
  factor = TEXT_LAYER_MAGNIFY,
): SpanLayout[] {
  const [a = 0, b = 0, c = 0, d = 0, e = 0, f = 0] = item.transform;
  const family = style?.fontFamily ?? 'sans-serif';
  const fontHeight = Math.hypot(c, d);
  const ascent = fontHeight * faces.ascent(family);
  // The item's origin in the layer, y down (page units).
  const x = e - page.pageX;
  const y = page.pageY + page.pageHeight - f;
  const upright = horizontal(item, style);
  const placed = upright ? (words ?? wholeItem(item)) : null;
  if (placed && placed.length > 0) {
    return wordRuns(item.str, placed, x * scale, (y - ascent) * scale, fontHeight, family, scale, faces.measure, factor);
  }
  let angle = Math.atan2(-b, a);
  if (style?.vertical) angle += Math.PI / 2;
  const left = angle === 0 ? x : x + ascent * Math.sin(angle);
  const top = angle === 0 ? y - ascent : y - ascent * Math.cos(angle);
  const fontSize = fontHeight * scale * factor;
  let transform = `scale(${1 / factor})`;
  // As PDF.js: text of more than one character, or one character drawn much narrower or wider
  // than high, is stretched over its run.
  const ratio = Math.abs(a) / Math.abs(d);
  const stretched =
    item.str.length > 1 || (item.str !== ' ' && a !== d && Math.abs(a) !== Math.abs(d) && Math.max(ratio, 1 / ratio) > 1.5);
  const run = (style?.vertical ? item.height : item.width) * scale * factor;
  const natural = stretched && run !== 0 ? naturalWidths(faces.measure, `${fontSize}px ${family}`)(item.str) : 0;
  if (natural > 0) transform = `scaleX(${run / natural}) ${transform}`;
  if (angle !== 0) transform = `rotate(${angle * (180 / Math.PI)}deg) ${transform}`;
  return [
    {
      text: item.str,
      style:
        `left:${px(left * scale)};top:${px(top * scale)};` +
        `font-size:${fontSize.toFixed(2)}px;font-family:${family};transform:${transform}`,
    },
  ];
}

/** The part of the DOM the layer is built with. */
export type LayerDocument = Pick<Document, 'createElement' | 'createDocumentFragment'>;

/**
 * Builds the page's text layer into `container` (emptied first) from its text content, with the
 * words of each item where the page draws them (`words`, by the content's items with text; null
 * where an item's words are not known). The spans, marked-content spans and line breaks are those
 * PDF.js's text layer makes, in its order; the whole layer is attached at once.
 */
export function buildTextLayer(
  container: HTMLElement,
  content: Pick<TextContent, 'items' | 'styles'>,
  words: readonly (readonly PlacedWord[] | null)[] | null,
  viewport: LayerViewport,
  faces: FaceMetrics = canvasFaces,
  doc: LayerDocument = container.ownerDocument,
): void {
  const page = viewport.rawDims as PageBox;
  const { scale } = viewport;
  // As PDF.js sizes the layer: the page box unturned, in whole pixels (the rotation's style turns it).
  container.style.width = `${Math.floor(page.pageWidth * scale)}px`;
  container.style.height = `${Math.floor(page.pageHeight * scale)}px`;
  container.setAttribute('data-main-rotation', String(viewport.rotation));

  const root = doc.createDocumentFragment();
  let parent: Node = root;
  let spans = 0;
  let index = 0;
  let styleAttribute: boolean | null = null;
  for (const entry of content.items) {
    if (!('str' in entry)) {
      const marker = entry as TextMarkedContent;
      if (marker.type === 'beginMarkedContentProps' || marker.type === 'beginMarkedContent') {
        const marked = doc.createElement('span');
        marked.className = 'markedContent';
        if (marker.id != null) marked.setAttribute('id', marker.id);
        parent.appendChild(marked);
        parent = marked;
      } else if (marker.type === 'endMarkedContent' && parent !== root) {
        parent = parent.parentNode ?? root;
      }
      continue;
    }
    const item = entry;
    const itemWords = words?.[index] ?? null;
    index += 1;
    if (spans > MAX_SPANS) break;
    spans += 1;
    if (item.str !== '') {
      for (const { text, style } of itemSpans(item, content.styles[item.fontName], itemWords, page, scale, faces)) {
        const span = doc.createElement('span');
        span.setAttribute('role', 'presentation');
        span.dir = item.dir;
        // Written as the attribute, which the web view styles and lays out sooner than the same
        // declarations written through the style object; that is kept for a page whose policy
        // refuses style attributes.
        if (styleAttribute !== false) {
          span.setAttribute('style', style);
          styleAttribute ??= span.style.length > 0;
        }
        if (styleAttribute === false) span.style.cssText = style;
        span.textContent = text;
        parent.appendChild(span);
      }
    }
    if (item.hasEOL) {
      const br = doc.createElement('br');
      br.setAttribute('role', 'presentation');
      parent.appendChild(br);
    }
  }
  container.replaceChildren(root);
}

// One measuring context per font: setting a context's font is costly, and a page's items often
// alternate between a few fonts.
const contexts = new Map<string, CanvasRenderingContext2D | null>();
const MAX_CONTEXTS = 16;

function context(font: string): CanvasRenderingContext2D | null {
  let found = contexts.get(font);
  if (found === undefined) {
    if (contexts.size >= MAX_CONTEXTS) contexts.clear();
    found = document.createElement('canvas').getContext('2d');
    if (found) {
      found.font = font;
      found.fontKerning = 'none';
    }
    contexts.set(font, found);
  }
  return found;
}

const ascents = new Map<string, number>();
// PDF.js's ascent for a face that reports none.
const DEFAULT_ASCENT = 0.8;

/** Faces measured on canvases shared by every page. */
const canvasFaces: FaceMetrics = {
  measure: (text, font) => context(font)?.measureText(text).width ?? 0,
  ascent(family) {
    let ratio = ascents.get(family);
    if (ratio === undefined) {
      // The face's own ascent and descent, as PDF.js places a span's baseline.
      const metrics = context(`30px ${family}`)?.measureText('');
      const up = metrics?.fontBoundingBoxAscent ?? 0;
      const down = Math.abs(metrics?.fontBoundingBoxDescent ?? 0);
      ratio = up > 0 ? up / (up + down) : DEFAULT_ASCENT;
      ascents.set(family, ratio);
    }
    return ratio;
  },
};
