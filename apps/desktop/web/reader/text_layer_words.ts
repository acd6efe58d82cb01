// Lays PDF.js's text layer out word by word where the page draws each word (word_geometry.ts).
//
// Each span PDF.js made for an item becomes the span of the item's first word, and each further
// word gets a span of its own beside it with the same font, baseline and attributes: the layer
// stays a flat list of transparent spans with the item's text in order (a word's span holds the
// white space after it), so selection, copying and word lookup behave as before. Each word's span
// starts where the page draws the word and is stretched to the drawn word's width. Spans are laid
// out magnified (TEXT_LAYER_MAGNIFY) and scaled back, so the web view's whole-pixel glyph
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

/**
 * Splits each item's span into word spans placed where the page draws the words. `pageX` is the
 * left of the page's view box (page units); `scale` CSS pixels per page unit. Spans whose style
 * is not PDF.js's plain form are left alone.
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
    // PDF.js's own minimum-size scale stays and counts in the width.
    const own = Number(SCALE.exec(span.style.transform)?.[1] ?? 1);
    const rest = span.style.transform.replace(SCALE_X, '').trim();
    const font = `${fontSize * scale}px ${span.style.fontFamily}`;
    const sizeStyle = `calc(var(--scale-factor)*${fontSize.toFixed(2)}px)`;

    let previous: HTMLElement | null = null;
    words.forEach((word, i) => {
      const lead = i === 0 ? str.slice(0, word.from) : '';
      const tail = str.slice(word.to, words[i + 1]?.from ?? str.length);
      const text = str.slice(word.from, word.to);
      const natural = measure(text, font);
      const width = (word.end - word.start) * scale;
      const stretch = natural > 0 && width > 0 ? (width * factor) / (natural * own) : 1;
      // White space before the first word is drawn before the word's start.
      const leadWidth = lead ? (measure(lead, font) * stretch * own) / factor / scale : 0;
      const left = originX - pageX + word.start - leadWidth;

      const target: HTMLElement = previous === null ? span : (span.cloneNode(false) as HTMLElement);
      target.textContent = lead + text + tail;
      target.style.left = `calc(var(--scale-factor)*${left.toFixed(3)}px)`;
      target.style.fontSize = sizeStyle;
      target.style.transform = `scaleX(${stretch}) ${rest ? `${rest} ` : ''}scale(${1 / factor})`;
      if (previous !== null) previous.after(target);
      previous = target;
    });
  }
}

let context: CanvasRenderingContext2D | null | undefined;
let contextFont = '';

/** Measures on one canvas shared by every page. */
export const canvasMeasure: Measure = (text, font) => {
  if (context === undefined) context = document.createElement('canvas').getContext('2d');
  if (!context) return 0;
  if (font !== contextFont) {
    context.font = font;
    contextFont = font;
  }
  return context.measureText(text).width;
};

/**
 * Places the words of the text layer where the page draws them; items without a placement are
 * stretched over their runs as before.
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
    const itemWords = words?.[i];
    if (itemWords && itemWords.length > 0) {
      placed.push({ span, str: item.str, originX: item.transform[4] ?? 0, words: itemWords });
    } else {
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
