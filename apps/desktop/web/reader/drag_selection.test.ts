import { describe, expect, it } from 'vitest';
import { caretTarget, pageToward, type Box } from './drag_selection';

const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom });

// A page from 100 to 700 across and 0 to 800 down, its spans in text order: the page number (drawn
// first, at the foot), then two lines of two spans each.
const page = box(100, 0, 700, 800);
const spans = [
  box(390, 760, 410, 775), // 0: the page number
  box(150, 100, 400, 120), // 1: line 1, left
  box(410, 100, 650, 120), // 2: line 1, right
  box(150, 140, 380, 160), // 3: line 2, left
  box(390, 140, 600, 160), // 4: line 2, right
];

describe('caretTarget', () => {
  it.each([
    ['on a word', 200, 110, { index: 1, side: 'point' }],
    ['between two lines, nearer the first', 300, 125, { index: 1, side: 'point' }],
    ['between two lines, nearer the second', 300, 137, { index: 3, side: 'point' }],
    ['in the left margin beside a line', 120, 150, { index: 3, side: 'start' }],
    ['in the right margin beside a line', 680, 110, { index: 2, side: 'end' }],
    ['beside the page, right of a line (the grey area or the panel)', 900, 150, { index: 4, side: 'end' }],
    ['beside the page, left of a line', 20, 110, { index: 1, side: 'start' }],
    ['between two spans of a line', 405, 110, { index: 1, side: 'end' }],
    ['above the first line on the page', 500, 40, { index: 2, side: 'point' }],
    ['on the page number', 400, 770, { index: 0, side: 'point' }],
    ['below the page (the gap to the next): the end of its text', 200, 820, { index: 4, side: 'end' }],
    ['above the page (the gap to the one before): the start of its text', 600, -10, { index: 0, side: 'start' }],
  ] as const)('%s', (_name, x, y, target) => {
    expect(caretTarget(spans, page, x, y)).toEqual(target);
  });

  it('takes the words of a slightly turned line, of different heights, as one line', () => {
    // A recognised line rising to the right; its second word is taller (ascenders).
    const turned = [box(150, 106, 200, 122), box(210, 100, 260, 121), box(270, 102, 330, 118), box(150, 150, 330, 170)];
    expect(caretTarget(turned, page, 280, 95)).toEqual({ index: 2, side: 'point' });
    expect(caretTarget(turned, page, 120, 123)).toEqual({ index: 0, side: 'start' });
    expect(caretTarget(turned, page, 400, 104)).toEqual({ index: 2, side: 'end' });
  });

  it('finds nothing on a page without text', () => {
    expect(caretTarget([], page, 200, 110)).toBeNull();
  });
});

describe('pageToward', () => {
  // Three pages with 16 px gaps; the second is narrower.
  const pages = [box(100, 0, 700, 800), box(150, 816, 650, 1616), box(100, 1632, 700, 2432)];
  it.each([
    ['on a page', 400, 0, 0],
    ['beside a page (its height)', 1000, 0, 1],
    ['in a gap, the other end above', 808, 100, 0],
    ['in a gap, the other end below', 808, 2000, 1],
    ['in a gap, the other end level with it', 1624, 1624, 1],
    ['above the first page', -20, 500, 0],
    ['below the last page', 2500, 500, 2],
  ] as const)('%s', (_name, y, other, index) => {
    expect(pageToward(pages, y, other)).toBe(index);
  });

  it('has no page when none is shown', () => {
    expect(pageToward([], 10, 0)).toBe(-1);
  });
});
