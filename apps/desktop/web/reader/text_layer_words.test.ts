import { describe, expect, it } from 'vitest';
import type { TextContent } from 'pdfjs-dist/types/src/display/api';
import { layOutWords, placeTextLayer } from './text_layer_words';

// Just enough of a span: its style, text, a shallow copy and a place after it among its siblings.
class FakeSpan {
  style: Record<string, string>;
  textContent = '';
  offsetWidth = 0;
  constructor(
    style: Record<string, string>,
    public siblings: FakeSpan[],
    public role = 'presentation',
  ) {
    this.style = { ...style };
  }
  cloneNode(): FakeSpan {
    const copy = new FakeSpan(this.style, this.siblings, this.role);
    copy.textContent = this.textContent;
    return copy;
  }
  after(next: FakeSpan): void {
    this.siblings.splice(this.siblings.indexOf(this) + 1, 0, next);
  }
}

function span(fontSize: string, transform: string, text: string): FakeSpan {
  const siblings: FakeSpan[] = [];
  const s = new FakeSpan({ fontSize, transform, fontFamily: 'serif', top: '12.5%', left: '10%' }, siblings);
  s.textContent = text;
  siblings.push(s);
  return s;
}

// Every character 50 px wide in the measuring font, whatever the font.
const measure = (text: string) => text.length * 50;
const view = (s: FakeSpan) => s.siblings.map((x) => [x.textContent, x.style.left, x.style.fontSize, x.style.transform, x.style.top]);

describe('layOutWords', () => {
  it.each([
    {
      name: 'each word starts where it is drawn and is stretched to its drawn width',
      span: span('calc(var(--scale-factor)*11.00px)', 'scaleX(1.03)', 'ab cd'),
      str: 'ab cd',
      words: [{ from: 0, to: 2, start: 0, end: 10 }, { from: 3, to: 5, start: 30, end: 41 }],
      // Scale 2: "ab" is 20 px wide on screen, 100 px as measured at ten times the size → 2.
      want: [
        ['ab ', 'calc(var(--scale-factor)*100.000px)', 'calc(var(--scale-factor)*110.00px)', 'scaleX(2) scale(0.1)', '12.5%'],
        ['cd', 'calc(var(--scale-factor)*130.000px)', 'calc(var(--scale-factor)*110.00px)', `scaleX(${(11 * 2 * 10) / 100}) scale(0.1)`, '12.5%'],
      ],
    },
    {
      name: 'white space before the first word is drawn before the word',
      span: span('calc(var(--scale-factor)*11.00px)', '', ' ab'),
      str: ' ab',
      words: [{ from: 1, to: 3, start: 2, end: 12 }],
      // The space: 50 measured × stretch 2 ÷ 10 ÷ scale 2 = 5 page units before the word.
      want: [[' ab', 'calc(var(--scale-factor)*97.000px)', 'calc(var(--scale-factor)*110.00px)', 'scaleX(2) scale(0.1)', '12.5%']],
    },
    {
      name: 'PDF.js\u2019s minimum-size scale stays and counts in the stretch',
      span: span('calc(var(--scale-factor)*24.00px)', 'scaleX(0.9) scale(0.5)', 'ab'),
      str: 'ab',
      words: [{ from: 0, to: 2, start: 0, end: 10 }],
      want: [['ab', 'calc(var(--scale-factor)*100.000px)', 'calc(var(--scale-factor)*240.00px)', 'scaleX(4) scale(0.5) scale(0.1)', '12.5%']],
    },
    {
      name: 'a span not in PDF.js\u2019s form is left alone',
      span: span('12px', 'scaleX(0.9)', 'ab'),
      str: 'ab',
      words: [{ from: 0, to: 2, start: 0, end: 10 }],
      want: [['ab', '10%', '12px', 'scaleX(0.9)', '12.5%']],
    },
  ])('$name', ({ span: s, str, words, want }) => {
    layOutWords([{ span: s as unknown as HTMLElement, str, originX: 110, words }], 10, 2, measure);
    expect(view(s)).toEqual(want);
    expect(s.siblings.every((x) => x.role === 'presentation')).toBe(true);
  });
});

describe('placeTextLayer', () => {
  it('places the items that have words and stretches the others over their runs', () => {
    const placed = span('calc(var(--scale-factor)*10.00px)', 'scaleX(1.1)', 'ab cd');
    const empty = span('calc(var(--scale-factor)*10.00px)', '', '');
    const other = span('calc(var(--scale-factor)*10.00px)', 'scaleX(1.2)', 'xy');
    other.offsetWidth = 200;
    const item = (str: string, x: number) => ({ str, width: 30, height: 10, fontName: 'f', transform: [10, 0, 0, 10, x, 700], dir: 'ltr', hasEOL: false });
    const content = {
      items: [item('ab cd', 100), { type: 'beginMarkedContent' }, item('', 0), item('xy', 300)],
      styles: { f: { vertical: false } },
    } as unknown as TextContent;
    const words = [[{ from: 0, to: 2, start: 0, end: 10 }, { from: 3, to: 5, start: 20, end: 30 }], null, null];
    placeTextLayer(
      { textDivs: [placed, empty, other] as unknown as HTMLElement[] },
      content,
      words,
      { scale: 1, rawDims: { pageX: 0 } },
      measure,
    );
    expect(placed.siblings.map((x) => [x.textContent, x.style.left])).toEqual([
      ['ab ', 'calc(var(--scale-factor)*100.000px)'],
      ['cd', 'calc(var(--scale-factor)*120.000px)'],
    ]);
    expect(empty.style.fontSize).toBe('calc(var(--scale-factor)*10.00px)');
    // Without words: laid out ten times larger and stretched to its run (30 units at scale 1).
    expect(other.style).toMatchObject({ fontSize: 'calc(var(--scale-factor)*100.00px)', transform: `scaleX(${300 / 200}) scale(0.1)` });
  });
});
