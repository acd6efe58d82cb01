import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ReaderStore } from '../stores/reader_store';
import {
  holdPanel,
  isBox,
  isClick,
  isWordLike,
  panelMaxHeight,
  placePanel,
  selectionOnPage,
  selectWordAtPoint,
  wordAtPoint,
} from './selection';

describe('word-like selections', () => {
  it.each([
    ['three one-letter words (two spaces)', 'a b c', true],
    ['four one-letter words (three spaces)', 'a b c d', false],
    ['40 characters', 'x'.repeat(40), true],
    ['41 characters', 'x'.repeat(41), false],
    ['a line break counts as white space', 'a\nb c d', false],
    ['40 letters outside the basic plane count once each', '𝔸'.repeat(40), true],
  ])('%s → %s', (_case, text, wordLike) => {
    expect(isWordLike(text)).toBe(wordLike);
  });
});

describe('click and box thresholds', () => {
  it.each([
    [{ x: 0, y: 0 }, { x: 3, y: 0 }, true],
    [{ x: 0, y: 0 }, { x: 2.9, y: 2.9 }, false],
    [{ x: 10, y: 10 }, { x: 10, y: 14 }, false],
  ])('%o to %o is a click: %s', (from, to, click) => {
    expect(isClick(from, to)).toBe(click);
  });

  it.each([
    [7, 50, false],
    [50, 7, false],
    [8, 8, true],
  ])('a %i × %i px drag is a box: %s', (w, h, box) => {
    expect(isBox(w, h)).toBe(box);
  });
});

describe('floating panel placement', () => {
  const window = { width: 1000, height: 800 };
  const panel = { width: 300, height: 40 };
  const at = (top: number, left: number, width = 100, height = 20) => ({
    top,
    left,
    bottom: top + height,
    right: left + width,
  });

  it.each([
    ['above with room', at(400, 450), 'above', { top: 352, left: 350 }],
    ['above near the top edge goes below', at(20, 450), 'above', { top: 48, left: 350 }],
    ['near the right edge stays 8 px inside', at(400, 950), 'above', { top: 352, left: 692 }],
    ['near the left edge stays 8 px inside', at(400, 0), 'below', { top: 428, left: 8 }],
    ['below near the bottom edge goes above', at(760, 450), 'below', { top: 712, left: 350 }],
    ['below with no room either way keeps 8 px from the top', at(30, 450, 100, 760), 'below', { top: 8, left: 350 }],
  ] as const)('%s', (_case, anchor, placement, expected) => {
    expect(placePanel(anchor, placement, panel, window)).toEqual(expected);
  });
});

describe('the edge a placed panel is held by', () => {
  const window = { width: 1000, height: 800 };
  const span = (top: number, bottom: number) => ({ top, bottom, left: 450, right: 550 });

  // [case, anchor, placement, the panel's height, where it is held]
  it.each([
    ['above with room: by its bottom, 8 px over the anchor', span(400, 420), 'above', 100, { left: 350, bottom: 408 }],
    ['above near the top edge: below, by its top', span(60, 80), 'above', 100, { left: 350, top: 88 }],
    ['below with room: by its top', span(400, 420), 'below', 100, { left: 350, top: 428 }],
    ['below near the bottom edge: above, by its bottom', span(700, 720), 'below', 100, { left: 350, bottom: 108 }],
    ['no room on either side: 8 px from the top, by its top', span(30, 790), 'below', 100, { left: 350, top: 8 }],
  ] as const)('%s', (_case, anchor, placement, height, held) => {
    expect(holdPanel(anchor, placement, { width: 300, height }, window)).toEqual(held);
  });

  it('holds a panel above its anchor at the same place whatever it grows to on that side', () => {
    // So a panel that grows there needs no new measurement: only a change of side does.
    const anchor = span(600, 620);
    for (const height of [40, 300, 584]) {
      expect(holdPanel(anchor, 'above', { width: 300, height }, window)).toEqual({ left: 350, bottom: 208 });
    }
    // A pixel more and it no longer fits above: below, by its top.
    expect(holdPanel(anchor, 'above', { width: 300, height: 585 }, window)).toEqual({ left: 350, top: 628 });
  });
});

describe('a panel taller than the room beside its anchor', () => {
  const window = { width: 1000, height: 800 };
  const span = (top: number, bottom: number) => ({ top, bottom, left: 450, right: 550 });
  const covers = (panel: { top: number; bottom: number }, anchor: { top: number; bottom: number }) =>
    panel.top < anchor.bottom && anchor.top < panel.bottom;

  // [case, anchor, placement, the content's height, the cap, the panel's top, whether it covers the anchor]
  it.each([
    ['a short panel keeps its height', span(700, 720), 'below', 160, 684, 532, false],
    ['too tall for both sides, more room above: capped and above', span(350, 500), 'below', 600, 334, 8, false],
    ['too tall for both sides, more room below: capped and below', span(250, 400), 'below', 600, 384, 408, false],
    ['a toolbar too tall for both sides, more room above: above', span(350, 500), 'above', 600, 334, 8, false],
    ['a toolbar too tall for both sides, more room below: below', span(250, 400), 'above', 600, 384, 408, false],
    ['a fractional room is cut to whole pixels', span(350.6, 500), 'below', 600, 334, 8.6, false],
    ['120 px of room is still a cap', span(136, 670), 'below', 600, 120, 8, false],
    ['119 px of room is no cap', span(135, 670), 'below', 300, null, 8, true],
    ['under 120 px on both sides: no cap, the old rule, over the anchor', span(100, 700), 'below', 300, null, 8, true],
  ] as const)('%s', (_case, anchor, placement, content, cap, top, covering) => {
    const height = Math.min(content, panelMaxHeight(anchor, window) ?? Infinity);
    const at = placePanel(anchor, placement, { width: 300, height }, window);
    expect(covers({ top: at.top, bottom: at.top + height }, anchor)).toBe(covering);
    expect(at.top + height).toBeLessThanOrEqual(covering ? Infinity : window.height - 8);
    expect(at.top).toBeCloseTo(top, 6);
    expect(panelMaxHeight(anchor, window)).toBe(cap);
  });
});

describe('the rectangle of a selection over several lines', () => {
  const window = { width: 1000, height: 800 };
  const popover = { width: 420, height: 160 };
  const line = (top: number, left: number, right: number) => ({ top, left, right, bottom: top + 20, width: right - left, height: 20 });
  /** A selection of four lines at `top`, as the web view reports it: a box per line and the box around them. */
  const selectionAt = (top: number) => {
    const lines = [line(top, 300, 700), line(top + 24, 100, 700), line(top + 48, 100, 700), line(top + 72, 100, 420)];
    const around = { top, left: 100, right: 700, bottom: top + 92, width: 600, height: 92 };
    const pageElement = { dataset: { page: '7' } };
    const range = {
      startContainer: { nodeType: 3, parentElement: { closest: () => pageElement } },
      getClientRects: () => lines,
      getBoundingClientRect: () => around,
    };
    const selection = { isCollapsed: false, toString: () => ' Quattro righe di testo. ', getRangeAt: () => range };
    return { lines, selected: selectionOnPage(selection as unknown as Selection) };
  };
  const overlaps = (a: { top: number; bottom: number }, b: { top: number; bottom: number }) => a.top < b.bottom && b.top < a.bottom;

  it('is the box around all its lines, so the popover covers none of them', () => {
    for (const top of [100, 600]) {
      const { lines, selected } = selectionAt(top);
      expect(selected).toEqual({ text: 'Quattro righe di testo.', page: 7, rect: { top, left: 100, right: 700, bottom: top + 92 } });
      const at = placePanel(selected!.rect, 'below', popover, window);
      const panel = { top: at.top, bottom: at.top + popover.height };
      expect(lines.filter((l) => overlaps(l, panel))).toEqual([]);
      // Below the last line when there is room, else above the first.
      expect(at.top).toBe(top === 100 ? lines[3]!.bottom + 8 : lines[0]!.top - 8 - popover.height);
    }
  });
});

// One line of text laid out as the web view lays it: each character in a box of its own width, and
// the caret at a point on the boundary between characters nearest to it (so on the right half of
// a letter it lies after the letter).
const LINE = 'Lies die Dokumentation: sie steht à la page a, oben.';
const LEFT = 100;
const TOP = 200;
const HEIGHT = 20;
const widthOf = (c: string) => (/[il.,: ]/.test(c) ? 5 : c === 'm' ? 17 : 11);
const edges = [...LINE].reduce((at, c) => [...at, at.at(-1)! + widthOf(c)], [LEFT]);

function fakePage(caretShift = 0) {
  const node = { nodeType: 3, data: LINE };
  const rect = (start: number, end: number) => {
    const left = edges[start]!;
    const right = edges[end]!;
    return { left, right, top: TOP, bottom: TOP + HEIGHT, width: right - left, height: HEIGHT };
  };
  const range = () => {
    let start = 0;
    let end = 0;
    return {
      startContainer: node,
      setStart: (_: unknown, offset: number) => void (start = offset),
      setEnd: (_: unknown, offset: number) => void (end = offset),
      getBoundingClientRect: () => rect(start, end),
      get offsets() {
        return [start, end];
      },
    };
  };
  const nearest = (x: number) =>
    edges.reduce((best, edge, i) => (Math.abs(edge - x) < Math.abs(edges[best]! - x) ? i : best), 0);
  const selected: { offsets: number[] }[] = [];
  vi.stubGlobal('Node', { TEXT_NODE: 3 });
  vi.stubGlobal('document', {
    caretPositionFromPoint: (x: number) => ({
      offsetNode: node,
      offset: Math.min(LINE.length, Math.max(0, nearest(x) + caretShift)),
    }),
    createRange: range,
  });
  vi.stubGlobal('window', {
    getSelection: () => ({
      removeAllRanges: () => void selected.splice(0),
      addRange: (r: { offsets: number[] }) => void selected.push(r),
    }),
  });
  return { selected: () => selected.map((r) => LINE.slice(r.offsets[0], r.offsets[1])) };
}

/** The point at a share of a stretch's width, level with the line's middle. */
function pointIn(stretch: string, occurrence: number, share: number) {
  let at = -1;
  for (let i = 0; i <= occurrence; i++) at = LINE.indexOf(stretch, at + 1);
  const x = edges[at]! + share * (edges[at + stretch.length]! - edges[at]!);
  return { x, y: TOP + HEIGHT / 2 };
}

const WORDS = ['Lies', 'die', 'Dokumentation', 'sie', 'steht', 'à', 'la', 'page', 'a', 'oben'];
// [stretch, which occurrence in the line, share of its width, the word found]
const POINTS: [string, number, number, string | null][] = [
  ...WORDS.flatMap((word) => {
    const occurrence = word === 'a' ? 3 : 0; // the one-letter word, not the a of "la" or "page"
    return [0.1, 0.5, 0.9].map((share): [string, number, number, string] => [word, occurrence, share, word]);
  }),
  ['n:', 0, 0.45, 'Dokumentation'], // the right half of the letter before the colon
  [':', 0, 0.5, null],
  [',', 0, 0.5, null],
  ['.', 0, 0.5, null],
  [' ', 0, 0.5, null],
  [' ', 4, 0.5, null], // the space after "à"
];

describe('the word under the pointer', () => {
  beforeEach(() => ReaderStore.set({ sourceLanguage: 'de' }));
  afterEach(() => {
    vi.unstubAllGlobals();
    ReaderStore.set({ sourceLanguage: null });
  });

  it.each(POINTS)('"%s" (#%i) at %f of its width finds %s', (stretch, occurrence, share, expected) => {
    fakePage();
    const { x, y } = pointIn(stretch, occurrence, share);
    const hit = wordAtPoint(x, y);
    expect(hit?.word ?? null).toBe(expected);
    if (hit) expect(LINE.slice(hit.start, hit.end)).toBe(expected);
  });

  it.each(POINTS)('a double-click on "%s" (#%i) at %f of its width selects %s', (stretch, occurrence, share, expected) => {
    const page = fakePage();
    const { x, y } = pointIn(stretch, occurrence, share);
    expect(selectWordAtPoint(x, y)).toBe(expected !== null);
    expect(page.selected()).toEqual(expected === null ? [] : [expected]);
  });

  it('finds the character under the pointer when the caret is not beside it', () => {
    fakePage(3);
    const { x, y } = pointIn('Dokumentation', 0, 0.5);
    expect(wordAtPoint(x, y)?.word).toBe('Dokumentation');
  });

  it('finds the letter beneath a span whose box reaches over it', () => {
    // "the" in one span, 5 px a letter; the space after it in a span of its own, topmost, whose
    // box reaches a pixel back over the "e" while the space itself starts where the "e" ends.
    const word = { nodeType: 3, data: 'the' };
    const space = { nodeType: 3, data: ' ' };
    const boxes = new Map<object, number>([
      [word, 0],
      [space, 15],
    ]);
    const span = (node: object) => ({ firstChild: node, closest: () => ({}) });
    vi.stubGlobal('Node', { TEXT_NODE: 3 });
    vi.stubGlobal('document', {
      caretPositionFromPoint: (x: number) =>
        x >= 14 ? { offsetNode: space, offset: 0 } : { offsetNode: word, offset: Math.round(x / 5) },
      elementsFromPoint: (x: number) => (x >= 14 ? [span(space), span(word)] : [span(word)]),
      createRange: () => {
        let node: object = word;
        let start = 0;
        let end = 0;
        return {
          setStart: (n: object, offset: number) => void ((node = n), (start = offset)),
          setEnd: (_: unknown, offset: number) => void (end = offset),
          getBoundingClientRect: () => {
            const left = boxes.get(node)! + 5 * start;
            return { left, right: left + 5 * (end - start), top: 0, bottom: 10, width: 5 * (end - start), height: 10 };
          },
        };
      },
    });
    expect(wordAtPoint(14.5, 5)?.word).toBe('the');
    expect(wordAtPoint(16, 5)).toBeNull();
  });

  it('finds nothing above or below the line', () => {
    fakePage();
    const { x } = pointIn('Dokumentation', 0, 0.5);
    expect(wordAtPoint(x, TOP - 2)).toBeNull();
    expect(wordAtPoint(x, TOP + HEIGHT + 2)).toBeNull();
  });
});
