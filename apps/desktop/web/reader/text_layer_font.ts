import type { TextContent, TextItem } from 'pdfjs-dist/types/src/display/api';

// The web view lays small text out with each glyph's advance rounded to a whole pixel, and PDF.js
// stretches each span to its run's width from a canvas measurement taken at that small size: the
// words inside a line drift by a pixel or more. The spans are laid out ten times larger and scaled
// back, and each span's stretch is taken anew from its own laid-out width.
export const TEXT_LAYER_MAGNIFY = 10;

const FONT_SIZE = /^calc\(var\(--scale-factor\)\s*\*\s*([\d.]+)px\)$/;
const SCALE_X = /scaleX\([^)]*\)/;
const SCALE = /(?:^|\s)scale\(([\d.e-]+)\)/;

interface Fitted {
  span: HTMLElement;
  width: number;
  natural: number;
}

/**
 * Lays the text layer's spans out magnified and stretches each to the width of its text item at
 * `scale` (CSS pixels per PDF unit). The spans are those PDF.js made for the items with text, in
 * order; the items are given as the content was.
 */
export function fitTextLayer(
  container: HTMLElement,
  content: Pick<TextContent, 'items' | 'styles'>,
  scale: number,
  factor = TEXT_LAYER_MAGNIFY,
): void {
  const items = content.items.filter(
    (item): item is TextItem => typeof (item as TextItem).str === 'string' && (item as TextItem).str !== '',
  );
  const spans = container.querySelectorAll<HTMLElement>('span:not(.markedContent)');
  const fitted: Fitted[] = [];
  spans.forEach((span, i) => {
    const item = items[i];
    const size = FONT_SIZE.exec(span.style.fontSize);
    if (!item || !size) return;
    span.style.fontSize = `calc(var(--scale-factor)*${(Number(size[1]) * factor).toFixed(2)}px)`;
    const vertical = content.styles[item.fontName]?.vertical === true;
    fitted.push({ span, width: (vertical ? item.height : item.width) * scale, natural: 0 });
  });
  // All sizes first, then all reads: one layout for the whole page.
  for (const entry of fitted) entry.natural = entry.span.offsetWidth;
  for (const { span, width, natural } of fitted) {
    let transform = span.style.transform;
    if (SCALE_X.test(transform) && natural > 0 && width > 0) {
      // PDF.js's own scale (its minimum font size) is part of the laid-out width.
      const own = Number(SCALE.exec(transform)?.[1] ?? 1);
      transform = transform.replace(SCALE_X, `scaleX(${(width * factor) / (natural * own)})`);
    }
    span.style.transform = `${transform ? `${transform} ` : ''}scale(${1 / factor})`;
  }
}
