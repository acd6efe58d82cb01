// The geometry of reading: where each page sits in the continuous scroll, which pages are near
// enough to the visible area to be mounted, the scroll offset of a position and the position at a
// scroll offset. Page lookups are binary searches over the page tops, so a book of thousands of
// pages costs a handful of steps per scroll event.

import type { Size, ViewMode } from '../stores/reader_store';

/** Before the first page, after the last, beside the widest, and around the single page. */
export const PAGE_MARGIN = 24;
export const DEFAULT_PAGE_SPACING = 16;
export const INITIAL_VIEWPORT: Size = { width: 800, height: 600 };
export const CLOSE_STEP = 80;
export const SIZE_BATCH = 40;
export const SIZE_TOLERANCE = 0.5;
export const PAGE_CHANGE_THRESHOLD = 0.002;

export interface Layout {
  /** Page sizes at scale 1 with the view rotation applied. */
  sizes: readonly Size[];
  scale: number;
  /** Top of each page in the continuous scroll (index = page − 1). */
  tops: Float64Array;
  /** Height of the whole scroll. */
  total: number;
  /** The widest page plus the margins. */
  width: number;
}

/** Sizes with width and height swapped when the view is turned a quarter. */
export function rotatedSizes(sizes: readonly Size[], rotation: number): Size[] {
  if (rotation % 180 === 0) return sizes as Size[];
  return sizes.map(({ width, height }) => ({ width: height, height: width }));
}

export function computeLayout(sizes: readonly Size[], scale: number, spacing: number): Layout {
  const tops = new Float64Array(sizes.length);
  let top = PAGE_MARGIN;
  let widest = 0;
  for (let i = 0; i < sizes.length; i++) {
    tops[i] = top;
    const size = sizes[i]!;
    top += size.height * scale + spacing;
    widest = Math.max(widest, size.width);
  }
  const last = sizes.length - 1;
  const total = last >= 0 ? tops[last]! + sizes[last]!.height * scale + PAGE_MARGIN : 0;
  return { sizes, scale, tops, total, width: widest * scale + 2 * PAGE_MARGIN };
}

/** The number of pages whose top is at or above `y` (0 when even the first starts below it). */
export function pagesStartingBy(tops: Float64Array, y: number): number {
  let lo = 0;
  let hi = tops.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (tops[mid]! <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function pageHeight(layout: Layout, page: number): number {
  return (layout.sizes[page - 1]?.height ?? 0) * layout.scale;
}

/**
 * The pages to mount at scroll offset `offset` with a viewport `viewHeight` high: those reaching
 * into one screen above the visible area to one screen below it.
 */
export function renderWindow(layout: Layout, offset: number, viewHeight: number): number[] {
  const from = offset - viewHeight;
  const to = offset + 2 * viewHeight;
  const pages: number[] = [];
  for (let page = Math.max(1, pagesStartingBy(layout.tops, from)); page <= layout.tops.length; page++) {
    const top = layout.tops[page - 1]!;
    if (top > to) break;
    if (top + pageHeight(layout, page) >= from) pages.push(page);
  }
  return pages;
}

/** The scroll offset that shows `page` at `fraction` of its height. */
export function scrollOffsetFor(
  mode: ViewMode,
  layout: Layout,
  page: number,
  fraction: number,
): number {
  if (mode === 'single') return fraction * (pageHeight(layout, page) + 2 * PAGE_MARGIN);
  const top = layout.tops[page - 1] ?? PAGE_MARGIN;
  return top + fraction * pageHeight(layout, page) - PAGE_MARGIN / 2;
}

export interface Position {
  page: number;
  fraction: number;
}

function clamp01(value: number): number {
  return Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
}

/**
 * The position at a scroll offset. In single-page mode the page stays `currentPage` and only the
 * fraction follows; in continuous mode the page is the one whose top last passed the point 12 px
 * below the top of the scroll area.
 */
export function positionAt(
  mode: ViewMode,
  layout: Layout,
  offset: number,
  currentPage: number,
): Position {
  if (mode === 'single') {
    const height = pageHeight(layout, currentPage) + 2 * PAGE_MARGIN;
    return { page: currentPage, fraction: clamp01(offset / height) };
  }
  const y = offset + PAGE_MARGIN / 2;
  const page = Math.max(1, pagesStartingBy(layout.tops, y));
  const top = layout.tops[page - 1] ?? 0;
  return { page, fraction: clamp01((y - top) / pageHeight(layout, page)) };
}

/** Whether a tracked position is worth storing: another page, or the fraction moved enough. */
export function positionMoved(before: Position, after: Position): boolean {
  return (
    before.page !== after.page || Math.abs(before.fraction - after.fraction) > PAGE_CHANGE_THRESHOLD
  );
}

/** The left edge of a page slot: centred, never closer than the margin to the left edge. */
export function slotLeft(viewWidth: number, pageWidth: number): number {
  return Math.max(PAGE_MARGIN, (viewWidth - pageWidth) / 2);
}

/** The close-on-scroll step an offset lies in. */
export function closeStep(offset: number): number {
  return Math.round(offset / CLOSE_STEP);
}

/**
 * Merges measured page sizes into the assumed ones. Returns the same list when no size differs by
 * more than the tolerance, so nothing re-lays out for nothing.
 */
export function mergeSizes(
  sizes: readonly Size[],
  firstPage: number,
  measured: readonly (Size | null)[],
): readonly Size[] {
  let next: Size[] | null = null;
  measured.forEach((size, i) => {
    const index = firstPage - 1 + i;
    const known = sizes[index];
    if (!size || !known) return;
    if (
      Math.abs(size.width - known.width) > SIZE_TOLERANCE ||
      Math.abs(size.height - known.height) > SIZE_TOLERANCE
    ) {
      next ??= sizes.slice();
      next[index] = size;
    }
  });
  return next ?? sizes;
}
