import { describe, expect, it } from 'vitest';
import type { TextContent, TextItem } from 'pdfjs-dist/types/src/display/api';
import { buildTextLayer, itemSpans, segmentWords, type LayerDocument, type Segment } from './text_layer_words';

// Every character half as wide as the font is large (50 px at 100 px); every face's ascent 0.8.
const measure = (text: string, font?: string) => (text.length * (font ? parseFloat(font) : 100)) / 2;
const faces = { measure, ascent: () => 0.8 };
const round = (segments: Segment[]) =>
  segments.map((g) => ({
    ...g,
    stretch: +g.stretch.toFixed(4),
    wordSpacing: +g.wordSpacing.toFixed(4),
    shift: +g.shift.toFixed(4) || 0,
  }));
// A style with its numbers to a thousandth.
const rounded = (style: string) => style.replace(/-?\d+(?:\.\d+)?(?:e-?\d+)?/g, (n) => String(+(+n).toFixed(3) || 0));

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
      room: 0.5,
      want: [{ first: 0, last: 1, stretch: 1.1, wordSpacing: +(160 / 1.1 - 150).toFixed(4), shift: 0 }],
    },
    {
      name: 'words and gaps drawn wider alike: the stretch alone, no word spacing',
      words: [{ from: 0, to: 2, start: 0, end: 11 }, { from: 3, to: 5, start: 16.5, end: 27.5 }],
      room: 0.5,
      want: [{ first: 0, last: 1, stretch: 1.1, wordSpacing: 0, shift: 0 }],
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

const page = { pageWidth: 600, pageHeight: 800, pageX: 10, pageY: 0 };
const item = (str: string, transform = [10, 0, 0, 10, 110, 700], more: Partial<TextItem> = {}): TextItem =>
  ({ str, width: 30, height: 40, fontName: 'f', transform, dir: 'ltr', hasEOL: false, ...more }) as TextItem;
const serif = { fontFamily: 'serif', vertical: false, ascent: 0.8, descent: -0.2 };

describe('itemSpans', () => {
  // Scale 1, ten times larger: 10 local pixels per page unit, 15 of room; "ab" is 100 of them.
  // The item starts 100 px from the layer's left; its top is 800 − 700 − 0.8 × 10 = 92 px.
  const common = 'top:92px;font-size:100px;font-family:serif;';
  it.each([
    {
      name: 'words the stretch alone places: one span with the item\u2019s text, from the first word',
      str: 'ab cd',
      words: [{ from: 0, to: 2, start: 0, end: 11 }, { from: 3, to: 5, start: 16.5, end: 27.5 }],
      want: [['ab cd', `left:100px;${common}transform:scaleX(1.1) scale(0.1)`]],
    },
    {
      name: 'a wider gap between the words: one span with word spacing',
      str: 'ab cd',
      words: [{ from: 0, to: 2, start: 0, end: 10 }, { from: 3, to: 5, start: 25, end: 35 }],
      want: [['ab cd', `left:100px;${common}word-spacing:100px;transform:scaleX(1) scale(0.1)`]],
    },
    {
      name: 'words no one stretch fits: a span for each run, the white space with the run before it',
      str: 'ab cd',
      words: [{ from: 0, to: 2, start: 0, end: 10 }, { from: 3, to: 5, start: 30, end: 50 }],
      want: [
        ['ab ', `left:100px;${common}transform:scaleX(1) scale(0.1)`],
        ['cd', `left:130px;${common}transform:scaleX(2) scale(0.1)`],
      ],
    },
    {
      name: 'white space before the first word is laid out before it',
      str: ' ab',
      words: [{ from: 1, to: 3, start: 2, end: 8 }],
      // Stretch 0.6: the space (50 local pixels) takes 3 units before the word's start.
      want: [[' ab', `left:99px;${common}transform:scaleX(0.6) scale(0.1)`]],
    },
    {
      name: 'words not matched: the text over the item\u2019s run',
      str: 'xy',
      words: null,
      want: [['xy', `left:100px;${common}transform:scaleX(3) scale(0.1)`]],
    },
    {
      name: 'white space alone: where PDF.js puts it, not stretched',
      str: ' ',
      words: null,
      want: [[' ', `left:100px;${common}transform:scale(0.1)`]],
    },
    {
      name: 'a turned item: turned about its origin and stretched over its run by its measured width',
      str: 'zz',
      transform: [0, 10, -10, 0, 50, 50],
      words: [{ from: 0, to: 2, start: 0, end: 10 }],
      want: [['zz', 'left:32px;top:750px;font-size:100px;font-family:serif;transform:rotate(-90deg) scaleX(3) scale(0.1)']],
    },
    {
      name: 'a vertical font: turned a quarter and stretched over the run\u2019s height',
      str: 'vv',
      transform: [10, 0, 0, 10, 200, 600],
      style: { ...serif, vertical: true },
      words: null,
      want: [['vv', 'left:198px;top:200px;font-size:100px;font-family:serif;transform:rotate(90deg) scaleX(4) scale(0.1)']],
    },
  ])('$name', ({ str, transform, style = serif, words, want }) => {
    const spans = itemSpans(item(str, transform), style, words, page, 1, faces);
    expect(spans.map((s) => [s.text, rounded(s.style)])).toEqual(want);
  });

  it('scales every length with the zoom', () => {
    const words = [{ from: 0, to: 2, start: 0, end: 10 }];
    const [spans1, spans2] = [1, 2].map((scale) => itemSpans(item('ab'), serif, words, page, scale, faces));
    expect(rounded(spans2![0]!.style)).toBe('left:200px;top:184px;font-size:200px;font-family:serif;transform:scaleX(1) scale(0.1)');
    expect(rounded(spans1![0]!.style)).toBe('left:100px;top:92px;font-size:100px;font-family:serif;transform:scaleX(1) scale(0.1)');
  });
});

// Just enough of the DOM to build a layer: elements with attributes, styles, text and children;
// a style attribute sets the style unless the page's policy refuses style attributes.
class FakeNode {
  static styleAttributes = true;
  attributes: Record<string, string> = {};
  style: Record<string, string | number> = { length: 0 };
  children: FakeNode[] = [];
  parentNode: FakeNode | null = null;
  className = '';
  dir = '';
  textContent = '';
  attached = 0;
  constructor(public tag: string) {}
  setAttribute(name: string, value: string) {
    this.attributes[name] = value;
    if (name === 'style' && FakeNode.styleAttributes) this.style = { length: 1, cssText: value };
  }
  appendChild(child: FakeNode) {
    child.parentNode = this;
    this.children.push(child);
    return child;
  }
  replaceChildren(...nodes: FakeNode[]) {
    this.attached += 1;
    this.children = nodes.flatMap((n) => (n.tag === '#fragment' ? n.children : [n]));
  }
}

const fakeDocument = {
  createElement: (tag: string) => new FakeNode(tag),
  createDocumentFragment: () => new FakeNode('#fragment'),
} as unknown as LayerDocument;

type Shape = string | [string, Record<string, string>, ...Shape[]];
// A node as its tag (with class, text and the attributes that matter) and its children.
function shape(node: FakeNode): Shape {
  if (node.tag === 'br') return `br ${node.attributes.role}`;
  if (node.className === 'markedContent') return ['marked', node.attributes, ...node.children.map(shape)];
  return `span ${node.attributes.role} ${node.dir} "${node.textContent}"`;
}

describe('buildTextLayer', () => {
  it.each([
    { name: 'written as style attributes', styleAttributes: true },
    { name: 'written through the style object where the page refuses style attributes', styleAttributes: false },
  ])('makes PDF.js\u2019s spans, marked content and line breaks in content order, attached at once; styles $name', ({ styleAttributes }) => {
    FakeNode.styleAttributes = styleAttributes;
    const container = new FakeNode('div');
    container.children = [new FakeNode('span')];
    const content = {
      items: [
        item('ab cd'),
        { type: 'beginMarkedContentProps', id: 'mc1' },
        item('', undefined, { hasEOL: true }),
        item('xy', [10, 0, 0, 10, 300, 700]),
        { type: 'endMarkedContent' },
        { type: 'beginMarkedContent', id: null },
        { type: 'endMarkedContent' },
        item('zz', [0, 10, -10, 0, 50, 50], { dir: 'rtl', hasEOL: true }),
      ],
      styles: { f: serif },
    } as unknown as TextContent;
    // Words are given by the items with text; the first item's cut into two runs.
    const words = [[{ from: 0, to: 2, start: 0, end: 10 }, { from: 3, to: 5, start: 30, end: 50 }], null, null, null];
    buildTextLayer(container as unknown as HTMLElement, content, words, { scale: 2, rotation: 90, rawDims: page }, faces, fakeDocument);
    FakeNode.styleAttributes = true;
    expect(container.children.map(shape)).toEqual([
      'span presentation ltr "ab "',
      'span presentation ltr "cd"',
      ['marked', { id: 'mc1' }, 'br presentation', 'span presentation ltr "xy"'],
      ['marked', {}],
      'span presentation rtl "zz"',
      'br presentation',
    ]);
    expect(container.attached).toBe(1);
    // The unturned page box in whole pixels, turned by the style sheet from the rotation.
    expect(container.style).toMatchObject({ width: '1200px', height: '1600px' });
    expect(container.attributes['data-main-rotation']).toBe('90');
    // Every span styled; those inside marked content placed on the layer as the others are.
    const styles = [0, 1, 4].map((i) => container.children[i]!).concat(container.children[2]!.children[1]!);
    expect(styles.map((span) => rounded(String(span.style.cssText)))).toEqual([
      'left:200px;top:184px;font-size:200px;font-family:serif;transform:scaleX(1) scale(0.1)',
      'left:260px;top:184px;font-size:200px;font-family:serif;transform:scaleX(2) scale(0.1)',
      'left:64px;top:1500px;font-size:200px;font-family:serif;transform:rotate(-90deg) scaleX(3) scale(0.1)',
      'left:580px;top:184px;font-size:200px;font-family:serif;transform:scaleX(3) scale(0.1)',
    ]);
  });
});
