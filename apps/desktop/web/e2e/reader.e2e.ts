/// <reference types="node" />
// The reader in the built front end: which pages are mounted at a scroll offset, zoom and rotation
// keeping the page and position, the canvas cap, links, search, and the banners.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { ReadingProgress } from '../api/types';
import { buildPdf, prose, type PdfPage } from './reader_pdfs';
import {
  closeReaders,
  startReader,
  startReaderServer,
  stopReaderServer,
  waitForDrawn,
  waitForPages,
} from './reader_session';
import { expectSteady, screenshot } from './session';

beforeAll(startReaderServer);
afterAll(stopReaderServer);
afterEach(closeReaders);

const SENTENCES = [
  'Every morning the baker opened the small shop by the river.',
  'The pupil carried her books across the old stone bridge.',
  'Nobody in the valley had seen such a painting before.',
  'They walked along the canal until the lamps were lit.',
];

/** A word of letters only that names page i (0 → "a", 26 → "ba"). */
function tag(i: number): string {
  let out = '';
  do {
    out = String.fromCharCode(97 + (i % 26)) + out;
    i = Math.floor(i / 26);
  } while (i > 0);
  return out;
}

/** A line of its own on every page: pages whose text repeats on their neighbours count as scanned. */
function ownLine(i: number): string {
  return `In part ${tag(i)} the story of ${tag(i)} goes on for a while.`;
}

function letterBook(pages: number): Uint8Array {
  return buildPdf(
    Array.from({ length: pages }, (_, i): PdfPage => ({
      lines: [
        { x: 72, y: 740, size: 20, text: `Page ${i + 1}` },
        ...prose([ownLine(i), ...SENTENCES], 700),
      ],
    })),
  );
}

const actualSize = (s: { reading: { defaultZoom: string } }) => {
  s.reading.defaultZoom = 'actual';
};

interface ScrollState {
  top: number;
  height: number;
  width: number;
  mounted: number[];
}

function scrollState(page: Page): Promise<ScrollState> {
  return page.evaluate(() => {
    const scroll = document.querySelector<HTMLElement>('.reader-scroll')!;
    return {
      top: scroll.scrollTop,
      height: scroll.clientHeight,
      width: scroll.clientWidth,
      mounted: [...document.querySelectorAll<HTMLElement>('.page-slot .page')].map((p) =>
        Number(p.dataset.page),
      ),
    };
  });
}

async function scrollTo(page: Page, offset: number): Promise<void> {
  await page.evaluate((y) => {
    document.querySelector<HTMLElement>('.reader-scroll')!.scrollTop = y;
  }, offset);
  // Two frames: the scroll event and the render it causes.
  await page.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(null)))),
  );
}

const pageField = (page: Page) => page.getByLabel('Page number').inputValue();

describe('reader geometry', () => {
  it('mounts the pages reaching from one screen above to one screen below the view', async () => {
    const { page } = await startReader(letterBook(120), { settings: actualSize });
    await waitForPages(page);
    // At 100 %, page p starts at 24 + (p − 1) × (792 + 16).
    const top = (p: number) => 24 + (p - 1) * 808;
    for (const offset of [0, 10_000, 40_000, 120 * 808 - 400]) {
      await scrollTo(page, offset);
      const state = await scrollState(page);
      const o = state.top;
      const expected: number[] = [];
      for (let p = 1; p <= 120; p++) {
        if (top(p) <= o + 2 * state.height && top(p) + 792 >= o - state.height) expected.push(p);
      }
      expect(state.mounted.sort((a, b) => a - b), `offset ${o}`).toEqual(expected);
      // The current page: the last whose top passed the point 12 px below the view's top.
      const current = Math.max(1, expected.filter((p) => top(p) <= o + 12).at(-1) ?? 1);
      await expect.poll(() => pageField(page)).toBe(String(current));
    }
    await screenshot(page, 'reader-continuous');
  });

  it('keeps the page and its position through zooming and rotating', async () => {
    const progress = { pageNumber: 40, scrollFraction: 0.5, zoom: 1, viewMode: 'continuous', rotation: 0 };
    const { page, native } = await startReader(letterBook(120), { progress });
    await waitForPages(page);
    const expectAt = async (scale: number, pageHeight: number) => {
      const top = 24 + 39 * (pageHeight * scale + 16);
      await expect
        .poll(async () => (await scrollState(page)).top)
        .toBeCloseTo(top + 0.5 * pageHeight * scale - 12, -0.5);
      expect(await pageField(page)).toBe('40');
    };
    await expectAt(1, 792);
    expect(await page.getByLabel('Zoom', { exact: true }).inputValue()).toBe('custom');

    await page.getByRole('button', { name: 'Zoom in' }).click();
    await expectAt(1.15, 792);
    await page.getByRole('button', { name: 'Rotate pages' }).click();
    // A quarter turn lays each letter page on its side: 612 high.
    await expectAt(1.15, 612);
    await waitForDrawn(page, [40]);
    await screenshot(page, 'reader-rotated');

    // The position is saved with the new zoom and rotation, once things are still.
    await expect
      .poll(() => {
        const saved = native.sent('save_reading_progress').at(-1)?.progress as ReadingProgress | undefined;
        return saved && { page: saved.pageNumber, zoom: saved.zoom, rotation: saved.rotation };
      })
      .toEqual({ page: 40, zoom: 1.15, rotation: 90 });
    const last = native.sent('save_reading_progress').at(-1)!.progress as ReadingProgress;
    expect(last.scrollFraction).toBeCloseTo(0.5, 2);
  });

  it('shows one page at a time in single-page layout', async () => {
    const progress = { pageNumber: 7, scrollFraction: 0, zoom: 1, viewMode: 'single', rotation: 0 };
    const { page } = await startReader(letterBook(20), { progress });
    await waitForDrawn(page, [7]);
    expect(await page.locator('.single-stage .page').getAttribute('data-page')).toBe('7');
    await page.getByRole('button', { name: 'Next page' }).click();
    await page.locator('.single-stage .page[data-page="8"]').waitFor();
    expect(await page.locator('.reader-scroll .page').count()).toBe(1);
    await page.getByRole('button', { name: 'Switch to continuous scroll' }).click();
    await page.locator('.page-slot .page[data-page="8"]').waitFor();
    expect(await pageField(page)).toBe('8');
  });

  it('caps a huge page canvas at 16,777,216 device pixels', async () => {
    const pdf = buildPdf([{ width: 3000, height: 3000, lines: prose(SENTENCES, 2900, 40, 60) }]);
    const progress = { pageNumber: 1, scrollFraction: 0, zoom: 5, viewMode: 'continuous', rotation: 0 };
    const { page } = await startReader(pdf, { progress });
    await waitForDrawn(page, [1]);
    const size = await page.evaluate(() => {
      const canvas = document.querySelector<HTMLCanvasElement>('.page[data-page="1"] canvas')!;
      const box = document.querySelector<HTMLElement>('.page[data-page="1"]')!.getBoundingClientRect();
      return { width: canvas.width, height: canvas.height, boxWidth: box.width, ratio: devicePixelRatio };
    });
    // 15,000 CSS pixels square: drawn at 4096 ÷ 15,000 of a device pixel per CSS pixel.
    expect(size.boxWidth).toBe(15_000);
    expect(size.width * size.height).toBeLessThanOrEqual(16_777_216);
    expect(size.width).toBeGreaterThan(4090);
    expect(size.height).toBeGreaterThan(4090);
  });

  it('keeps the text still when the box-select hint appears above it', async () => {
    const { page } = await startReader(letterBook(30), { settings: actualSize });
    await waitForDrawn(page, [1]);
    await scrollTo(page, 3000);
    const topOf = () =>
      page.evaluate(() => document.querySelector('.page[data-page="4"]')!.getBoundingClientRect().top);
    const before = await topOf();
    await page.getByRole('button', { name: 'Box select', exact: true }).click();
    await page.locator('.box-hint').waitFor();
    expect(Math.abs((await topOf()) - before)).toBeLessThan(2);
    expect(await page.getByRole('button', { name: 'Turn off box select' }).count()).toBe(1);
    await page.locator('.reader-scroll').focus();
    await page.keyboard.press('b');
    await expect.poll(() => page.locator('.box-hint').count()).toBe(0);
    expect(Math.abs((await topOf()) - before)).toBeLessThan(2);
  });
});

describe('links', () => {
  it('opens only web and mail links, through the opener, and follows internal ones', async () => {
    const pdf = buildPdf([
      {
        lines: prose(['Web link', 'Mail link', 'Script link', 'Go to page 3'], 700, 14, 40),
        links: [
          { rect: [72, 696, 300, 716], uri: 'https://example.org/valley' },
          { rect: [72, 656, 300, 676], uri: 'MAILTO:author@example.org' },
          { rect: [72, 616, 300, 636], uri: "javascript:document.title='hijacked'" },
          { rect: [72, 576, 300, 596], page: 3 },
        ],
      },
      ...[1, 2, 3, 4].map((i) => ({ lines: prose([ownLine(i), ...SENTENCES]) })),
    ]);
    const { page, native } = await startReader(pdf, { settings: actualSize });
    await waitForDrawn(page, [1]);
    const links = page.locator('.page[data-page="1"] .page-link');
    await expect.poll(() => links.count()).toBe(3);
    const hrefs = await links.evaluateAll((all) => all.map((a) => a.getAttribute('href')));
    expect(hrefs.some((h) => h?.toLowerCase().startsWith('javascript'))).toBe(false);
    const url = page.url();

    // Over a link the web view shows where it goes: the title of what lies under the pointer.
    const titleAt = async (x: number, y: number) => {
      await page.mouse.move(x, y);
      return page.evaluate(
        ([px, py]) => document.elementFromPoint(px!, py!)?.closest('[title]')?.getAttribute('title') ?? null,
        [x, y],
      );
    };
    const titles: (string | null)[] = [];
    for (const n of [0, 1, 2]) {
      const box = (await links.nth(n).boundingBox())!;
      titles.push(await titleAt(box.x + 10, box.y + box.height / 2));
    }
    const last = (await links.nth(2).boundingBox())!;
    titles.push(await titleAt(last.x + 10, last.y + last.height + 60));
    expect(titles).toEqual(['https://example.org/valley', 'mailto:author@example.org', 'Go to linked page', null]);

    // The pointer goes through a link to its text; a plain click on it opens the link.
    const clickOn = async (n: number) => {
      const box = (await links.nth(n).boundingBox())!;
      await page.mouse.click(box.x + 10, box.y + box.height / 2);
    };
    await clickOn(0);
    await expect.poll(() => native.sent('plugin:opener|open_url').length).toBe(1);
    await clickOn(1);
    await expect.poll(() => native.sent('plugin:opener|open_url').map((a) => a.url)).toEqual([
      'https://example.org/valley',
      'mailto:author@example.org',
    ]);
    await clickOn(2);
    await expect.poll(() => pageField(page)).toBe('3');
    expect(page.url()).toBe(url);
    expect(await page.title()).not.toBe('hijacked');
  });
});

describe('search', () => {
  it('stops at 300 hits, lists the first 100 and goes to the first', async () => {
    const lines = Array.from({ length: 10 }, () => 'One café, another Cafe and a CAFÉ here.');
    const pdf = buildPdf(Array.from({ length: 40 }, (_, i) => ({ lines: prose([ownLine(i), ...lines]) })));
    const { page } = await startReader(pdf, { settings: actualSize });
    await waitForPages(page);
    await page.keyboard.press('Control+f');
    const field = page.getByRole('searchbox', { name: 'Search this document' });
    await field.waitFor();
    await field.fill('c');
    expect(await page.locator('.search-count').textContent()).toBe('');
    await field.fill('café');
    expect(await page.locator('.search-count').textContent()).toBe('Press Enter');
    await field.press('Enter');
    await expect.poll(() => page.locator('.search-count').textContent(), { timeout: 20_000 }).toBe('1 / 300+');
    expect(await page.locator('.search-hit').count()).toBe(100);
    expect(await page.locator('.search-hit.active .search-hit-page').textContent()).toBe('p. 1');
    // The snippet shows the page as written, accents and capitals included.
    expect(await page.locator('.search-hit').first().textContent()).toContain('One café, another Cafe');
    await field.press('Enter');
    expect(await page.locator('.search-count').textContent()).toBe('2 / 300+');
    await field.press('Shift+Enter');
    await field.press('Shift+Enter');
    expect(await page.locator('.search-count').textContent()).toBe('300 / 300+');
    await expect.poll(() => pageField(page)).toBe('10'); // 30 hits a page
    await screenshot(page, 'reader-search');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.search-bar').count()).toBe(0);
  });

  it('stops a search that a new one replaces', async () => {
    // "needle" stands on the last page only; the first search would find it there.
    const pages: PdfPage[] = Array.from({ length: 400 }, (_, i) => ({
      lines: prose([i === 399 ? 'The needle is here.' : `Page ${i + 1} has hay only.`, ownLine(i)]),
    }));
    const { page } = await startReader(buildPdf(pages), { settings: actualSize });
    await waitForPages(page);
    await page.keyboard.press('Control+f');
    const field = page.getByRole('searchbox', { name: 'Search this document' });
    await field.fill('needle');
    await field.press('Enter');
    await expect.poll(() => page.locator('.search-count').textContent()).toMatch(/^Searching… \d+%$/);
    await field.fill('page 2 has');
    await field.press('Enter');
    await expect.poll(() => page.locator('.search-count').textContent(), { timeout: 30_000 }).toBe('1 / 1');
    // Long enough for the first search to have reached the last page had it gone on.
    await expectSteady(() => page.locator('.search-count').textContent(), '1 / 1', 1500);
    expect(await page.locator('.search-count').textContent()).toBe('1 / 1');
    expect(await pageField(page)).toBe('2');
  });
});

describe('banners', () => {
  it('explains a scanned page and switches to translating as the reader reads', async () => {
    const pdf = buildPdf([{ image: true }, ...[1, 2].map((i) => ({ lines: prose([ownLine(i), ...SENTENCES]) }))]);
    // The device cannot read the page's language, so translating is the way on.
    const cannotRead =
      'Text recognition on this computer can\'t read Urdu yet. Use \u201CTranslate page\u201D to read this page with AI instead.';
    const { page, native } = await startReader(pdf, {
      settings: actualSize,
      handlers: {
        ocr_page: () => {
          throw { kind: 'unsupported', message: cannotRead, retryable: false };
        },
      },
    });
    const banner = page.locator('.scanned-banner');
    await banner.waitFor();
    await expect
      .poll(() => banner.locator('.banner-message').textContent())
      .toBe(`Page 1 is a scanned image. ${cannotRead}`);
    // Not retried: a page is asked again only for another document language.
    const languages = native.sent('ocr_page').map((a) => (a.req as { sourceLanguage: unknown }).sourceLanguage);
    expect(new Set(languages).size).toBe(languages.length);
    expect(await banner.getByRole('button').allTextContents()).toEqual([
      'Translate this page',
      'Translate as I read',
      '',
    ]);
    await screenshot(page, 'reader-scanned-banner');
    await banner.getByRole('button', { name: 'Translate as I read' }).click();
    // Translating as the reader reads takes the place of the buttons; the device's answer stays.
    await expect.poll(() => banner.getByRole('button').allTextContents()).toEqual(['']);
    expect(await banner.locator('.banner-message').textContent()).toBe(`Page 1 is a scanned image. ${cannotRead}`);
    const saved = native.sent('save_settings').at(-1)!.settings as { translation: { autoTranslateScannedPages: boolean } };
    expect(saved.translation.autoTranslateScannedPages).toBe(true);
    await banner.getByRole('button', { name: 'Dismiss' }).click();
    expect(await banner.count()).toBe(0);

    // A page with text shows no banner.
    await page.getByRole('button', { name: 'Next page' }).click();
    await expect.poll(() => pageField(page)).toBe('2');
    expect(await page.locator('.scanned-banner').count()).toBe(0);
  });

  it('asks for the language when it is not sure and stores the choice', async () => {
    // Words of no language the detection knows.
    const unknown = [
      'Xyloq brumtak vessin oprafel quandor mippet zulgar.',
      'Trenvak polimor astun bekkel viro nandul spero.',
    ];
    const { page, native } = await startReader(buildPdf([{ lines: prose(unknown) }]));
    const banner = page.locator('.language-banner');
    await banner.waitFor();
    expect(await banner.locator('.banner-message').textContent()).toBe(
      'What language is this document in?',
    );
    expect(await banner.getByRole('button', { name: /^Yes,/ }).count()).toBe(0);
    await banner.getByLabel('Document language').selectOption('it');
    await expect.poll(() => banner.count()).toBe(0);
    const updates = native.sent('update_document_meta').map((a) => a.update);
    expect(updates).toContainEqual({ id: 'book-1', sourceLanguage: 'it' });
    expect(await page.getByLabel('Document language').inputValue()).toBe('it');
  });
});
