import { describe, expect, it } from 'vitest';
import { isBox, isClick, isWordLike, placePanel } from './selection';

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
