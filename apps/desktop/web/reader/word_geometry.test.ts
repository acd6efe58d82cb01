import { describe, expect, it } from 'vitest';
import { OPS } from 'pdfjs-dist';
import { drawnGlyphs, placeWords, type DrawnGlyph, type OperatorListLike } from './word_geometry';

// Glyphs of a 1000-unit font: every glyph 500 wide unless given, spaces flagged as PDF.js does.
const g = (unicode: string, width = 500) => ({ unicode, width, isSpace: unicode === ' ' });
const glyphs = (text: string) => [...text].map((c) => g(c));

function ops(...pairs: [number, unknown[] | null][]): OperatorListLike {
  return { fnArray: pairs.map(([fn]) => fn), argsArray: pairs.map(([, args]) => args) };
}

const fonts = (name: string) => (name === 'T3' ? { fontMatrix: [0.01, 0, 0, 0.01, 0, 0] } : undefined);
const starts = (list: DrawnGlyph[]) => list.map((x) => [x.text, +x.x0.toFixed(3), +x.x1.toFixed(3), +x.y0.toFixed(3)]);

describe('drawnGlyphs', () => {
  it.each([
    {
      name: 'advances at the font size from the text matrix',
      list: ops([OPS.beginText, null], [OPS.setFont, ['F', 10]], [OPS.setTextMatrix, [1, 0, 0, 1, 100, 700]], [OPS.showText, [glyphs('ab')]]),
      want: [['a', 100, 105, 700], ['b', 105, 110, 700]],
    },
    {
      name: 'character spacing after every glyph, word spacing after spaces only',
      list: ops([OPS.beginText, null], [OPS.setFont, ['F', 10]], [OPS.setCharSpacing, [1]], [OPS.setWordSpacing, [3]],
        [OPS.moveText, [50, 0]], [OPS.showText, [glyphs('a b')]]),
      // a: 50–55, +1 → space at 56 (5 wide) +1 +3 → b at 65; the glyph's own extent excludes spacing.
      want: [['a', 50, 55, 0], [' ', 56, 61, 0], ['b', 65, 70, 0]],
    },
    {
      name: 'array adjustments move left in thousandths of the size; horizontal scaling',
      list: ops([OPS.beginText, null], [OPS.setFont, ['F', 10]], [OPS.setHScale, [50]],
        [OPS.showSpacedText, [[g('a'), -400, g('b'), 200, g('c')]]]),
      // a 0–2.5; +4 → b at 2.5+2=4.5… in unscaled text space a 0–5, b 9–14, c 12–17, then × 0.5.
      want: [['a', 0, 2.5, 0], ['b', 4.5, 7, 0], ['c', 6, 8.5, 0]],
    },
    {
      name: 'the current transformation, saved and restored; the next line by the leading',
      list: ops([OPS.save, null], [OPS.transform, [2, 0, 0, 2, 10, 20]], [OPS.beginText, null], [OPS.setFont, ['F', 10]],
        [OPS.setLeadingMoveText, [0, -12]], [OPS.showText, [glyphs('a')]], [OPS.nextLine, null], [OPS.showText, [glyphs('b')]],
        [OPS.endText, null], [OPS.restore, null], [OPS.beginText, null], [OPS.setFont, ['F', 10]], [OPS.showText, [glyphs('c')]]),
      want: [['a', 10, 20, -4], ['b', 10, 20, -28], ['c', 0, 5, 0]],
    },
    {
      name: 'text rise, a font matrix of its own, a form\u2019s matrix',
      list: ops([OPS.paintFormXObjectBegin, [[1, 0, 0, 1, 100, 0], null]], [OPS.beginText, null], [OPS.setFont, ['T3', 2]],
        [OPS.setTextRise, [5]], [OPS.showText, [[g('x', 50)]]], [OPS.paintFormXObjectEnd, null], [OPS.beginText, null],
        [OPS.setFont, ['F', 10]], [OPS.showText, [glyphs('y')]]),
      want: [['x', 100, 101, 5], ['y', 0, 5, 0]],
    },
  ])('$name', ({ list, want }) => {
    expect(starts(drawnGlyphs(list, fonts))).toEqual(want);
  });

  it('leaves out vertical fonts and draws nothing at size 0', () => {
    const list = ops([OPS.beginText, null], [OPS.setFont, ['V', 10]], [OPS.showText, [glyphs('a')]],
      [OPS.setFont, ['F', 0]], [OPS.showText, [glyphs('b')]]);
    expect(drawnGlyphs(list, (name) => (name === 'V' ? { vertical: true } : undefined))).toEqual([]);
  });
});

// A line drawn with justified spacing: each word where its glyphs are, not where a face puts it.
const glyph = (text: string, x0: number, x1: number, y0 = 700): DrawnGlyph => ({ text, x0, x1, y0, y1: y0, size: 10 });
const item = (str: string, x = 100, y = 700, extra: Partial<{ dir: string; transform: number[] }> = {}) => ({
  str,
  transform: [10, 0, 0, 10, x, y],
  ...extra,
});

describe('placeWords', () => {
  it.each([
    {
      name: 'words at their glyphs, white space between them taken from the page',
      items: [item('ab cd')],
      drawn: [glyph('a', 100, 105), glyph('b', 105, 110), glyph(' ', 110, 113), glyph('c', 130, 135), glyph('d', 135, 141)],
      want: [[{ from: 0, to: 2, start: 0, end: 10 }, { from: 3, to: 5, start: 30, end: 41 }]],
    },
    {
      name: 'a ligature glyph covers its letters; a separately drawn accent is passed over',
      items: [item('ﬁne café')],
      drawn: [glyph('ﬁ', 100, 106), glyph('n', 106, 111), glyph('e', 111, 116), glyph('c', 125, 130), glyph('a', 130, 135),
        glyph('f', 135, 138), glyph('e', 138, 143), glyph('\u00b4', 139, 142)],
      want: [[{ from: 0, to: 3, start: 0, end: 16 }, { from: 4, to: 8, start: 25, end: 43 }]],
    },
    {
      name: 'two items in content order, the second on the next line',
      items: [item('one'), item('two', 100, 688)],
      drawn: [glyph('o', 100, 105), glyph('n', 105, 110), glyph('e', 110, 115), glyph('t', 100, 104, 688), glyph('w', 104, 110, 688), glyph('o', 110, 115, 688)],
      want: [[{ from: 0, to: 3, start: 0, end: 15 }], [{ from: 0, to: 3, start: 0, end: 15 }]],
    },
    {
      name: 'a glyph drawn elsewhere (another baseline) is not taken for the item\u2019s letter',
      items: [item('ab')],
      drawn: [glyph('a', 100, 105), glyph('b', 300, 305, 400), glyph('b', 105, 110)],
      want: [[{ from: 0, to: 2, start: 0, end: 10 }]],
    },
    {
      name: 'an item whose last letter was never drawn keeps PDF.js\u2019s layout; the next item still matches',
      items: [item('ax'), item('b', 200)],
      drawn: [glyph('a', 100, 105), glyph('b', 200, 205)],
      want: [null, [{ from: 0, to: 1, start: 0, end: 5 }]],
    },
    {
      name: 'right-to-left and turned items keep PDF.js\u2019s layout but use up their glyphs',
      items: [item('ab', 100, 700, { dir: 'rtl' }), item('cd', 100, 700, { transform: [0, 10, -10, 0, 100, 700] }), item('e', 120)],
      drawn: [glyph('a', 100, 105), glyph('b', 105, 110), glyph('c', 100, 105), glyph('d', 105, 110), glyph('e', 120, 125)],
      want: [null, null, [{ from: 0, to: 1, start: 0, end: 5 }]],
    },
  ])('$name', ({ items, drawn, want }) => {
    expect(placeWords(items, drawn)).toEqual(want);
  });
});
