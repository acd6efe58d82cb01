import { describe, expect, it } from 'vitest';
import type { TextContent } from 'pdfjs-dist/types/src/display/api';
import { layOutWords, placeTextLayer, segmentWords, textLayerContent, type Segment } from './text_layer_words';

// A style whose declarations can be written whole, as the web view's can.
function fakeStyle(declarations: Record<string, string>): Record<string, string> {
  const style = { ...declarations };
  Object.defineProperty(style, 'cssText', {
    set(text: string) {
      for (const key of Object.keys(style)) delete style[key];
      for (const part of text.split(';')) {
        const at = part.indexOf(':');
        if (at > 0) style[part.slice(0, at).trim().replace(/-(\w)/g, (_, c: string) => c.toUpperCase())] = part.slice(at + 1).trim();
      }
    },
  });
  return style;
}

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
    this.style = fakeStyle(style);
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

function span(fontSize: string, transform: string, text: string, top = '12.5%'): FakeSpan {
  const siblings: FakeSpan[] = [];
  const s = new FakeSpan({ fontSize, transform, fontFamily: 'serif', top, left: '10%' }, siblings);
  s.textContent = text;
  siblings.push(s);
  return s;
}

// Every character 50 px wide in the measuring font, whatever the font.
const measure = (text: string) => text.length * 50;
const view = (s: FakeSpan) =>
  s.siblings.map((x) => [x.textContent, x.style.left, x.style.fontSize, x.style.transform, x.style.wordSpacing ?? '', x.style.top, x.role]);
const round = (segments: Segment[]) =>
  segments.map((g) => ({
    ...g,
    stretch: +g.stretch.toFixed(4),
    wordSpacing: +g.wordSpacing.toFixed(4),
    shift: +g.shift.toFixed(4) || 0,
  }));

describe('segmentWords', () => {
  it.each([
    {
      name: 'words drawn as the face sets them: one run, no stretch, no spacing',
      words: [{ from: 0, to: 2, start: 0, end: 10 }, { from: 3, to: 5, start: 15, end: 25 }],
      want: [{ first: 0, last: 1, stretch: 1, wordSpacing: 0, shift: 0 }],
    },
    {
      name: 'wider words and a narrower gap: one run, stretched, with less word spacing',
      words: [{ from: 0, to: 2, start: 0, end: 11 }, { from: 3, to: 5, start: 16, end: 27 }],
      want: [{ first: 0, last: 1, stretch: 1.1, wordSpacing: +(160 / 1.1 - 150).toFixed(4), shift: 0 }],
    },
    {
      name: 'words that no one stretch fits are cut into runs',
      words: [{ from: 0, to: 2, start: 0, end: 10 }, { from: 3, to: 5, start: 30, end: 43 }],
      want: [{ first: 0, last: 0, stretch: 1, wordSpacing: 0, shift: 0 }, { first: 1, last: 1, stretch: 1.3, wordSpacing: 0, shift: 0 }],
    },
    {
      name: 'a middle word drawn a little late: one run, its start shifted to share the error',
      str: 'ab cd ef',
      words: [{ from: 0, to: 2, start: 0, end: 10 }, { from: 3, to: 5, start: 15.2, end: 25.2 }, { from: 6, to: 8, start: 30, end: 40 }],
      room: 1.5,
      want: [{ first: 0, last: 2, stretch: 1, wordSpacing: 0, shift: 0.6667 }],
    },
    {
      name: 'the same word drawn later than the room allows: the run ends before the last word',
      str: 'ab cd ef',
      words: [{ from: 0, to: 2, start: 0, end: 10 }, { from: 3, to: 5, start: 15.5, end: 25.5 }, { from: 6, to: 8, start: 30, end: 40 }],
      room: 1.5,
      want: [{ first: 0, last: 1, stretch: 1, wordSpacing: 5, shift: 0 }, { first: 2, last: 2, stretch: 1, wordSpacing: 0, shift: 0 }],
    },
  ])('$name', ({ str = 'ab cd', words, room = 5, want }) => {
    // 10 local pixels per page unit; `room` local pixels of room.
    expect(round(segmentWords(str, words, measure, 10, room))).toEqual(want);
  });
});

describe('layOutWords', () => {
  it.each([
    {
      name: 'one run keeps the item\u2019s span and text, starting where the first word is drawn',
      span: span('calc(var(--scale-factor)*11.00px)', 'scaleX(1.03)', 'ab cd'),
      str: 'ab cd',
      words: [{ from: 0, to: 2, start: 0, end: 11 }, { from: 3, to: 5, start: 16, end: 27 }],
      scale: 1,
      // Lengths in pixels for the scale: the top 12.5 % of an 800-unit page.
      want: [['ab cd', '100.000px', '110.00px', 'scaleX(1.1) scale(0.1)', '-4.545px', '100.000px', 'presentation']],
    },
    {
      name: 'runs that no one stretch fits get spans of their own beside it',
      span: span('calc(var(--scale-factor)*11.00px)', 'scaleX(1.03)', 'ab cd'),
      str: 'ab cd',
      words: [{ from: 0, to: 2, start: 0, end: 10 }, { from: 3, to: 5, start: 30, end: 43 }],
      scale: 2,
      // Scale 2, ten times larger: 20 local pixels per unit; "ab" is 200 of them, 100 measured.
      want: [
        ['ab ', '200.000px', '220.00px', 'scaleX(2) scale(0.1)', '', '200.000px', 'presentation'],
        ['cd', '260.000px', '220.00px', 'scaleX(2.6) scale(0.1)', '', '200.000px', 'presentation'],
      ],
    },
    {
      name: 'white space before the first word is laid out before it; PDF.js\u2019s minimum-size scale stays',
      span: span('calc(var(--scale-factor)*24.00px)', 'scaleX(0.9) scale(0.5)', ' ab'),
      str: ' ab',
      words: [{ from: 1, to: 3, start: 2, end: 8 }],
      scale: 1,
      // Own scale 0.5: 20 local pixels per unit; the space is 50 × 1.2 = 60 of them, 3 units.
      want: [[' ab', '99.000px', '240.00px', 'scaleX(1.2) scale(0.5) scale(0.1)', '', '100.000px', 'presentation']],
    },
    {
      name: 'a top PDF.js wrote in scaled page units (inside marked content) is turned into pixels',
      span: span('calc(var(--scale-factor)*11.00px)', 'scaleX(1.03)', 'ab', 'calc(var(--scale-factor)*50.00px)'),
      str: 'ab',
      words: [{ from: 0, to: 2, start: 0, end: 10 }],
      scale: 2,
      want: [['ab', '200.000px', '220.00px', 'scaleX(2) scale(0.1)', '', '100.000px', 'presentation']],
    },
    {
      name: 'a span not in PDF.js\u2019s form is left alone',
      span: span('12px', 'scaleX(0.9)', 'ab'),
      str: 'ab',
      words: [{ from: 0, to: 2, start: 0, end: 10 }],
      scale: 1,
      want: [['ab', '10%', '12px', 'scaleX(0.9)', '', '12.5%', 'presentation']],
    },
    {
      name: 'a span whose top is in no form PDF.js writes is left alone',
      span: span('calc(var(--scale-factor)*11.00px)', 'scaleX(0.9)', 'ab', '3em'),
      str: 'ab',
      words: [{ from: 0, to: 2, start: 0, end: 10 }],
      scale: 1,
      want: [['ab', '10%', 'calc(var(--scale-factor)*11.00px)', 'scaleX(0.9)', '', '3em', 'presentation']],
    },
  ])('$name', ({ span: s, str, words, scale, want }) => {
    layOutWords([{ span: s as unknown as HTMLElement, str, originX: 110, words }], { pageX: 10, pageHeight: 800 }, scale, measure);
    expect(view(s)).toEqual(want);
  });
});

describe('textLayerContent', () => {
  it('hands PDF.js no width for the items laid out here, and the rest as they are', () => {
    const upright = { str: 'ab', width: 30, transform: [10, 0, 0, 10, 0, 0] };
    const turned = { str: 'cd', width: 30, transform: [0, 10, -10, 0, 0, 0] };
    const blank = { str: ' ', width: 3, transform: [10, 0, 0, 10, 0, 0] };
    const marker = { type: 'endMarkedContent' };
    const content = { items: [upright, turned, blank, marker] } as unknown as TextContent;
    expect(textLayerContent(content).items).toEqual([{ ...upright, width: 0 }, turned, blank, marker]);
    expect(upright.width).toBe(30);
  });
});

describe('placeTextLayer', () => {
  it('lays out upright items from their words, or over their run without them; turned ones are stretched', () => {
    const placed = span('calc(var(--scale-factor)*10.00px)', 'scaleX(1.1)', 'ab cd');
    const empty = span('calc(var(--scale-factor)*10.00px)', '', '');
    const unmatched = span('calc(var(--scale-factor)*10.00px)', 'scaleX(1.2)', 'xy');
    const turned = span('calc(var(--scale-factor)*10.00px)', 'rotate(90deg) scaleX(1.2)', 'zz');
    turned.offsetWidth = 200;
    const item = (str: string, x: number, transform = [10, 0, 0, 10, x, 700]) =>
      ({ str, width: 30, height: 10, fontName: 'f', transform, dir: 'ltr', hasEOL: false });
    const content = {
      items: [item('ab cd', 100), { type: 'beginMarkedContent' }, item('', 0), item('xy', 300), item('zz', 0, [0, 10, -10, 0, 50, 50])],
      styles: { f: { vertical: false } },
    } as unknown as TextContent;
    const words = [[{ from: 0, to: 2, start: 0, end: 10 }, { from: 3, to: 5, start: 20, end: 30 }], null, null, null];
    placeTextLayer(
      { textDivs: [placed, empty, unmatched, turned] as unknown as HTMLElement[] },
      content,
      words,
      { scale: 1, rawDims: { pageX: 0, pageHeight: 800 } },
      measure,
    );
    expect(view(placed).map((v) => v.slice(0, 5))).toEqual([
      ['ab cd', '100.000px', '100.00px', 'scaleX(1) scale(0.1)', '50.000px'],
    ]);
    expect(empty.style.fontSize).toBe('calc(var(--scale-factor)*10.00px)');
    // No words matched: the text over the run's 30 units (300 local pixels for 100 measured).
    expect([unmatched.style.left, unmatched.style.transform]).toEqual(['300.000px', 'scaleX(3) scale(0.1)']);
    // Turned: laid out ten times larger and stretched to its run by its laid-out width.
    expect(turned.style).toMatchObject({ fontSize: 'calc(var(--scale-factor)*100.00px)', transform: `rotate(90deg) scaleX(${300 / 200}) scale(0.1)` });
  });
});
