/// <reference types="node" />
// Reading with the AI in the built front end: a selection translated into the popover as it
// streams, a clicked word looked up and saved, a double-click, drag or selection (on the pages or
// in a page's transcription) that keeps its text selected whatever earlier work answers after it,
// the toolbar kept inside the window, a card or popover that grows or is held to a short window
// never painted over its word, the error notice of a guest, the panel's tab counts and how a note
// shows.
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { HOLD, type FakeNative, type Handler, type NativeCall } from './fake_native';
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

/** The screen rectangle of a word in the text layer of page 1, or in the text under `within`. */
function wordBox(page: Page, word: string, within = '.page[data-page="1"] .textLayer') {
  return page.evaluate(
    ({ w, within }) => {
      const layer = document.querySelector(within)!;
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
      throw new Error(`${w} is not in ${within}`);
    },
    { w: word, within },
  );
}

/** The text of the window's selection. */
const windowSelection = (page: Page) => page.evaluate(() => getSelection()?.toString() ?? '');

/** Waits until the page has run what the native side delivered before now. */
const settled = (page: Page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));

/** Waits until a frame has been laid out, observed and painted. */
const framed = (page: Page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));

interface Watched {
  /** The panel's heights, one for each change. */
  heights: number[];
  /** The panel's rectangles in the frames in which the point lay under it. */
  covering: { top: number; bottom: number; left: number; right: number }[];
}

/**
 * Watches the floating panel `selector` from the moment it is added, in every frame as the frame
 * is painted: after layout and after the panel's own ResizeObserver (a later observer is called
 * after it), in an observer of the panel and of a probe that is resized every frame; and after
 * every change of its content, before the next frame. Gives a reader of what it saw: the panel's
 * heights and whether the point ever lay under it.
 */
async function watchPanel(page: Page, selector: string, point: { x: number; y: number }): Promise<() => Promise<Watched>> {
  await page.evaluate(
    ({ selector, x, y }) => {
      const watched: Watched = { heights: [], covering: [] };
      (window as unknown as { __watched: Watched }).__watched = watched;
      const probe = document.createElement('div');
      probe.style.cssText = 'position:fixed;top:0;left:0;width:1px;height:1px;visibility:hidden;pointer-events:none';
      document.body.append(probe);
      const look = () => {
        const panel = document.querySelector(selector);
        if (!panel) return;
        const r = panel.getBoundingClientRect();
        if (watched.heights.at(-1) !== r.height) watched.heights.push(r.height);
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) {
          watched.covering.push({ top: r.top, bottom: r.bottom, left: r.left, right: r.right });
        }
      };
      const tick = () => {
        probe.style.width = probe.style.width === '1px' ? '2px' : '1px';
        requestAnimationFrame(tick);
      };
      const added = new MutationObserver(() => {
        const panel = document.querySelector(selector);
        if (!panel) return;
        added.disconnect();
        const observer = new ResizeObserver(look);
        observer.observe(panel);
        observer.observe(probe);
        // Between a change of its content and the next frame, a press already meets the panel
        // where it stands then.
        new MutationObserver(look).observe(panel, { childList: true, subtree: true, characterData: true });
        requestAnimationFrame(tick);
      });
      added.observe(document.body, { childList: true, subtree: true });
    },
    { selector, ...point },
  );
  return () => page.evaluate(() => (window as unknown as { __watched: Watched }).__watched);
}

const bottomOf = (box: { y: number; height: number } | null) => (box ? box.y + box.height : Infinity);

/** How far a panel's content reaches past its box: its scroll bars' reach, none in a normal window. */
const overflow = (panel: Locator) =>
  panel.evaluate((e) => ({ x: e.scrollWidth - e.clientWidth, y: e.scrollHeight - e.clientHeight }));

/** Two pages, each with a line of its own: the second can be scrolled to the view's bottom edge. */
const twoPages = () =>
  buildPdf(['one', 'two'].map((part) => ({ lines: prose([`Part ${part} of the story begins here.`, ...LINES], 700, 14, 22) })));

/**
 * Scrolls page 2's word so that its bottom edge lies where `to` puts it, given the reader's view
 * in window coordinates; gives its box and centre.
 */
async function scrollWordTo(page: Page, word: string, to: (view: { top: number; bottom: number }) => number) {
  const within = '.page[data-page="2"] .textLayer';
  await page.locator(`${within} span`).first().waitFor();
  const before = await wordBox(page, word, within);
  const view = await page.locator('.reader-scroll').evaluate((e) => {
    const r = e.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom };
  });
  await page.locator('.reader-scroll').evaluate(async (scroll, by) => {
    scroll.scrollTop += by;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  }, before.y + before.h - to(view));
  const box = await wordBox(page, word, within);
  return { box, centre: { x: box.x + box.w / 2, y: box.y + box.h / 2 } };
}

/** The lines the page logged as errors about a ResizeObserver loop: a panel resized in its own callback. */
const observerLoops = (native: FakeNative) =>
  native
    .sent('client_log')
    .map((a) => String(a.message))
    .filter((line) => line.includes('ResizeObserver'));

/**
 * Counts the reads of the layout of the floating panel `selector` (its own or its content's: sizes,
 * places, computed styles) made from now on outside the ResizeObserver callbacks, which the engine
 * calls once the frame is laid out. Any other read makes the engine lay the panel out at once.
 */
async function countLayoutReads(page: Page, selector: string): Promise<() => Promise<number>> {
  await page.evaluate((selector) => {
    const counter = { reads: 0, observing: 0 };
    (window as unknown as { __layoutReads: typeof counter }).__layoutReads = counter;
    const counts = (node: unknown) =>
      counter.observing === 0 && node instanceof Node && document.querySelector(selector)?.contains(node) === true;
    const Observer = window.ResizeObserver;
    window.ResizeObserver = class extends Observer {
      constructor(callback: ResizeObserverCallback) {
        super((entries, observer) => {
          counter.observing++;
          try {
            callback(entries, observer);
          } finally {
            counter.observing--;
          }
        });
      }
    };
    const getters: [object, string[]][] = [
      [HTMLElement.prototype, ['offsetWidth', 'offsetHeight', 'offsetTop', 'offsetLeft']],
      [Element.prototype, ['clientWidth', 'clientHeight', 'scrollWidth', 'scrollHeight', 'scrollTop']],
    ];
    for (const [prototype, names] of getters) {
      for (const name of names) {
        const property = Object.getOwnPropertyDescriptor(prototype, name)!;
        Object.defineProperty(prototype, name, {
          ...property,
          get() {
            if (counts(this)) counter.reads++;
            return property.get!.call(this);
          },
        });
      }
    }
    for (const name of ['getBoundingClientRect', 'getClientRects'] as const) {
      const original = Element.prototype[name] as (this: Element) => unknown;
      Object.defineProperty(Element.prototype, name, {
        configurable: true,
        writable: true,
        value(this: Element) {
          if (counts(this)) counter.reads++;
          return original.call(this);
        },
      });
    }
    const computed = window.getComputedStyle;
    window.getComputedStyle = (element, pseudo) => {
      if (counts(element)) counter.reads++;
      return computed(element, pseudo);
    };
  }, selector);
  return () => page.evaluate(() => (window as unknown as { __layoutReads: { reads: number } }).__layoutReads.reads);
}

/**
 * Checks, once the next frame is painted, that the panel was never painted over the word and now
 * lies above it inside the window with nothing to scroll, with no ResizeObserver loop on the way;
 * gives the panel's box and how much it grew while watched.
 */
async function expectAboveWord(
  panel: Locator,
  word: { y: number },
  watched: () => Promise<Watched>,
  native: FakeNative,
) {
  await framed(panel.page());
  const { covering, heights } = await watched();
  expect(covering).toEqual([]);
  const placed = (await panel.boundingBox())!;
  expect(bottomOf(placed)).toBeLessThanOrEqual(word.y);
  expect(placed.y).toBeGreaterThanOrEqual(8);
  expect(await overflow(panel)).toEqual({ x: 0, y: 0 });
  expect(observerLoops(native)).toEqual([]);
  return { placed, grew: Math.max(...heights) - heights[0]! };
}

/**
 * Opens the two pages in a window `height` px high, scrolls "valley" on page 2 to `to`, and
 * translates it with the T key, the popover watched from the start; the translation is started
 * and held.
 */
async function translateValley(to: (view: { top: number; bottom: number }) => number, height?: number) {
  const { page, native } = await openBook({ handlers: { translate_text: () => HOLD, save_sentence: () => null } }, twoPages());
  if (height !== undefined) await page.setViewportSize({ width: page.viewportSize()!.width, height });
  const { box, centre } = await scrollWordTo(page, 'valley', to);
  const watched = await watchPanel(page, '.translation-popover', centre);
  await page.mouse.dblclick(centre.x, centre.y);
  const toolbar = page.getByRole('toolbar', { name: 'Selection actions' });
  await toolbar.waitFor();
  expect(await overflow(toolbar)).toEqual({ x: 0, y: 0 });
  await page.keyboard.press('t');
  const popover = page.getByRole('dialog', { name: 'Translation' });
  await popover.waitFor();
  const [call] = await native.waitForCalls('translate_text');
  await native.channel(call!, 'onEvent', { type: 'started', provider: 'zorvane', model: 'm-fast', cached: false });
  return { page, native, call: call!, popover, text: popover.locator('.translation-text'), box, watched };
}

async function openBook(handlers: Parameters<typeof startReader>[1] = {}, pdf = book()) {
  const session = await startReader(pdf, {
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

  type Step = (page: Page, within: string) => Promise<void>;
  const drag =
    (first: string, last: string): Step =>
    async (page, within) => {
      const from = await wordBox(page, first, within);
      const to = await wordBox(page, last, within);
      await page.mouse.move(from.x + 1, from.y + from.h / 2);
      await page.mouse.down();
      await page.mouse.move(to.x + to.w - 1, to.y + to.h / 2, { steps: 8 });
    };
  const release: Step = (page) => page.mouse.up();
  const doubleClick =
    (word: string): Step =>
    async (page, within) => {
      const box = await wordBox(page, word, within);
      await page.mouse.dblclick(box.x + box.w / 2, box.y + box.h / 2);
    };
  /** Selects the word from a script and releases over it: a release whose press was never seen. */
  const selectAndRelease =
    (word: string): Step =>
    (page, within) =>
      page.evaluate(
        ({ word, within }) => {
          const root = document.querySelector(within)!;
          const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
          let node = walker.nextNode();
          while (node && !node.textContent!.includes(word)) node = walker.nextNode();
          const at = node!.textContent!.indexOf(word);
          const range = document.createRange();
          range.setStart(node!, at);
          range.setEnd(node!, at + word.length);
          getSelection()!.removeAllRanges();
          getSelection()!.addRange(range);
          const r = range.getBoundingClientRect();
          const init = { bubbles: true, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };
          node!.parentElement!.dispatchEvent(new MouseEvent('mouseup', init));
        },
        { word, within },
      );
  const nothing: Step = async () => undefined;

  /** Page 1 is a scanned image the device cannot read, read and translated from its image. */
  const openTranscription = async ({ handlers }: { handlers: Record<string, Handler> }) => {
    const pdf = buildPdf([{ image: true }, { lines: prose(LINES, 700, 14, 22) }]);
    const session = await startReader(pdf, {
      settings: (s) => {
        s.reading.defaultZoom = 'actual';
        s.learning.tip = 'done';
      },
      handlers: {
        ocr_page: () => {
          throw { kind: 'unsupported', message: "Text recognition on this computer can't read this page.", retryable: false };
        },
        translate_page_image: () => ({
          sourceLanguage: 'it',
          paragraphs: [
            { source: 'Il gatto dorme sul divano.', translation: 'The cat sleeps on the sofa.' },
            { source: 'La casa sta vicino al fiume.', translation: 'The house is near the river.' },
          ],
          cached: false,
          provider: 'zorvane',
          model: 'm-vision',
        }),
        ...handlers,
      },
    });
    await session.page.locator('.scanned-banner').getByRole('button', { name: 'Translate this page' }).click();
    await session.page.locator('.pair-source').first().waitFor();
    return session;
  };
  const places = {
    'on the pages': { open: openBook, within: '.page[data-page="1"] .textLayer', saved: 'baker' },
    'in the transcription': { open: openTranscription, within: '.pair-source', saved: 'gatto' },
  };

  // [the new selection, where, what is done before the save answers, what after it, the text selected]
  it.each<[string, keyof typeof places, Step, Step, string]>([
    ['the selection of a drag pressed before and released after', 'on the pages', drag('pupil', 'books'), release, 'pupil carried her books'],
    ['a selection taken up by a release whose press was never seen', 'on the pages', selectAndRelease('valley'), nothing, 'valley'],
    ['the selection of a double-click', 'in the transcription', doubleClick('divano'), nothing, 'divano'],
    ['the selection of a drag pressed before and released after', 'in the transcription', drag('dorme', 'divano'), release, 'dorme sul divano'],
    ['a selection taken up by a release whose press was never seen', 'in the transcription', selectAndRelease('divano'), nothing, 'divano'],
  ])('keeps %s %s when a save of the word selected before it answers meanwhile', async (_case, where, before, after, selected) => {
    const { open, within, saved } = places[where];
    // Every save held; no lookup answers.
    const saves: NativeCall[] = [];
    const hold: Handler = (_args, call) => {
      if (call.cmd === 'save_vocabulary') saves.push(call);
      return HOLD;
    };
    const { page, native } = await open({ handlers: { analyze_word: hold, save_vocabulary: hold } });
    const toolbar = page.getByRole('toolbar', { name: 'Selection actions' });
    await doubleClick(saved)(page, within);
    await expect.poll(() => windowSelection(page)).toBe(saved);
    await toolbar.waitFor();
    await page.keyboard.press('v');
    await native.waitForCalls('save_vocabulary');
    await before(page, within);
    await native.reply(saves[0]!, { value: { id: 'v1', ...(saves[0]!.args.entry as object) } });
    await page.getByText(`Saved “${saved}” to your words`).waitFor();
    await settled(page);
    await after(page, within);
    await settled(page);
    expect(await windowSelection(page)).toBe(selected);
    await toolbar.waitFor();
    expect(native.sent('save_vocabulary')).toHaveLength(1);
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

  it('grows a word card placed above its word upward, never over the word', async () => {
    const { page, native } = await openBook(
      { handlers: { analyze_word: () => HOLD, save_vocabulary: (args) => ({ id: 'v1', ...(args.entry as object) }) } },
      twoPages(),
    );
    const { box, centre } = await scrollWordTo(page, 'valley', (view) => view.bottom - 24);
    const watched = await watchPanel(page, '.word-popup', centre);
    await page.mouse.click(centre.x, centre.y);
    const card = page.getByRole('dialog', { name: 'Definition of valley' });
    await card.waitFor();
    const [lookup] = await native.waitForCalls('analyze_word');
    // No room below the word: above it while it looks the word up.
    await expect.poll(async () => bottomOf(await card.boundingBox())).toBeLessThanOrEqual(box.y);
    expect(await card.locator('.popover-body').textContent()).toBe('Looking up…');
    await native.reply(lookup!, {
      value: {
        analysis: {
          surfaceForm: 'valley',
          lemma: 'valley',
          meaning: 'Tal — a long stretch of low land between hills or mountains, often with a river running through it',
          otherMeanings: ['Senke', 'Niederung', 'Mulde', 'Tiefpunkt (of a curve or a graph)'],
          grammar: 'Noun, countable; plural “valleys”. Used with “in” for being inside one: “in the valley”.',
          transliteration: null,
          partOfSpeech: 'noun',
          root: 'Old French valee, from Latin vallis',
          notes: 'Often in place names (Death Valley, the Thames Valley); “vale” is its poetic form. '.repeat(3),
        },
        cached: false,
        provider: 'zorvane',
        model: 'm-word',
      },
    });
    await card.locator('.saved-flag').waitFor();
    expect((await expectAboveWord(card, box, watched, native)).grew).toBeGreaterThan(150);
    await screenshot(page, 'ai-word-card-above');
  });

  it('grows a translation popover placed above its selection upward as it streams, never over it', async () => {
    const { page, native, call, popover, text, box, watched } = await translateValley((view) => view.bottom - 24);
    // No room below the word: above it while the translation starts.
    await expect.poll(async () => bottomOf(await popover.boundingBox())).toBeLessThanOrEqual(box.y);
    expect(await text.textContent()).toBe('Translating…');
    let streamed = '';
    for (const part of [
      'Tal: ein langes Stück tief liegenden Landes zwischen Hügeln oder Bergen. ',
      'Durch viele Täler fließt ein Fluss, der sie über lange Zeit geformt hat. ',
      'Im Tal liegen oft Dörfer, Felder und Wiesen, geschützt vor dem Wind. ',
      'Niemand in dem Tal hatte je zuvor ein solches Gemälde gesehen. ',
      'Die Leute kamen von weit her, um es anzuschauen, und blieben bis zum Abend. ',
    ]) {
      streamed += part;
      await native.channel(call, 'onEvent', { type: 'delta', text: part });
      await expect.poll(() => text.textContent()).toBe(streamed);
    }
    expect((await expectAboveWord(popover, box, watched, native)).grew).toBeGreaterThan(100);
    await screenshot(page, 'ai-popover-above');
  });

  // [case, the window's height when the popover opens, its height after]
  it.each([
    ['in a short window', 560, 560],
    ['in a window made shorter after it opened', 920, 560],
  ])('keeps a popover taller than the room on both sides of its selection to the larger side, %s', async (_case, first, then) => {
    // Under the middle of the short window: a little more room above the word than below it.
    const { page, native, call, popover, text, box, watched } = await translateValley(() => 300, first);
    const long = 'Niemand in dem Tal hatte je zuvor ein solches Gemälde gesehen, und alle kamen, um es anzuschauen. '.repeat(12);
    await native.channel(call, 'onEvent', { type: 'delta', text: long });
    await expect.poll(() => text.textContent()).toBe(long);
    await page.setViewportSize({ width: page.viewportSize()!.width, height: then });
    await framed(page);
    const { placed } = await expectAboveWord(popover, box, watched, native);
    // Held to the room above the word, less than its text needs: the text scrolls, the buttons stay.
    expect(placed.height).toBeLessThanOrEqual(box.y - 16);
    expect((await overflow(text)).y).toBeGreaterThan(0);
    await screenshot(page, `ai-popover-capped-${first}`);
  });

  // [case, where the selected word's bottom edge lies in the reader's view]
  it.each<[string, (view: { top: number; bottom: number }) => number]>([
    ['placed above its selection', (view) => view.bottom - 24],
    ['placed below its selection', (view) => view.top + 60],
  ])('streams a long translation into a popover %s without laying it out in any render', async (_case, to) => {
    const { page, native } = await openBook({ handlers: { translate_text: () => HOLD, save_sentence: () => null } }, twoPages());
    const { centre } = await scrollWordTo(page, 'valley', to);
    const reads = await countLayoutReads(page, '.translation-popover');
    await page.mouse.dblclick(centre.x, centre.y);
    await page.getByRole('toolbar', { name: 'Selection actions' }).waitFor();
    await page.keyboard.press('t');
    const popover = page.getByRole('dialog', { name: 'Translation' });
    await popover.waitFor();
    const [call] = await native.waitForCalls('translate_text');
    await native.channel(call!, 'onEvent', { type: 'started', provider: 'zorvane', model: 'm-fast', cached: false });
    await framed(page);
    const opened = await reads();
    const text = popover.locator('.translation-text');
    let streamed = '';
    for (let n = 1; n <= 24; n++) {
      const part = n % 4 === 0 ? 'Sie blieben bis zum Abend.\n\n' : `Im Tal lag das ${n}. Dorf, geschützt vor dem Wind. `;
      streamed += part;
      await native.channel(call!, 'onEvent', { type: 'delta', text: part });
      await expect.poll(() => text.textContent()).toBe(streamed);
    }
    await framed(page);
    // Each render of a piece would otherwise lay out the whole answer again, outside the frame.
    expect((await reads()) - opened).toBe(0);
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
