// Drag selection on the pages. Left alone, the web view anchors a drag that starts or ends over no
// text (between lines, in the margin, in the gap between two pages, beside a page, over the AI
// panel) at the start of a layer, the top of the page above or the panel's text. The reader drives
// a plain drag itself instead: each end goes to the text nearest the pointer on the page it is
// over (or, off the pages, the page toward the other end), so the selection holds the lines the
// pointer crossed, on text pages and recognised pages alike. A double-click on a page's text
// selects the word whose box holds the pointer (selectWordAtPoint); triple clicks stay the web
// view's own (line selection).
//
// Invariants: one drag at a time; its document listeners and its auto-scroll end with the button's
// release or the window's blur; the selection only ever holds text of the page layers.

import { CLICK_DISTANCE, selectWordAtPoint } from './selection';

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Where in a span an end of the selection goes. */
export type Side = 'start' | 'end' | 'point';

export interface Target {
  index: number;
  side: Side;
}

/**
 * The page's spans in lines: runs of spans, in text order, each overlapping the one before it by
 * at least half the lower one's height (the words of a slightly turned scanned line still do).
 */
function lines(spans: readonly Box[]): number[][] {
  const found: number[][] = [];
  spans.forEach((r, i) => {
    const line = found[found.length - 1];
    const last = line ? spans[line[line.length - 1]!]! : null;
    const overlap = last ? Math.min(last.bottom, r.bottom) - Math.max(last.top, r.top) : 0;
    if (line && last && overlap >= 0.5 * Math.min(last.bottom - last.top, r.bottom - r.top)) line.push(i);
    else found.push([i]);
  });
  return found;
}

/**
 * The span (of a page's text boxes in text order, in window coordinates) a point selects to: below
 * the page the end of its text, above it the start (a page's running head or number may come
 * anywhere in its text, so its last line on paper is not the end of its text); else the line
 * level with (or nearest to) the point, and in it the span under the point, or the line's end or
 * start beside it.
 */
export function caretTarget(spans: readonly Box[], page: Box, x: number, y: number): Target | null {
  if (spans.length === 0) return null;
  if (y > page.bottom) return { index: spans.length - 1, side: 'end' };
  if (y < page.top) return { index: 0, side: 'start' };
  let nearest: number[] = [];
  let bestLine = Infinity;
  for (const line of lines(spans)) {
    const top = Math.min(...line.map((i) => spans[i]!.top));
    const bottom = Math.max(...line.map((i) => spans[i]!.bottom));
    // Level with the line, else how far off it; between two bands that both hold the point, the
    // one whose middle is nearer.
    const distance = (y < top ? top - y : y > bottom ? y - bottom : 0) * 1e6 + Math.abs(y - (top + bottom) / 2);
    if (distance < bestLine) [nearest, bestLine] = [line, distance];
  }
  let best = -1;
  let bestDistance = Infinity;
  for (const i of nearest) {
    const r = spans[i]!;
    const dx = x < r.left ? r.left - x : x > r.right ? x - r.right : 0;
    if (dx < bestDistance) [best, bestDistance] = [i, dx];
  }
  const r = spans[best]!;
  return { index: best, side: x <= r.left ? 'start' : x >= r.right ? 'end' : 'point' };
}

/** Which page box an end at y goes to: the one it is level with, else the one toward `other`. */
export function pageToward(pages: readonly Box[], y: number, other: number): number {
  let above = -1;
  let below = -1;
  for (let i = 0; i < pages.length; i++) {
    const p = pages[i]!;
    if (y >= p.top && y <= p.bottom) return i;
    if (p.bottom < y && (above < 0 || p.bottom > pages[above]!.bottom)) above = i;
    if (p.top > y && (below < 0 || p.top < pages[below]!.top)) below = i;
  }
  if (above < 0) return below;
  if (below < 0) return above;
  return other > y ? below : above;
}

interface Caret {
  node: Text;
  offset: number;
}

/** The selectable words of a page: its recognised words when it has them, else its text layer. */
function pageSpans(page: HTMLElement): { node: Text; rect: DOMRect }[] {
  const collect = (selector: string) => {
    const found: { node: Text; rect: DOMRect }[] = [];
    for (const span of page.querySelectorAll<HTMLElement>(selector)) {
      const node = span.firstChild;
      if (!node || node.nodeType !== Node.TEXT_NODE || !node.textContent?.trim()) continue;
      const rect = span.getBoundingClientRect();
      if (rect.width > 0 && rect.height > 0) found.push({ node: node as Text, rect });
    }
    return found;
  };
  const recognised = collect('.ocrLayer span');
  return recognised.length > 0 ? recognised : collect('.textLayer:not(.ocrLayer) span');
}

/**
 * The offset in a text node nearest a point, along the way its text runs on screen (left to right,
 * right to left, or down a page turned a quarter).
 */
function offsetAt(node: Text, x: number, y: number): number {
  const range = document.createRange();
  const centre = (i: number): [number, number] => {
    range.setStart(node, i);
    range.setEnd(node, i + 1);
    const r = range.getBoundingClientRect();
    return [(r.left + r.right) / 2, (r.top + r.bottom) / 2];
  };
  const n = node.length;
  if (n === 0) return 0;
  if (n === 1) return x > centre(0)[0] ? 1 : 0;
  const [x0, y0] = centre(0);
  const [x1, y1] = centre(n - 1);
  const along = ([px, py]: [number, number]) => (px - x0) * (x1 - x0) + (py - y0) * (y1 - y0);
  const target = along([x, y]);
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (target > along(centre(mid))) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The text position an end at (x, y) goes to, the other end being at height `other`. */
function caretFor(scroll: HTMLElement, x: number, y: number, other: number): Caret | null {
  const pages = [...scroll.querySelectorAll<HTMLElement>('.page[data-page]')];
  const rects = pages.map((p) => p.getBoundingClientRect());
  const at = pageToward(rects, y, other);
  if (at < 0) return null;
  const spans = pageSpans(pages[at]!);
  const target = caretTarget(
    spans.map((s) => s.rect),
    rects[at]!,
    x,
    y,
  );
  if (!target) return null;
  const { node } = spans[target.index]!;
  if (target.side === 'start') return { node, offset: 0 };
  if (target.side === 'end') return { node, offset: node.length };
  return { node, offset: offsetAt(node, x, y) };
}

// Auto-scroll while the pointer is above or below the scroll area: pixels per frame per pixel out.
const SCROLL_RATE = 0.5;
const MAX_SCROLL_STEP = 40;

// Presses on these keep the web view's own handling.
const CONTROLS = 'button, a, input, select, textarea, .scanned-badge, .page-error';

/** Whether a press starts a driven drag: a plain left press on the pages, not on a control. */
function drives(scroll: HTMLElement, event: MouseEvent, boxMode: boolean): boolean {
  if (boxMode || event.button !== 0 || event.detail > 1 || event.shiftKey) return false;
  const target = event.target as Element | null;
  if (!target || target.closest(CONTROLS)) return false;
  // Not on the scroll area's own scroll bars.
  const r = scroll.getBoundingClientRect();
  return event.clientX < r.left + scroll.clientLeft + scroll.clientWidth && event.clientY < r.top + scroll.clientTop + scroll.clientHeight;
}

/** Whether a press is the second of a plain double-click on a page's text. */
function selectsWord(event: MouseEvent, boxMode: boolean): boolean {
  if (boxMode || event.button !== 0 || event.detail !== 2 || event.shiftKey) return false;
  const target = event.target as Element | null;
  return !!target?.closest('.page .textLayer') && !target.closest(CONTROLS);
}

/** Drives drag selection in the scroll area; returns the function that stops it. */
export function driveDragSelection(scroll: HTMLElement, boxMode: () => boolean): () => void {
  let stopDrag: (() => void) | null = null;

  const down = (event: MouseEvent) => {
    if (selectsWord(event, boxMode())) {
      event.preventDefault();
      stopDrag?.();
      selectWordAtPoint(event.clientX, event.clientY);
      return;
    }
    if (!drives(scroll, event, boxMode())) return;
    // No selection of the web view's own starts; the reader places both ends.
    event.preventDefault();
    if (!scroll.contains(document.activeElement)) scroll.focus({ preventScroll: true });
    const selection = document.getSelection();
    if (!selection) return;
    selection.removeAllRanges();
    stopDrag?.();
    const press = { x: event.clientX, y: event.clientY };
    // The press in content coordinates, so it holds while the area scrolls.
    const pressTop = scroll.scrollTop;
    const pressLeft = scroll.scrollLeft;
    let pointer = press;
    let anchor: Caret | null = null;
    let frame = 0;

    const extend = () => {
      const startX = press.x - (scroll.scrollLeft - pressLeft);
      const startY = press.y - (scroll.scrollTop - pressTop);
      if (!anchor) {
        if (Math.hypot(pointer.x - press.x, pointer.y - press.y) < CLICK_DISTANCE) return;
        anchor = caretFor(scroll, startX, startY, pointer.y);
        if (!anchor) return;
      }
      if (!anchor.node.isConnected) return;
      const focus = caretFor(scroll, pointer.x, pointer.y, startY);
      if (focus) selection.setBaseAndExtent(anchor.node, anchor.offset, focus.node, focus.offset);
    };

    const autoScroll = () => {
      frame = 0;
      const r = scroll.getBoundingClientRect();
      const out = pointer.y < r.top ? pointer.y - r.top : pointer.y > r.bottom ? pointer.y - r.bottom : 0;
      if (out === 0) return;
      const step = Math.max(-MAX_SCROLL_STEP, Math.min(MAX_SCROLL_STEP, out * SCROLL_RATE));
      const before = scroll.scrollTop;
      scroll.scrollTop += step;
      if (scroll.scrollTop === before) return;
      extend();
      frame = requestAnimationFrame(autoScroll);
    };

    const move = (e: MouseEvent) => {
      pointer = { x: e.clientX, y: e.clientY };
      extend();
      if (frame === 0) frame = requestAnimationFrame(autoScroll);
    };
    const stop = () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', stop);
      window.removeEventListener('blur', stop);
      stopDrag = null;
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', stop);
    window.addEventListener('blur', stop);
    stopDrag = stop;
  };

  scroll.addEventListener('mousedown', down);
  return () => {
    scroll.removeEventListener('mousedown', down);
    stopDrag?.();
  };
}
