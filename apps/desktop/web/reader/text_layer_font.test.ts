import { describe, expect, it } from 'vitest';
import type { TextContent, TextItem } from 'pdfjs-dist/types/src/display/api';
import { fitTextLayer } from './text_layer_font';

describe('fitTextLayer', () => {
  const span = (fontSize: string, transform: string, offsetWidth: number) => ({
    style: { fontSize, transform },
    offsetWidth,
  });
  const item = (str: string, width: number, fontName = 'f1') =>
    ({ str, width, height: 40, fontName, transform: [], dir: 'ltr', hasEOL: false }) as unknown as TextItem;

  it('lays spans out ten times larger and stretches each to its item at the scale', () => {
    const spans = [
      // Laid out 10× larger: 1,100 px for a run 112 units wide at scale 1 → stretch 1.12/1.1.
      span('calc(var(--scale-factor)*11.00px)', 'scaleX(1.03)', 1100),
      span('calc(var(--scale-factor)*9.50px)', '', 95),
      // PDF.js's own minimum-size scale stays and counts in the width.
      span('calc(var(--scale-factor)*12.00px)', 'rotate(90deg) scaleX(0.98) scale(0.5)', 4000),
      span('', '', 0),
    ];
    const container = { querySelectorAll: () => spans } as unknown as HTMLElement;
    const content = {
      items: [item('a line', 112), item('', 0), item('x', 9.5), { type: 'endMarkedContent' }, item('vertical', 200, 'v')],
      styles: { f1: { vertical: false }, v: { vertical: true } },
    } as unknown as TextContent;
    fitTextLayer(container, content, 1);
    expect(spans.map((s) => s.style)).toEqual([
      { fontSize: 'calc(var(--scale-factor)*110.00px)', transform: `scaleX(${112 / 110}) scale(0.1)` },
      { fontSize: 'calc(var(--scale-factor)*95.00px)', transform: 'scale(0.1)' },
      {
        fontSize: 'calc(var(--scale-factor)*120.00px)',
        // A vertical run's length is its height: 40 units → 400 ÷ (4000 × 0.5).
        transform: `rotate(90deg) scaleX(${400 / 2000}) scale(0.5) scale(0.1)`,
      },
      { fontSize: '', transform: '' },
    ]);
  });
});
