import { describe, expect, it } from 'vitest';
import {
  closeStep,
  computeLayout,
  mergeSizes,
  positionAt,
  positionMoved,
  renderWindow,
  rotatedSizes,
  scrollOffsetFor,
  slotLeft,
} from './layout';

const letter = { width: 612, height: 792 };
const book = (n: number, size = letter) => Array.from({ length: n }, () => size);

describe('computeLayout', () => {
  it('stacks pages with the margin and spacing, as wide as the widest', () => {
    const layout = computeLayout(
      [letter, { width: 842, height: 595 }, letter],
      1.5,
      16,
    );
    expect([...layout.tops]).toEqual([24, 24 + 1188 + 16, 24 + 1188 + 16 + 892.5 + 16]);
    expect(layout.total).toBe(layout.tops[2]! + 1188 + 24);
    expect(layout.width).toBe(842 * 1.5 + 48);
  });

  it('swaps each page for a quarter turn', () => {
    const sizes = rotatedSizes([letter, { width: 842, height: 595 }], 90);
    expect(sizes).toEqual([
      { width: 792, height: 612 },
      { width: 595, height: 842 },
    ]);
    expect(rotatedSizes([letter], 180)).toEqual([letter]);
  });
});

describe('renderWindow', () => {
  // Pages 1000 px high (scale 1), 16 apart: page p starts at 24 + (p − 1) × 1016.
  const layout = computeLayout(book(100, { width: 700, height: 1000 }), 1, 16);

  it('mounts the pages reaching into one screen above to one screen below', () => {
    // Offset 10,000, viewport 900: pages reaching into 9,100 … 11,800.
    const pages = renderWindow(layout, 10_000, 900);
    for (let p = 1; p <= 100; p++) {
      const top = layout.tops[p - 1]!;
      const reaches = top <= 11_800 && top + 1000 >= 9_100;
      expect(pages.includes(p), `page ${p}`).toBe(reaches);
    }
    expect(pages).toEqual([9, 10, 11, 12]);
  });

  it('starts at page 1 at the top and stops at the last page', () => {
    expect(renderWindow(layout, 0, 900)).toEqual([1, 2]);
    expect(renderWindow(layout, layout.total - 900, 900).at(-1)).toBe(100);
  });
});

describe('scroll positions', () => {
  const layout = computeLayout(book(120), 2, 16);

  it('in continuous mode the page changes when the point 12 px down passes its top', () => {
    expect(positionAt('continuous', layout, 0, 1)).toEqual({ page: 1, fraction: 0 });
    const second = layout.tops[1]!;
    expect(positionAt('continuous', layout, second - 13, 1).page).toBe(1);
    expect(positionAt('continuous', layout, second - 12, 1)).toEqual({ page: 2, fraction: 0 });
  });

  it.each([
    ['continuous', 40, 0.5],
    ['continuous', 1, 0],
    ['continuous', 120, 0.999],
    ['single', 7, 0.25],
  ] as const)('%s: page %i at %d comes back from its scroll offset', (mode, page, fraction) => {
    const offset = scrollOffsetFor(mode, layout, page, fraction);
    const back = positionAt(mode, layout, offset, page);
    expect(back.page).toBe(page);
    expect(back.fraction).toBeCloseTo(fraction, 9);
  });

  it('in single-page mode measures the fraction over the page and its margins', () => {
    expect(scrollOffsetFor('single', layout, 3, 0.5)).toBe(0.5 * (792 * 2 + 48));
    expect(positionAt('single', layout, 99_999, 3)).toEqual({ page: 3, fraction: 1 });
  });

  it('keeps page 40 and its fraction when zooming from 100 % to 200 %', () => {
    const at100 = computeLayout(book(120), 1, 16);
    const at200 = computeLayout(book(120), 2, 16);
    const where = positionAt('continuous', at100, scrollOffsetFor('continuous', at100, 40, 0.37), 1);
    const after = positionAt('continuous', at200, scrollOffsetFor('continuous', at200, where.page, where.fraction), 1);
    expect(after.page).toBe(40);
    expect(after.fraction).toBeCloseTo(0.37, 9);
  });

  it('stores a position only when the page changed or the fraction moved enough', () => {
    expect(positionMoved({ page: 3, fraction: 0.5 }, { page: 3, fraction: 0.5019 })).toBe(false);
    expect(positionMoved({ page: 3, fraction: 0.5 }, { page: 3, fraction: 0.5021 })).toBe(true);
    expect(positionMoved({ page: 3, fraction: 0.5 }, { page: 4, fraction: 0.5 })).toBe(true);
  });
});

describe('small helpers', () => {
  it('centres a slot but keeps the margin', () => {
    expect(slotLeft(1000, 600)).toBe(200);
    expect(slotLeft(1000, 990)).toBe(24);
  });

  it('closes floating items when the offset crosses into another 80 px step', () => {
    expect(closeStep(0)).toBe(closeStep(39));
    expect(closeStep(40)).not.toBe(closeStep(0));
  });

  it('merges only sizes that differ by more than half a unit', () => {
    const sizes = book(3);
    expect(mergeSizes(sizes, 1, [letter, { width: 612.4, height: 792 }, null])).toBe(sizes);
    const merged = mergeSizes(sizes, 2, [{ width: 842, height: 595 }, null]);
    expect(merged).toEqual([letter, { width: 842, height: 595 }, letter]);
    expect(sizes[1]).toEqual(letter);
  });
});
