// The decisions of the page view that do not need a page on screen: the canvas resolution, the
// link records and what activating one does, the scanned-page badge, and where each recognised
// word of a scanned page goes.

import type { OcrResult } from '../api/types';
import type { OcrEntry } from '../stores/ocr_store';

/** The largest canvas area, in device pixels, a page may use. */
export const MAX_CANVAS_PIXELS = 16_777_216;
/** Recognition running this long shows the "first time" badge. */
export const SLOW_RECOGNITION_MS = 5_000;

/** Device pixels per CSS pixel of the page canvas: the screen's ratio, lowered to fit the cap. */
export function canvasOutputFactor(
  devicePixelRatio: number | undefined,
  width: number,
  height: number,
): number {
  const ratio = devicePixelRatio && devicePixelRatio > 0 ? devicePixelRatio : 1;
  const area = width * height;
  return area > 0 ? Math.min(ratio, Math.sqrt(MAX_CANVAS_PIXELS / area)) : ratio;
}

/** The text a failure shows and logs: the error's name and message, or the value as text. */
export function errorText(error: unknown): string {
  if (error instanceof Error || (typeof error === 'object' && error !== null && 'message' in error)) {
    const e = error as { name?: unknown; message?: unknown };
    return `${String(e.name ?? 'Error')}: ${String(e.message)}`;
  }
  return String(error);
}

/** A drawing stopped by the next change or by unmounting. */
export function isCancellation(error: unknown): boolean {
  return (
    typeof error === 'object' &&
    error !== null &&
    (error as { name?: unknown }).name === 'RenderingCancelledException'
  );
}

export interface LinkRecord {
  left: number;
  top: number;
  width: number;
  height: number;
  url: string | null;
  dest: string | unknown[] | null;
}

interface LinkAnnotation {
  subtype?: string;
  rect?: number[];
  url?: string;
  dest?: string | unknown[] | null;
}

interface RectViewport {
  convertToViewportRectangle(rect: number[]): number[];
}

/** The page's links in CSS pixels of the page box: the annotations of subtype Link with a target. */
export function linkRecords(annotations: readonly unknown[], viewport: RectViewport): LinkRecord[] {
  const links: LinkRecord[] = [];
  for (const raw of annotations) {
    const a = raw as LinkAnnotation;
    if (a.subtype !== 'Link' || !a.rect) continue;
    const url = typeof a.url === 'string' && a.url ? a.url : null;
    const dest = a.dest !== undefined && a.dest !== null && a.dest !== '' ? a.dest : null;
    if (url === null && dest === null) continue;
    const [x1, y1, x2, y2] = viewport.convertToViewportRectangle(a.rect) as [
      number,
      number,
      number,
      number,
    ];
    links.push({
      left: Math.min(x1, x2),
      top: Math.min(y1, y2),
      width: Math.abs(x2 - x1),
      height: Math.abs(y2 - y1),
      url,
      dest,
    });
  }
  return links;
}

/** How long a click on a link waits for a second one (the desktop's double-click time). */
export const LINK_CLICK_DELAY_MS = 400;
/**
 * A wait that ends this much later than asked means the page was busy meanwhile: input that
 * waited behind it runs only after the timer.
 */
export const LINK_LATE_MS = 20;
/** How often a late wait waits again; a page busy all the time still opens its link. */
const MAX_SETTLES = 3;
/**
 * How long a late wait waits again, for a press held back by the busy page to come in: the
 * window sends it only once the page has taken the release before it, through a loaded machine.
 */
export const LINK_SETTLE_MS = 400;
/** The longest a click's own lateness adds to the wait. */
const MAX_CLICK_LAG_MS = 2_000;

export interface LinkTimers {
  now(): number;
  set(run: () => void, ms: number): number;
  clear(id: number): void;
}

const windowTimers: LinkTimers = {
  now: () => performance.now(),
  set: (run, ms) => window.setTimeout(run, ms),
  clear: (id) => window.clearTimeout(id),
};

export interface PendingLink {
  /**
   * A single click on a link: `open` runs once the double-click time has passed with the page
   * keeping up. `at` is the click's own time stamp (the platform's, on the page's clock).
   */
  click(open: () => void, at: number): void;
  /** A second press (a double-click), or the page going: the link does not open. */
  cancel(): void;
}

/**
 * The link a single click opens, held back until no second press can still come. The second
 * press cancels it, not the second click, which comes only after that press and its release
 * have been handled. The wait grows by how late the click was handled (the second press will be
 * about as late), and a wait that ends late (the page was busy, so a press may be queued behind
 * it) waits again.
 */
export function pendingLink(timers: LinkTimers = windowTimers): PendingLink {
  let id: number | undefined;
  const cancel = () => {
    if (id !== undefined) timers.clear(id);
    id = undefined;
  };
  const wait = (open: () => void, ms: number, settles = 0) => {
    const due = timers.now() + ms;
    id = timers.set(() => {
      if (timers.now() - due > LINK_LATE_MS && settles < MAX_SETTLES) {
        wait(open, LINK_SETTLE_MS, settles + 1);
        return;
      }
      id = undefined;
      open();
    }, ms);
  };
  return {
    click(open, at) {
      cancel();
      const lag = Math.min(MAX_CLICK_LAG_MS, Math.max(0, timers.now() - at));
      wait(open, LINK_CLICK_DELAY_MS + lag);
    },
    cancel,
  };
}

const OPENABLE = /^(https?|mailto):/i;

/** Only web and mail links leave the reader; every other scheme is inert. */
export function isOpenableUrl(url: string): boolean {
  return OPENABLE.test(url);
}

/** What activating a link does. */
export type LinkAction =
  | { kind: 'open'; url: string }
  | { kind: 'go-to'; dest: string | unknown[] }
  | { kind: 'none' };

export function linkAction(link: Pick<LinkRecord, 'url' | 'dest'>): LinkAction {
  if (link.url !== null) return isOpenableUrl(link.url) ? { kind: 'open', url: link.url } : { kind: 'none' };
  if (link.dest !== null) return { kind: 'go-to', dest: link.dest };
  return { kind: 'none' };
}

/**
 * The link element's address. It never navigates the web view (activation is handled in the
 * page), and an address the reader would not open is not put into the page at all.
 */
export function linkHref(link: Pick<LinkRecord, 'url'>): string {
  return link.url !== null && isOpenableUrl(link.url) ? link.url : '#';
}

export type ScannedBadge =
  | { kind: 'status'; text: string }
  | { kind: 'translate'; text: string }
  | null;

/** The pill over a scanned page, from its recognition entry. */
export function scannedBadge(
  scanned: boolean,
  entry: OcrEntry | undefined,
  slow: boolean,
): ScannedBadge {
  if (!scanned || !entry) return null;
  switch (entry.status) {
    case 'queued':
    case 'working':
      return {
        kind: 'status',
        text: slow
          ? 'Preparing text recognition (first time only, about a minute)…'
          : 'Recognizing text…',
      };
    case 'done':
      return entry.reading === 'queued' || entry.reading === 'working'
        ? { kind: 'status', text: 'Reading the text with AI…' }
        : null;
    case 'unsupported':
    case 'error':
      return { kind: 'translate', text: 'Scanned page · Translate with AI' };
  }
}

export const OCR_FONT_FAMILY = '"Geeza Pro", Arial, sans-serif';

export interface OcrSpan {
  /** The word, and one space after it unless it ends its line. */
  text: string;
  left: number;
  top: number;
  width: number;
  height: number;
  fontSize: number;
  /** Horizontal stretch that makes the text as wide as the word's box; 1 when unmeasured. */
  scaleX: number;
}

/**
 * The recognition layer of a page box of W × H CSS pixels: one list of spans per line (a line
 * break follows each list). Empty unless recognition is done and the view is not rotated:
 * recognised boxes are in unrotated page coordinates.
 */
export function ocrLayer(
  entry: OcrEntry | undefined,
  rotation: number,
  W: number,
  H: number,
  measure: (text: string, fontSize: number) => number,
): OcrSpan[][] {
  const result: OcrResult | undefined = entry?.status === 'done' ? entry.ocr : undefined;
  if (!result || rotation % 360 !== 0) return [];
  return result.lines.map((line) =>
    line.words.map((word, i) => {
      const width = word.w * W;
      const height = word.h * H;
      const fontSize = Math.max(4, 0.88 * height);
      const measured = measure(word.text, fontSize);
      return {
        text: i === line.words.length - 1 ? word.text : `${word.text} `,
        left: word.x * W,
        top: word.y * H,
        width,
        height,
        fontSize,
        scaleX: measured > 0 ? width / measured : 1,
      };
    }),
  );
}
