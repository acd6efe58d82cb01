/// <reference types="node" />
// What floats over the window never stands in the way: the feedback button beside the status bar,
// the selection toolbar under modal dialogs and gone with its selection, the AI panel's tab row
// inside the panel and its arrow keys, the panel's fallback from a vanished Tutor tab, and Ask AI
// reaching the question box. Each case runs at the narrowest window the app allows and at a wide
// one.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Settings } from '../api/types';
import { type Handler } from './fake_native';
import { buildPdf, prose } from './reader_pdfs';
import { note, sentence, signedIn, SIGNED_OUT } from './records';
import { closeReaders, startReader, startReaderServer, stopReaderServer, waitForDrawn } from './reader_session';
import { FakeLibrary, baseSettings, book } from './fake_library';
import { closeSessions, screenshot, settled, startApp, startServer, stopServer } from './session';

beforeAll(async () => {
  await startServer();
  await startReaderServer();
});
afterAll(async () => {
  await stopServer();
  await stopReaderServer();
});
afterEach(async () => {
  await closeSessions();
  await closeReaders();
});

const WINDOWS = [
  { name: 'narrowest', width: 900, height: 600 },
  { name: 'wide', width: 1440, height: 920 },
];

const LINES = [
  'Every morning the baker opened the small shop by the river.',
  'The pupil carried her books across the old stone bridge.',
];


async function openBook(
  size: { width: number; height: number },
  options: { handlers?: Record<string, Handler>; settings?: (s: Settings) => void; pages?: number } = {},
) {
  // Text on the first page only: the tests select it, and the later pages are there to page through.
  const pages = [{ lines: prose(LINES, 700, 14, 22) }, ...Array.from({ length: (options.pages ?? 1) - 1 }, () => ({}))];
  const session = await startReader(buildPdf(pages), {
    settings: (s) => {
      s.learning.tip = 'done';
      s.reading.clickToDefine = 'off';
      options.settings?.(s);
    },
    handlers: { account_status: () => SIGNED_OUT, ...options.handlers },
  });
  await session.page.setViewportSize(size);
  await waitForDrawn(session.page, [1]);
  await session.page.locator('.page[data-page="1"] .textLayer span').first().waitFor();
  return session;
}

/**
 * The controls whose visible part (clipped by every scrolling or clipping ancestor) the element
 * under `selector` overlaps.
 */
function controlsCoveredBy(page: Page, selector: string): Promise<string[]> {
  return page.evaluate((sel) => {
    const floating = document.querySelector(sel);
    if (!floating) throw new Error(`${sel} is not shown`);
    const f = floating.getBoundingClientRect();
    const visiblePart = (el: Element) => {
      let r = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
      for (let at: Element | null = el; at; at = at.parentElement) {
        const box = at.getBoundingClientRect();
        const clips = at === el || getComputedStyle(at).overflow !== 'visible';
        if (!clips) continue;
        r = {
          left: Math.max(r.left, box.left),
          top: Math.max(r.top, box.top),
          right: Math.min(r.right, box.right),
          bottom: Math.min(r.bottom, box.bottom),
        };
      }
      return r;
    };
    const controls = document.querySelectorAll('button, input, select, textarea, a[href], [role="tab"]');
    return [...controls]
      .filter((el) => el !== floating && !floating.contains(el) && !el.contains(floating))
      .filter((el) => getComputedStyle(el).visibility !== 'hidden')
      .filter((el) => {
        const r = visiblePart(el);
        return r.right > r.left && r.bottom > r.top && r.left < f.right && r.right > f.left && r.top < f.bottom && r.bottom > f.top;
      })
      .map((el) => el.getAttribute('aria-label') ?? el.textContent?.trim() ?? el.tagName);
  }, selector);
}

/** The on-screen box of the text node on page 1 that holds `text`, once the layer has it. */
async function textBox(page: Page, text: string) {
  // The layer is rebuilt when the page's width changes (hiding the panel refits it): wait for
  // the line in the layer as it stands.
  const handle = await page.waitForFunction((wanted) => {
    const layer = document.querySelector('.page[data-page="1"] .textLayer');
    if (!layer) return null;
    const walker = document.createTreeWalker(layer, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent!.includes(wanted)) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const r = range.getBoundingClientRect();
      if (r.width > 0 && r.height > 0) return { x: r.left, y: r.top, w: r.width, h: r.height };
    }
    return null;
  }, text, { polling: 100 });
  return (await handle.jsonValue())!;
}

/** Selects the first line of page 1 with the mouse; the toolbar shows. */
async function selectFirstLine(page: Page) {
  const box = await textBox(page, 'Every');
  const y = box.y + box.h / 2;
  await page.mouse.move(box.x + 2, y);
  await page.mouse.down();
  await page.mouse.move(box.x + Math.min(box.w, 300) - 2, y, { steps: 6 });
  await page.mouse.up();
  await page.getByRole('toolbar', { name: 'Selection actions' }).waitFor();
}

/** Every tab shown, Tutor included, with counts on Notes and Saved: the row at its widest. */
const FULL_TAB_ROW: Record<string, Handler> = {
  account_status: () => signedIn(true),
  list_notes: () => Array.from({ length: 12 }, (_, i) => note(`${i}`, 1)),
  list_saved: () => ({ sentences: Array.from({ length: 15 }, (_, i) => sentence(`${i}`, 1)), pageTexts: [] }),
};

const windowSelection = (page: Page) => page.evaluate(() => window.getSelection()?.toString() ?? '');

describe.each(WINDOWS)('at the $name window ($width × $height)', (size) => {
  it('keeps every book of a scrolled library out from under the feedback button', async () => {
    const books = Array.from({ length: 40 }, (_, i) => book(`b${i}`, { title: `Book ${i}` }));
    const { page } = await startApp(new FakeLibrary(baseSettings(), books), {
      account_status: () => SIGNED_OUT,
    });
    await page.setViewportSize(size);
    await page.locator('.book').nth(39).waitFor();
    const main = page.locator('.main-area');
    const height = await main.evaluate((el) => el.scrollHeight - el.clientHeight);
    expect(height).toBeGreaterThan(0);
    for (let top = 0; top <= height + 40; top += 40) {
      await main.evaluate((el, t) => (el.scrollTop = t), top);
      expect(await controlsCoveredBy(page, '.feedback-button')).toEqual([]);
    }
  });

  it('keeps the feedback button off the status bar however it is scrolled, and the exit from focus mode off the search bar', async () => {
    const { page } = await openBook(size, { pages: 3 });
    const statusScroll = page.locator('.status-bar .status-scroll');
    for (const end of ['start', 'end']) {
      await statusScroll.evaluate((el, e) => (el.scrollLeft = e === 'end' ? el.scrollWidth : 0), end);
      expect(await controlsCoveredBy(page, '.feedback-button')).toEqual([]);
    }
    await statusScroll.evaluate((el) => (el.scrollLeft = 0));
    // A real press in the middle of Previous page goes back a page and asks nobody to sign in.
    await page.getByLabel('Page number').fill('2');
    await page.getByLabel('Page number').press('Enter');
    await expect.poll(() => page.getByLabel('Page number').inputValue()).toBe('2');
    const previous = (await page.getByRole('button', { name: 'Previous page' }).boundingBox())!;
    await page.mouse.click(previous.x + previous.width / 2, previous.y + previous.height / 2);
    await expect.poll(() => page.getByLabel('Page number').inputValue()).toBe('1');
    expect(await page.getByRole('dialog', { name: 'Sign in' }).count()).toBe(0);
    await screenshot(page, `overlays-status-bar-${size.name}`);

    // In focus mode the way out sits clear of the search bar and the reader's scroll bar.
    await page.keyboard.press('Control+Shift+F');
    await page.keyboard.press('Control+f');
    await page.getByRole('button', { name: 'Close search' }).waitFor();
    expect(await controlsCoveredBy(page, '.exit-focus')).toEqual([]);
    const scroll = (await page.locator('.reader-scroll').boundingBox())!;
    const scrollBar = await page.locator('.reader-scroll').evaluate((el) => (el as HTMLElement).offsetWidth - el.clientWidth);
    const exit = (await page.getByRole('button', { name: 'Exit focus (Esc)' }).boundingBox())!;
    expect(exit.x + exit.width).toBeLessThanOrEqual(scroll.x + scroll.width - scrollBar);
  });

  it('closes the selection toolbar when a modal opens or the selection ends', async () => {
    const translations: unknown[] = [];
    const { page } = await openBook(size, {
      handlers: { translate_text: (args) => void translations.push(args) },
    });
    const toolbar = page.getByRole('toolbar', { name: 'Selection actions' });

    await selectFirstLine(page);
    await page.keyboard.press('Control+,');
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    await toolbar.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Close settings' }).click();

    // The guest's feedback button opens the sign-in dialog; its e-mail field is on top.
    await selectFirstLine(page);
    await page.getByRole('button', { name: 'Send feedback' }).click();
    const email = page.getByRole('dialog', { name: 'Sign in' }).getByLabel('Email');
    await email.waitFor();
    await toolbar.waitFor({ state: 'detached' });
    expect(await email.evaluate((field) => {
      const r = field.getBoundingClientRect();
      return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === field;
    })).toBe(true);
    await page.getByRole('dialog', { name: 'Sign in' }).getByRole('button', { name: 'Not now' }).last().click();

    // The selection goes away without a press on the pages: the toolbar goes with it, and T then
    // translates nothing.
    await selectFirstLine(page);
    await page.evaluate(() => window.getSelection()!.removeAllRanges());
    await toolbar.waitFor({ state: 'detached' });
    await page.keyboard.press('t');
    await settled(page);
    expect(await page.getByRole('dialog', { name: 'Translation' }).count()).toBe(0);
    expect(translations).toEqual([]);
  });

  it('opens the translation of a two-line selection below its last line, covering neither', async () => {
    const { page } = await openBook(size, { handlers: { translate_text: () => undefined } });
    const first = await textBox(page, 'Every');
    const last = await textBox(page, 'bridge.');
    await page.mouse.move(first.x + 1, first.y + first.h / 2);
    await page.mouse.down();
    await page.mouse.move(last.x + last.w - 1, last.y + last.h / 2, { steps: 8 });
    await page.mouse.up();
    await page.getByRole('toolbar', { name: 'Selection actions' }).waitFor();
    await page.keyboard.press('t');
    const dialog = page.getByRole('dialog', { name: 'Translation' });
    // Off screen until laid out.
    await expect.poll(async () => (await dialog.boundingBox())?.y ?? -1).toBeGreaterThanOrEqual(0);
    const popover = (await dialog.boundingBox())!;
    for (const line of [first, last]) {
      expect(popover.y >= line.y + line.h || popover.y + popover.height <= line.y).toBe(true);
    }
    expect(popover.y).toBeGreaterThanOrEqual(last.y + last.h);
  });

  it('fits the tab row with the Tutor tab and counts inside the panel, close button included', async () => {
    const { page } = await openBook(size, { handlers: FULL_TAB_ROW });
    const panel = page.getByRole('complementary', { name: 'AI assistant' });
    const tabs = panel.getByRole('tablist');
    await expect.poll(() => tabs.locator('.tab-count').allTextContents()).toEqual(['12', '15']);
    expect(await tabs.getByRole('tab').allTextContents()).toEqual([
      'Assistant',
      'Tutor',
      'Page',
      'Words',
      'Notes12',
      'Saved15',
    ]);
    const panelBox = (await panel.boundingBox())!;
    const inside = (box: { x: number; y: number; width: number; height: number }) =>
      box.x >= panelBox.x - 0.5 &&
      box.x + box.width <= panelBox.x + panelBox.width + 0.5 &&
      box.x + box.width <= size.width;
    expect(inside((await tabs.boundingBox())!)).toBe(true);
    const close = panel.getByRole('button', { name: 'Hide panel' });
    expect(inside((await close.boundingBox())!)).toBe(true);
    expect(await controlsCoveredBy(page, '.ai-panel .panel-head > .icon-button')).toEqual([]);

    await tabs.getByRole('tab', { name: /^Saved/ }).click();
    expect(await tabs.getByRole('tab', { name: /^Saved/ }).getAttribute('aria-selected')).toBe('true');
    expect(inside((await tabs.getByRole('tab', { name: /^Saved/ }).boundingBox())!)).toBe(true);
    await screenshot(page, `overlays-panel-tabs-${size.name}`);
    await close.click();
    await panel.waitFor({ state: 'detached' });
  });

  it('moves along the tab row with the arrow keys, Home and End, the focused tab whole in view', async () => {
    const { page } = await openBook(size, { handlers: FULL_TAB_ROW });
    const tabs = page.getByRole('complementary', { name: 'AI assistant' }).getByRole('tablist');
    await expect.poll(() => tabs.locator('.tab-count').allTextContents()).toEqual(['12', '15']);
    const state = () =>
      tabs.evaluate((row) => {
        const r = row.getBoundingClientRect();
        const focused = document.activeElement as HTMLElement;
        const f = focused.getBoundingClientRect();
        const all = [...row.querySelectorAll<HTMLElement>('[role="tab"]')];
        return {
          focused: focused.getAttribute('role') === 'tab' ? focused.textContent : null,
          selected: all.filter((t) => t.getAttribute('aria-selected') === 'true').map((t) => t.textContent),
          inTabOrder: all.filter((t) => t.tabIndex === 0).map((t) => t.textContent),
          whole: f.left >= r.left - 0.5 && f.right <= r.right + 0.5,
        };
      });
    const at = (name: string) => ({ focused: name, selected: [name], inTabOrder: [name], whole: true });

    // The narrow panel's row scrolls sideways: the tabs cannot all be whole at once.
    if (size.width < 1100) expect(await tabs.evaluate((row) => row.scrollWidth > row.clientWidth)).toBe(true);
    await tabs.getByRole('tab', { name: 'Assistant' }).click();
    expect(await state()).toEqual(at('Assistant'));
    for (const [key, name] of [
      ['ArrowLeft', 'Saved15'],
      ['ArrowLeft', 'Notes12'],
      ['ArrowRight', 'Saved15'],
      ['ArrowRight', 'Assistant'],
      ['ArrowRight', 'Tutor'],
      ['End', 'Saved15'],
      ['Home', 'Assistant'],
    ]) {
      await page.keyboard.press(key!);
      expect([key, await state()]).toEqual([key, at(name!)]);
    }
    // An arrow with a modifier is not the row's.
    await page.keyboard.press('Shift+ArrowRight');
    expect(await state()).toEqual(at('Assistant'));
  });

  it('falls back to the Assistant tab when signing out takes the Tutor tab away', async () => {
    const { page } = await openBook(size, {
      handlers: { account_status: () => signedIn(true), account_sign_out: () => null },
    });
    const tabs = page.getByRole('tablist');
    await tabs.getByRole('tab', { name: 'Tutor' }).click();
    await page.getByRole('button', { name: 'Turn on the tutor' }).waitFor();

    await page.getByRole('button', { name: 'Settings' }).click();
    const settings = page.getByRole('dialog', { name: 'Settings' });
    await settings.getByRole('button', { name: 'Account', exact: true }).click();
    await settings.getByRole('button', { name: 'Sign out' }).click();
    await settings.waitFor({ state: 'detached' });

    expect(await tabs.getByRole('tab').allTextContents()).toEqual(['Assistant', 'Page', 'Words', 'Notes', 'Saved']);
    expect(await tabs.getByRole('tab', { name: 'Assistant' }).getAttribute('aria-selected')).toBe('true');
    expect(await page.getByRole('button', { name: 'Turn on the tutor' }).count()).toBe(0);
    expect(await page.getByText("The tutor isn't available on your account yet.").count()).toBe(0);
    await page.getByRole('textbox', { name: 'Ask a question' }).waitFor();
  });

  it('puts Ask AI in the question box from a hidden panel and from another tab', async () => {
    const { page } = await openBook(size);
    const question = page.getByRole('textbox', { name: 'Ask a question' });
    const focused = () => question.evaluate((area) => area === document.activeElement);

    await page.getByRole('button', { name: 'Hide panel' }).click();
    await selectFirstLine(page);
    await page.getByRole('toolbar', { name: 'Selection actions' }).getByRole('button', { name: 'Ask AI' }).click();
    await question.waitFor();
    await expect.poll(focused).toBe(true);
    expect(await windowSelection(page)).toBe('');
    expect(await page.getByRole('button', { name: 'Remove selection from question' }).count()).toBe(1);

    await page.getByRole('tab', { name: 'Words' }).click();
    await question.waitFor({ state: 'detached' });
    await selectFirstLine(page);
    await page.keyboard.press('a');
    await question.waitFor();
    await expect.poll(focused).toBe(true);
    expect(await windowSelection(page)).toBe('');
    await expect.poll(() => page.getByRole('toolbar', { name: 'Selection actions' }).count()).toBe(0);
  });
});

describe('reading screens that fail to load', () => {
  it('says so in the reader and loads them when asked to try again', async () => {
    let reachable = false;
    const { page } = await startReader(buildPdf([{ lines: prose(LINES, 700, 14, 22) }]), {
      settings: (s) => void (s.learning.tip = 'done'),
      handlers: { account_status: () => SIGNED_OUT, client_log: () => null },
      // The reading screens' script does not arrive, as over a dropped connection, until the test
      // lets it through.
      prepare: (context) =>
        context
          .route(/\/assets\/reading_screens-[^/]*\.js$/, (route) =>
            reachable ? route.continue() : route.abort('connectionreset'),
          )
          .then(() => undefined),
    });
    const notice = page.getByRole('alert').filter({ hasText: "The reader couldn't be loaded" });
    await notice.waitFor();
    await screenshot(page, 'overlays-reading-screens-failed');
    reachable = true;
    await notice.getByRole('button', { name: 'Try again' }).click();
    await waitForDrawn(page, [1]);
    expect(await notice.count()).toBe(0);
    await page.getByRole('button', { name: 'Previous page' }).waitFor();
  });
});
