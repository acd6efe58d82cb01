/// <reference types="node" />
// The keyboard shortcuts this window handles itself, and the reader commands it sends for the
// rest: platform, key, modifiers and focus → action.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { book, FakeLibrary } from './fake_library';
import type { FakeNative } from './fake_native';
import { buildPdf, prose } from './reader_pdfs';
import { documentBytes } from './reader_session';
import { closeSessions, settled, startApp, startServer, stopServer } from './session';
import { documentOf } from '../stores/testing_documents';

beforeAll(startServer);
afterAll(stopServer);
afterEach(closeSessions);

// Records the reader commands; with `handleEscape` the reader claims Escape (a popup was open).
const RECORD_COMMANDS = `
  window.__commands = [];
  window.addEventListener('reader-command', (event) => {
    window.__commands.push(event.detail.command);
    if (event.detail.command === 'escape' && window.__readerClaimsEscape) event.preventDefault();
  });`;

async function withOpenBook(platform?: string) {
  const library = new FakeLibrary(undefined, [book('faust', { title: 'Faust' })]);
  const stored = () => {
    return documentOf(library.books[0]!);
  };
  // Focus mode needs the PDF loaded in the reader.
  const bytes = documentBytes(
    buildPdf([{ lines: prose(['Habe nun, ach! Philosophie, Juristerei und Medizin.']) }]),
  );
  const session = await startApp(
    library,
    {
      get_last_document: () => ({ document: stored(), progress: null }),
      read_document_bytes: bytes.handler,
      update_document_meta: (args) => ({ ...stored(), ...(args.update as object) }),
      save_reading_progress: () => null,
      save_thumbnail: () => null,
      'plugin:dialog|open': () => null,
    },
    { init: RECORD_COMMANDS, ...(platform ? { platform } : {}) },
  );
  bytes.attach(session.native);
  await session.page.locator('.reader-scroll .page').waitFor();
  // The last book opens with the documents hidden; the sidebar's filter is the text field here.
  await session.page.getByRole('button', { name: 'Show documents' }).click();
  await session.page.getByLabel('Filter documents').waitFor();
  return session;
}

const commands = (page: Page) =>
  page.evaluate(() => (window as unknown as { __commands: string[] }).__commands.splice(0));

type Focus = 'body' | 'text field' | 'panel tab';

interface Row {
  keys: string;
  focus: Focus;
  expect: (page: Page, native: FakeNative) => Promise<void>;
}

const isFocus = (page: Page) => page.locator('.app.focus').count();
const dialogs = (native: FakeNative) => native.sent('plugin:dialog|open').length;

async function focusOn(page: Page, focus: Focus) {
  if (focus === 'text field') await page.getByLabel('Filter documents').focus();
  else if (focus === 'panel tab') await page.getByRole('tab', { name: 'Page' }).focus();
  else await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
}

describe('shortcuts on Linux (Ctrl)', () => {
  const readerRows: [string, Focus, string[]][] = [
    ['Control+f', 'body', ['search']],
    ['Control+f', 'text field', ['search']],
    ['Control+=', 'body', ['zoom-in']],
    ['Control+Shift+=', 'body', ['zoom-in']],
    ['Control+-', 'body', ['zoom-out']],
    ['Control+0', 'body', ['fit-width']],
    ['Control+=', 'text field', []],
    ['ArrowLeft', 'body', ['previous-page']],
    ['ArrowRight', 'body', ['next-page']],
    ['ArrowRight', 'text field', []],
    // Keys in a focused control belong to it.
    ['ArrowLeft', 'panel tab', []],
    ['ArrowRight', 'panel tab', []],
    ['t', 'panel tab', ['translate-selection']],
    ['t', 'body', ['translate-selection']],
    ['Shift+T', 'body', []],
    ['t', 'text field', []],
    ['e', 'body', ['explain-selection']],
    ['g', 'body', ['grammar-selection']],
    ['v', 'body', ['save-selection']],
    ['a', 'body', ['ask-selection']],
    ['s', 'body', ['summarize-page']],
    ['b', 'body', ['toggle-box']],
    ['Meta+o', 'body', []],
  ];

  it('sends the reader its commands by key, modifiers and focus', async () => {
    const { page } = await withOpenBook();
    for (const [keys, focus, expected] of readerRows) {
      await focusOn(page, focus);
      await page.keyboard.press(keys);
      expect([keys, focus, await commands(page)]).toEqual([keys, focus, expected]);
    }
    // A letter typed into a text field is typed, not a shortcut.
    await page.getByLabel('Filter documents').fill('');
    await page.getByLabel('Filter documents').focus();
    await page.keyboard.type('t');
    expect(await page.getByLabel('Filter documents').inputValue()).toBe('t');
  });

  it('runs the window actions', async () => {
    const { page, native } = await withOpenBook();
    const rows: Row[] = [
      {
        keys: 'Control+o',
        focus: 'text field',
        expect: async () => expect.poll(() => dialogs(native)).toBe(1),
      },
      {
        keys: 'Control+Shift+F',
        focus: 'body',
        expect: async () => expect.poll(() => isFocus(page)).toBe(1),
      },
      {
        // Escape in focus mode leaves it when the reader has nothing open.
        keys: 'Escape',
        focus: 'body',
        expect: async () => expect.poll(() => isFocus(page)).toBe(0),
      },
      {
        keys: 'Control+\\',
        focus: 'body',
        expect: async () => expect.poll(() => page.locator('.ai-panel').count()).toBe(0),
      },
      {
        keys: 'Control+\\',
        focus: 'text field',
        expect: async () => expect.poll(() => page.locator('.ai-panel').count()).toBe(1),
      },
      {
        keys: 'Control+,',
        focus: 'text field',
        expect: async () =>
          expect.poll(() => page.getByRole('dialog', { name: 'Settings' }).count()).toBe(1),
      },
      {
        keys: 'Escape',
        focus: 'body',
        expect: async () =>
          expect.poll(() => page.getByRole('dialog', { name: 'Settings' }).count()).toBe(0),
      },
    ];
    for (const row of rows) {
      await focusOn(page, row.focus);
      await page.keyboard.press(row.keys);
      await row.expect(page, native);
    }
    expect(await commands(page)).toEqual(['escape']);
  });

  it('leaves focus mode on Escape only when the reader had nothing to close', async () => {
    const { page } = await withOpenBook();
    await page.keyboard.press('Control+Shift+F');
    await expect.poll(() => isFocus(page)).toBe(1);
    await page.evaluate(() => ((window as unknown as { __readerClaimsEscape: boolean }).__readerClaimsEscape = true));
    await page.keyboard.press('Escape');
    expect(await isFocus(page)).toBe(1);
    await page.evaluate(() => ((window as unknown as { __readerClaimsEscape: boolean }).__readerClaimsEscape = false));
    await page.keyboard.press('Escape');
    await expect.poll(() => isFocus(page)).toBe(0);
    // The exit button sits in the corner while focus mode is on.
    await page.keyboard.press('Control+Shift+F');
    await page.getByRole('button', { name: 'Exit focus (Esc)' }).click();
    await expect.poll(() => isFocus(page)).toBe(0);
  });

  it('toggles focus mode only with a document open', async () => {
    const { page } = await startApp(new FakeLibrary(), {}, { init: RECORD_COMMANDS });
    await page.getByRole('heading', { name: 'Read anything in any language' }).waitFor();
    await page.keyboard.press('Control+Shift+F');
    await settled(page);
    expect(await isFocus(page)).toBe(0);
  });

  it('writes shortcuts with Ctrl and "+"', async () => {
    const { page } = await withOpenBook();
    expect(await page.getByRole('button', { name: 'Open PDF' }).first().getAttribute('title')).toBe(
      'Open PDF (Ctrl+O)',
    );
    expect(await page.getByRole('button', { name: 'Settings' }).getAttribute('title')).toBe(
      'Settings (Ctrl+,)',
    );
    expect(
      await page.getByRole('button', { name: 'Distraction-free reading' }).getAttribute('title'),
    ).toBe('Distraction-free (Shift+Ctrl+F)');
    await page.keyboard.press('Control+,');
    await page.getByRole('button', { name: 'Shortcuts' }).click();
    const rows = await page.locator('.shortcut-table tr').evaluateAll((trs) =>
      trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)),
    );
    expect(rows.slice(0, 2)).toEqual([
      ['Ctrl+O', 'Open a PDF'],
      ['Ctrl+F', 'Search the document'],
    ]);
    expect(rows.map((r) => r[0])).toEqual([
      'Ctrl+O', 'Ctrl+F', 'T', 'E', 'G', 'V', 'A', 'N', 'S', 'B', 'Ctrl+=', 'Ctrl+-', 'Ctrl+0',
      '←', '→', 'Ctrl+\\', 'Shift+Ctrl+F', 'Ctrl+,', 'escape',
    ]);
  });
});

describe('shortcuts on a Mac (Command)', () => {
  it('takes Command as the modifier and writes ⌘', async () => {
    const { page, native } = await withOpenBook('MacIntel');
    expect(await page.evaluate(() => document.documentElement.classList.contains('platform-mac'))).toBe(
      true,
    );
    await page.keyboard.press('Control+o');
    await page.keyboard.press('Control+f');
    await settled(page);
    expect(dialogs(native)).toBe(0);
    expect(await commands(page)).toEqual([]);
    await page.keyboard.press('Meta+o');
    await expect.poll(() => dialogs(native)).toBe(1);
    await page.keyboard.press('Meta+f');
    expect(await commands(page)).toEqual(['search']);
    expect(await page.getByRole('button', { name: 'Open PDF' }).first().getAttribute('title')).toBe(
      'Open PDF (⌘O)',
    );
  });
});
