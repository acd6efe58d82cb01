/// <reference types="node" />
// Reading with the AI in the built front end: a selection translated into the popover as it
// streams, a clicked word looked up and saved, a double-click that keeps its word selected whatever
// earlier work answers after it, the toolbar kept inside the window, the error notice of a guest,
// the panel's tab counts and how a note shows.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { HOLD, type NativeCall } from './fake_native';
import { buildPdf, prose } from './reader_pdfs';
import { note } from './records';
import { closeReaders, startReader, startReaderServer, stopReaderServer, waitForDrawn } from './reader_session';
import { screenshot } from './session';

beforeAll(startReaderServer);
afterAll(stopReaderServer);
afterEach(closeReaders);

const LINES = [
  'Every morning the baker opened the small shop by the river.',
  'The pupil carried her books across the old stone bridge.',
  'Nobody in the valley had seen such a painting before.',
];

const book = () => buildPdf([{ lines: prose(LINES, 700, 14, 22) }]);

/** The screen rectangle of a word in the text layer. */
function wordBox(page: Page, word: string) {
  return page.evaluate((w) => {
    const layer = document.querySelector('.page[data-page="1"] .textLayer')!;
    const walker = document.createTreeWalker(layer, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.textContent!.indexOf(w);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + w.length);
      const r = range.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    }
    throw new Error(`${w} is not in the text layer`);
  }, word);
}

async function openBook(handlers: Parameters<typeof startReader>[1] = {}) {
  const session = await startReader(book(), {
    settings: (s) => {
      s.reading.defaultZoom = 'actual';
      s.learning.tip = 'done';
    },
    ...handlers,
  });
  await waitForDrawn(session.page, [1]);
  await session.page.locator('.page[data-page="1"] .textLayer span').first().waitFor();
  return session;
}

describe('selection and word clicks', () => {
  it('streams the translation of a selection into the popover after the T key', async () => {
    const calls: NativeCall[] = [];
    const { page, native } = await openBook({
      handlers: {
        translate_text: (_args, call) => {
          calls.push(call);
          return HOLD;
        },
        save_sentence: () => null,
        list_page_translations: () => [],
      },
    });
    const from = await wordBox(page, 'Every');
    const to = await wordBox(page, 'river.');
    await page.mouse.move(from.x + 1, from.y + from.h / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + to.w - 1, to.y + to.h / 2, { steps: 8 });
    await page.mouse.up();
    const toolbar = page.getByRole('toolbar', { name: 'Selection actions' });
    await toolbar.waitFor();
    expect(await toolbar.getByRole('button').allTextContents()).toEqual([
      'Translate',
      'Explain',
      'Grammar',
      'Pronounce',
      'Ask AI',
      'Note',
    ]);
    await page.keyboard.press('t');
    const popover = page.getByRole('dialog', { name: 'Translation' });
    await popover.waitFor();
    await expect.poll(() => calls.length).toBe(1);
    const req = calls[0]!.args.req as { context: { selected: string }; page: number };
    expect(req.context.selected).toBe(LINES[0]);
    expect(await popover.locator('.translation-text').textContent()).toBe('Translating…');
    await native.channel(calls[0]!, 'onEvent', { type: 'started', provider: 'zorvane', model: 'm-fast', cached: false });
    await native.channel(calls[0]!, 'onEvent', { type: 'delta', text: 'Jeden Morgen ' });
    await expect.poll(() => popover.locator('.translation-text').textContent()).toBe('Jeden Morgen ');
    expect(await popover.getByRole('button', { name: 'Report this translation' }).isDisabled()).toBe(true);
    const full = 'Jeden Morgen öffnete der Bäcker den kleinen Laden am Fluss.';
    await native.channel(calls[0]!, 'onEvent', { type: 'done', text: full, provider: 'zorvane', model: 'm-fast', cached: false });
    await native.reply(calls[0]!, { value: null });
    await expect.poll(() => popover.locator('.translation-text').textContent()).toBe(full);
    expect(await popover.locator('.meta').textContent()).toBe('m-fast');
    const saves = native.sent('save_sentence').map((a) => a.sentence as { translation: string | null });
    expect(saves.map((s) => s.translation)).toEqual([null, full]);
    await screenshot(page, 'ai-popover');
  });

  it('opens the word card on a click and saves the word', async () => {
    const { page, native } = await openBook({
      handlers: {
        analyze_word: () => ({
          analysis: {
            surfaceForm: 'baker',
            lemma: 'baker',
            meaning: 'Bäcker',
            otherMeanings: [],
            grammar: null,
            transliteration: null,
            partOfSpeech: 'noun',
            root: null,
            notes: null,
          },
          cached: false,
          provider: 'zorvane',
          model: 'm-word',
        }),
        save_vocabulary: (args) => ({ id: 'v1', ...(args.entry as object) }),
      },
    });
    const word = await wordBox(page, 'baker');
    await page.mouse.click(word.x + word.w / 2, word.y + word.h / 2);
    const card = page.getByRole('dialog', { name: 'Definition of baker' });
    await card.waitFor();
    await expect.poll(() => card.locator('.word-meaning').textContent()).toBe('Bäcker');
    expect(await card.locator('.word-fields').textContent()).toBe('Part of speechnoun');
    await card.locator('.saved-flag').waitFor();
    const [req] = native.sent('analyze_word').map((a) => a.req as { word: string; sentence: string });
    expect(req).toMatchObject({ word: 'baker', sentence: LINES[0] });
    const [entry] = native.sent('save_vocabulary').map((a) => a.entry);
    expect(entry).toMatchObject({ surfaceForm: 'baker', translation: 'Bäcker', sentence: LINES[0], page: 1 });
    await screenshot(page, 'ai-word-card');
  });

  it('in box select takes a 3 px drag for a word click and a 7 × 50 px drag for nothing', async () => {
    const { page, native } = await openBook({ handlers: { analyze_word: () => HOLD, save_vocabulary: () => null } });
    await page.keyboard.press('b');
    await page.locator('.reader-scroll.box-mode').waitFor();
    const word = await wordBox(page, 'valley');
    const x = word.x + word.w / 2;
    const y = word.y + word.h / 2;
    await page.mouse.move(x, y - 20);
    await page.mouse.down();
    await page.mouse.move(x + 7, y + 30, { steps: 4 });
    await page.mouse.up();
    expect(await page.locator('.select-box').count()).toBe(0);
    expect(await page.locator('.floating').count()).toBe(0);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 3, y);
    await page.mouse.up();
    await page.getByRole('dialog', { name: 'Definition of valley' }).waitFor();
    expect(native.sent('analyze_word')).toHaveLength(1);
  });
});

describe('a double-click after other work', () => {
  const windowSelection = (page: Page) => page.evaluate(() => getSelection()?.toString() ?? '');
  /** Waits until the page has run what the native side delivered before now. */
  const settled = (page: Page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));

  it("keeps its word selected while its first click's card still looks the word up, and saves nothing for it", async () => {
    const held: NativeCall[] = [];
    const { page, native } = await openBook({
      handlers: {
        analyze_word: (_args, call) => {
          held.push(call);
          return HOLD;
        },
        save_vocabulary: (args) => ({ id: 'v1', ...(args.entry as object) }),
      },
    });
    const word = await wordBox(page, 'river');
    await page.mouse.dblclick(word.x + word.w / 2, word.y + word.h / 2);
    await page.getByRole('toolbar', { name: 'Selection actions' }).waitFor();
    expect(held.map((c) => (c.args.req as { word: string }).word)).toEqual(['river']);
    await native.reply(held[0]!, {
      value: {
        analysis: { surfaceForm: 'river', lemma: 'river', meaning: 'Fluss', otherMeanings: [], grammar: null, transliteration: null, partOfSpeech: 'noun', root: null, notes: null },
        cached: false,
        provider: 'zorvane',
        model: 'm-word',
      },
    });
    await settled(page);
    expect(await windowSelection(page)).toBe('river');
    expect(await page.locator('.word-popup').count()).toBe(0);
    expect(native.sent('save_vocabulary')).toEqual([]);
  });

  it('keeps its word selected when a save of the word selected before it lands after it', async () => {
    const saves: NativeCall[] = [];
    const { page, native } = await openBook({
      handlers: {
        analyze_word: () => HOLD,
        save_vocabulary: (_args, call) => {
          saves.push(call);
          return HOLD;
        },
      },
    });
    const toolbar = page.getByRole('toolbar', { name: 'Selection actions' });
    const baker = await wordBox(page, 'baker');
    await page.mouse.dblclick(baker.x + baker.w / 2, baker.y + baker.h / 2);
    await toolbar.waitFor();
    await page.keyboard.press('v');
    await native.waitForCalls('save_vocabulary');
    const valley = await wordBox(page, 'valley');
    await page.mouse.dblclick(valley.x + valley.w / 2, valley.y + valley.h / 2);
    await expect.poll(() => windowSelection(page)).toBe('valley');
    await toolbar.waitFor();
    await native.reply(saves[0]!, { value: { id: 'v1', ...(saves[0]!.args.entry as object) } });
    await page.getByText('Saved “baker” to your words').waitFor();
    await settled(page);
    expect(await windowSelection(page)).toBe('valley');
    expect(await toolbar.count()).toBe(1);
  });
});

describe('floating panels and the AI panel', () => {
  it('opens the selection toolbar below a selection at the top edge, inside the window', async () => {
    const pages = [0, 1, 2].map((i) => ({ lines: prose([`Part ${'xyz'[i]} of the story begins here.`, ...LINES], 700, 14, 22) }));
    const { page } = await startReader(buildPdf(pages), {
      settings: (s) => {
        s.reading.defaultZoom = 'actual';
        s.learning.tip = 'done';
      },
    });
    await waitForDrawn(page, [1]);
    await page.locator('.page[data-page="1"] .textLayer span').first().waitFor();
    // The first line scrolled to 10 px below the window's top edge, then selected.
    const anchorTop = await page.evaluate(async () => {
      const span = document.querySelector<HTMLElement>('.page[data-page="1"] .textLayer span')!;
      const scroll = document.querySelector<HTMLElement>('.reader-scroll')!;
      scroll.scrollTop += span.getBoundingClientRect().top - 10;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const range = document.createRange();
      range.selectNodeContents(span);
      window.getSelection()!.removeAllRanges();
      window.getSelection()!.addRange(range);
      window.dispatchEvent(new MouseEvent('mouseup', { clientX: 5, clientY: 5 }));
      return range.getBoundingClientRect().bottom;
    });
    const toolbar = page.getByRole('toolbar', { name: 'Selection actions' });
    await toolbar.waitFor();
    await expect.poll(async () => (await toolbar.boundingBox())!.y).toBeCloseTo(anchorTop + 8, 0);
    const box = (await toolbar.boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(8);
    expect(box.x + box.width).toBeLessThanOrEqual(page.viewportSize()!.width - 8);
    await screenshot(page, 'ai-toolbar-top-edge');
  });

  it('shows a guest who was signed out the sign-in notice in the popover', async () => {
    const { page } = await openBook({
      handlers: {
        translate_text: () => {
          throw { kind: 'signed_out', message: 'Signed out.', retryable: false };
        },
        save_sentence: () => null,
      },
    });
    const word = await wordBox(page, 'painting');
    await page.mouse.dblclick(word.x + word.w / 2, word.y + word.h / 2);
    await page.getByRole('toolbar', { name: 'Selection actions' }).getByRole('button', { name: 'Translate' }).click();
    const notice = page.getByRole('dialog', { name: 'Translation' }).getByRole('alert');
    await notice.waitFor();
    expect(await notice.locator('strong').textContent()).toBe('Sign in to use translations');
    expect(await notice.getByRole('button').allTextContents()).toEqual(['Sign in']);
  });

  it('counts the notes and saved sentences of the current page on the tabs', async () => {
    const { page } = await openBook({
      handlers: {
        list_notes: () => [note('a', 1), note('b', 1), note('c', 2)],
        list_saved: () => ({
          sentences: [
            { id: 's', documentId: 'book-1', page: 1, text: 'x', translation: null, origin: 'selection', createdAt: '', updatedAt: '' },
          ],
          pageTexts: [{ page: 1, text: 't', translation: 'u', source: 'text', createdAt: '' }],
        }),
        list_conversation: () => [],
      },
    });
    const tabs = page.getByRole('tablist');
    await expect.poll(() => tabs.locator('.tab-count').allTextContents()).toEqual(['2', '1']);
    expect(await tabs.getByRole('tab').allTextContents()).toEqual(['Assistant', 'Page', 'Words', 'Notes2', 'Saved1']);
    expect(await tabs.locator('.tab-count').first().getAttribute('aria-label')).toBe('2 on page 1');
    await screenshot(page, 'ai-panel-tabs');
  });

  it("shows a note's quote on one line and its body on two until the note is opened", async () => {
    const long = (word: string) => Array.from({ length: 60 }, () => word).join(' ');
    const { page } = await openBook({
      handlers: {
        list_notes: () => [
          {
            id: 'n',
            documentId: 'book-1',
            page: 1,
            body: long('body'),
            quote: long('quoted'),
            createdAt: '2026-01-01T00:00:00Z',
            updatedAt: '2026-01-01T00:00:00Z',
          },
        ],
        list_conversation: () => [],
      },
    });
    await page.getByRole('tab', { name: /^Notes/ }).click();
    const preview = page.locator('.note-preview');
    const lines = () =>
      preview.evaluate((button) =>
        [...button.children].map((part) => {
          const style = getComputedStyle(part);
          return Math.round(part.getBoundingClientRect().height / parseFloat(style.lineHeight));
        }),
      );
    await expect.poll(lines).toEqual([1, 2]);
    const box = await preview.boundingBox();
    const start = await preview.locator('.quote').boundingBox();
    expect(Math.abs(start!.x - box!.x)).toBeLessThan(1);
    await preview.click();
    const [quote, body] = await lines();
    expect(quote).toBeGreaterThan(1);
    expect(body).toBeGreaterThan(2);
    await screenshot(page, 'ai-panel-note-open');
  });
});
