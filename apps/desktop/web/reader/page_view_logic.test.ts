import { describe, expect, it } from 'vitest';
import type { OcrEntry } from '../stores/ocr_store';
import {
  canvasOutputFactor,
  errorText,
  isCancellation,
  linkAction,
  linkHref,
  linkRecords,
  ocrLayer,
  pendingLink,
  scannedBadge,
  type LinkTimers,
} from './page_view_logic';

describe('canvasOutputFactor', () => {
  it.each([
    ['a letter page at 2×', 2, 612, 792, 2],
    ['no ratio reported', undefined, 612, 792, 1],
    ['a 5,000 × 5,000 page at 2× is capped', 2, 5000, 5000, Math.sqrt(16_777_216 / 25_000_000)],
    ['exactly the cap', 1, 4096, 4096, 1],
  ])('%s', (_label, ratio, w, h, k) => {
    expect(canvasOutputFactor(ratio, w, h)).toBeCloseTo(k, 10);
    expect(Math.floor(w * k) * Math.floor(h * k)).toBeLessThanOrEqual(16_777_216);
  });
});

describe('errorText and isCancellation', () => {
  it('writes the name and message, or the value', () => {
    expect(errorText(new TypeError('bad image'))).toBe('TypeError: bad image');
    expect(errorText({ name: 'UnknownErrorException', message: 'x' })).toBe(
      'UnknownErrorException: x',
    );
    expect(errorText('gone')).toBe('gone');
    expect(isCancellation({ name: 'RenderingCancelledException', message: '' })).toBe(true);
    expect(isCancellation(new Error('Rendering cancelled'))).toBe(false);
  });
});

describe('links', () => {
  // Page units to CSS pixels at scale 2 on a 792-unit-high page: y flips.
  const viewport = {
    convertToViewportRectangle: ([x1, y1, x2, y2]: number[]) => [
      x1! * 2,
      (792 - y1!) * 2,
      x2! * 2,
      (792 - y2!) * 2,
    ],
  };

  it('keeps links with a url or a destination, placed in the page box', () => {
    const records = linkRecords(
      [
        { subtype: 'Link', rect: [72, 700, 172, 712], url: 'https://example.org/' },
        { subtype: 'Link', rect: [72, 600, 100, 612], dest: 'chapter-2' },
        { subtype: 'Link', rect: [72, 500, 100, 512], dest: [{ num: 4, gen: 0 }, { name: 'Fit' }] },
        { subtype: 'Link', rect: [72, 400, 100, 412] },
        { subtype: 'Text', rect: [0, 0, 10, 10], url: 'https://x/' },
      ],
      viewport,
    );
    expect(records).toHaveLength(3);
    expect(records[0]).toEqual({
      left: 144,
      top: 160,
      width: 200,
      height: 24,
      url: 'https://example.org/',
      dest: null,
    });
    expect(records[1]!.dest).toBe('chapter-2');
  });

  it.each([
    ['https://example.org', 'open', 'https://example.org'],
    ['HTTP://EXAMPLE.ORG', 'open', 'HTTP://EXAMPLE.ORG'],
    ['MAILTO:reader@example.org', 'open', 'MAILTO:reader@example.org'],
    ['javascript:alert(1)', 'none', '#'],
    [' javascript:alert(1)', 'none', '#'],
    ['file:///etc/passwd', 'none', '#'],
    ['tel:+123', 'none', '#'],
    ['zorvane://localhost/index.html', 'none', '#'],
  ])('%s: %s', (url, kind, href) => {
    expect(linkAction({ url, dest: null }).kind).toBe(kind);
    expect(linkHref({ url })).toBe(href);
  });

  it('follows an internal destination only without a url', () => {
    expect(linkAction({ url: null, dest: 'x' })).toEqual({ kind: 'go-to', dest: 'x' });
    expect(linkAction({ url: 'javascript:void 0', dest: 'x' })).toEqual({ kind: 'none' });
    expect(linkHref({ url: null })).toBe('#');
  });
});

/**
 * A page's clock and timers, run by hand: `busy` holds the page for a while (timers that fall
 * due meanwhile run late, after it), `press` stands for input handled at the current time.
 */
function fakePage() {
  let now = 0;
  let next = 1;
  const timers = new Map<number, { at: number; run: () => void }>();
  const clock: LinkTimers = {
    now: () => now,
    set: (run, ms) => {
      timers.set(next, { at: now + ms, run });
      return next++;
    },
    clear: (id) => void timers.delete(id),
  };
  const runDue = () => {
    for (;;) {
      const due = [...timers.entries()].filter(([, t]) => t.at <= now).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) return;
      timers.delete(due[0]);
      due[1].run();
    }
  };
  return {
    clock,
    /** The page is idle until `t`: timers run on time. */
    idleUntil(t: number) {
      for (;;) {
        const first = [...timers.values()].map((x) => x.at).filter((at) => at <= t).sort((a, b) => a - b)[0];
        if (first === undefined) break;
        now = Math.max(now, first);
        runDue();
      }
      now = Math.max(now, t);
    },
    /** The page is busy until `t`; what fell due meanwhile runs then, before input behind it. */
    busyUntil(t: number) {
      now = t;
      runDue();
    },
  };
}

describe('pendingLink', () => {
  it('opens a single click once the double-click time has passed, once', () => {
    const page = fakePage();
    const link = pendingLink(page.clock);
    let opened = 0;
    link.click(() => (opened += 1), 0);
    page.idleUntil(399);
    expect(opened).toBe(0);
    page.idleUntil(5000);
    expect(opened).toBe(1);
  });

  it('does not open when a second press comes, even while the click is still being handled', () => {
    const page = fakePage();
    const link = pendingLink(page.clock);
    let opened = 0;
    link.click(() => (opened += 1), 0);
    // The second press is handled 350 ms on; its release and click much later.
    page.idleUntil(350);
    link.cancel();
    page.idleUntil(5000);
    expect(opened).toBe(0);
  });

  it('waits again when the page was busy past the double-click time, so a press queued behind it still cancels', () => {
    const page = fakePage();
    const link = pendingLink(page.clock);
    let opened = 0;
    link.click(() => (opened += 1), 0);
    // Busy for 600 ms after the click: the wait ends late, then the queued second press comes in.
    page.busyUntil(600);
    page.idleUntil(650);
    expect(opened).toBe(0);
    link.cancel();
    page.idleUntil(5000);
    expect(opened).toBe(0);
  });

  it('waits again even when the click was handled late and the busy spell ends soon after', () => {
    const page = fakePage();
    page.idleUntil(100);
    const link = pendingLink(page.clock);
    let opened = 0;
    // Made at 0, handled at 100: due at 600; the page is busy until 650 and the press behind it
    // comes in then.
    link.click(() => (opened += 1), 0);
    page.busyUntil(650);
    link.cancel();
    page.idleUntil(5000);
    expect(opened).toBe(0);
  });

  it('still opens after a busy spell when no second press comes, and on a page busy all the while', () => {
    const once = fakePage();
    const link = pendingLink(once.clock);
    let opened = 0;
    link.click(() => (opened += 1), 0);
    once.busyUntil(600);
    once.idleUntil(5000);
    expect(opened).toBe(1);

    const always = fakePage();
    const busy = pendingLink(always.clock);
    let late = 0;
    busy.click(() => (late += 1), 0);
    for (let t = 100; t <= 5000; t += 100) always.busyUntil(t + 50);
    expect(late).toBe(1);
  });

  it('waits longer for a click handled late, the second press being as late', () => {
    const page = fakePage();
    page.idleUntil(1000);
    const link = pendingLink(page.clock);
    let opened = 0;
    // Made at 700, handled at 1000: the second press, made up to 400 ms after the first, may be
    // handled as late.
    link.click(() => (opened += 1), 700);
    page.idleUntil(1000 + 400 + 250);
    expect(opened).toBe(0);
    page.idleUntil(5000);
    expect(opened).toBe(1);
  });
});

describe('scannedBadge', () => {
  const entry = (e: Partial<OcrEntry>): OcrEntry => ({ status: 'done', ...e });
  it.each([
    ['not scanned', false, entry({ status: 'working' }), false, null],
    ['no entry', true, undefined, false, null],
    ['queued', true, entry({ status: 'queued' }), false, 'Recognizing text…'],
    [
      'working for a while',
      true,
      entry({ status: 'working' }),
      true,
      'Preparing text recognition (first time only, about a minute)…',
    ],
    ['AI reading', true, entry({ reading: 'working' }), false, 'Reading the text with AI…'],
    ['done', true, entry({}), false, null],
    ['AI reading failed', true, entry({ reading: 'failed' }), false, null],
    ['unsupported', true, entry({ status: 'unsupported' }), false, 'Scanned page · Translate with AI'],
    ['error', true, entry({ status: 'error' }), false, 'Scanned page · Translate with AI'],
  ])('%s', (_label, scanned, e, slow, text) => {
    expect(scannedBadge(scanned, e, slow)?.text ?? null).toBe(text);
  });
});

describe('ocrLayer', () => {
  const done: OcrEntry = {
    status: 'done',
    ocr: {
      engine: 'apple-vision',
      cached: false,
      lines: [
        {
          text: 'two words',
          confidence: 0.9,
          x: 0.1,
          y: 0.2,
          w: 0.5,
          h: 0.02,
          words: [
            { text: 'two', x: 0.1, y: 0.2, w: 0.2, h: 0.02 },
            { text: 'words', x: 0.35, y: 0.2, w: 0.25, h: 0.02 },
          ],
        },
        { text: '', confidence: 0, x: 0, y: 0.5, w: 0.1, h: 0.01, words: [] },
      ],
    },
  };

  it('places each word in its box, the last of a line without a trailing space', () => {
    const lines = ocrLayer(done, 0, 600, 800, (text) => text.length * 5);
    expect(lines).toHaveLength(2);
    expect(lines[1]).toEqual([]);
    expect(lines[0]!.map((s) => s.text)).toEqual(['two ', 'words']);
    const first = lines[0]![0]!;
    expect(first.left).toBeCloseTo(60);
    expect(first.top).toBeCloseTo(160);
    expect(first.width).toBeCloseTo(120);
    expect(first.height).toBeCloseTo(16);
    expect(first.fontSize).toBeCloseTo(14.08);
    expect(first.scaleX).toBeCloseTo(120 / 15);
  });

  it('is empty on a rotated view, unless the rotation is a whole turn', () => {
    expect(ocrLayer(done, 90, 600, 800, () => 1)).toEqual([]);
    expect(ocrLayer(done, 360, 600, 800, () => 1)).toHaveLength(2);
    expect(ocrLayer({ status: 'working' }, 0, 600, 800, () => 1)).toEqual([]);
  });

  it('keeps tiny words readable at 4 px and does not stretch unmeasured ones', () => {
    const tiny: OcrEntry = {
      status: 'done',
      ocr: { ...done.ocr!, lines: [{ ...done.ocr!.lines[0]!, words: [{ text: 'a', x: 0, y: 0, w: 0.01, h: 0.001 }] }] },
    };
    const [span] = ocrLayer(tiny, 0, 600, 800, () => 0)[0]!;
    expect(span!.fontSize).toBe(4);
    expect(span!.scaleX).toBe(1);
  });
});
