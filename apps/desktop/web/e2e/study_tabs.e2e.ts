/// <reference types="node" />
// The AI panel's Notes, Saved and Words tabs in the built front end: when an opened note or
// sentence last changed, a saved page translation opened to its original and origin, the current
// page's group kept in view, and failed word changes reported.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { SavedPageText, VocabularyEntry } from '../api/types';
import type { Handler } from './fake_native';
import { buildPdf, prose } from './reader_pdfs';
import { note, sentence, SIGNED_OUT } from './records';
import { closeReaders, startReader, startReaderServer, stopReaderServer, waitForDrawn } from './reader_session';
import { screenshot, toastTexts } from './session';

beforeAll(startReaderServer);
afterAll(stopReaderServer);
afterEach(closeReaders);

const CHANGED = '2026-03-04T10:20:00Z';

const pageText = (page: number, source: SavedPageText['source']): SavedPageText => ({
  page,
  text: `Originaltext der Seite ${page}.`,
  translation: `Translation of page ${page}.`,
  source,
  createdAt: '2026-01-01T00:00:00Z',
});

async function openBook(handlers: Record<string, Handler>, pages = 1) {
  const session = await startReader(
    buildPdf(Array.from({ length: pages }, (_, i) => ({ lines: i === 0 ? prose(['Der Hund schläft.']) : [] }))),
    {
      settings: (s) => void (s.learning.tip = 'done'),
      book: { sourceLanguage: 'de' },
      handlers: { account_status: () => SIGNED_OUT, ...handlers },
    },
  );
  await waitForDrawn(session.page, [1]);
  return session;
}

const tab = (page: Page, name: RegExp) => page.getByRole('tab', { name }).click();

/** The group of `page` lies inside its tab's scrolling list. */
function groupInView(page: Page, label: string) {
  return page.evaluate((l) => {
    const group = [...document.querySelectorAll('.note-group')].find((g) =>
      g.querySelector('header button')?.textContent?.trim() === l,
    );
    const list = group?.closest('.notes');
    if (!group || !list) return false;
    const g = group.getBoundingClientRect();
    const v = list.getBoundingClientRect();
    return g.top >= v.top - 1 && g.top < v.bottom;
  }, label);
}

describe('notes and saved items', () => {
  it('shows when an opened note and an opened sentence last changed, and nothing for an unreadable time', async () => {
    const { page } = await openBook({
      list_notes: () => [note('a', 1, CHANGED), note('b', 1, 'not a time')],
      list_saved: () => ({ sentences: [sentence('s', 1, CHANGED)], pageTexts: [], saving: true }),
    });
    await tab(page, /^Notes/);
    await page.getByRole('button', { name: 'note a' }).click();
    const time = page.locator('.note.open time');
    expect(await time.getAttribute('datetime')).toBe(CHANGED);
    expect(await time.textContent()).toMatch(/2026/);
    await page.getByRole('button', { name: 'note a' }).click();
    await page.getByRole('button', { name: 'note b' }).click();
    await page.getByRole('button', { name: 'Edit note' }).waitFor();
    expect(await page.locator('.note.open time').count()).toBe(0);

    await tab(page, /^Saved/);
    await page.getByRole('button', { name: /Satz s\./ }).click();
    expect(await page.locator('.note.open time').getAttribute('datetime')).toBe(CHANGED);
    expect(await page.getByRole('button', { name: 'Copy sentence' }).count()).toBe(1);
  });

  it.each([
    ['ai', 'Read from the page image by the AI'],
    ['ocr', 'From the recognized text'],
    ['text', null],
  ] as const)('opens a saved page translation read as %s to its original and origin', async (source, origin) => {
    const { page, native } = await openBook({
      list_saved: () => ({ sentences: [], pageTexts: [pageText(1, source)], saving: true }),
    });
    await native.page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await tab(page, /^Saved/);
    const item = page.locator('.note').filter({ hasText: 'Page translation' });
    expect(await item.getByText('Original').count()).toBe(0);
    await item.getByRole('button', { name: /Translation of page 1\./ }).click();
    await item.getByText('Original', { exact: true }).waitFor();
    const original = item.getByText('Originaltext der Seite 1.');
    expect(await original.getAttribute('lang')).toBe('de');
    for (const text of ['Read from the page image by the AI', 'From the recognized text']) {
      expect(await item.getByText(text).count()).toBe(text === origin ? 1 : 0);
    }
    await item.getByRole('button', { name: 'Copy original text' }).click();
    await expect.poll(() => toastTexts(page)).toContain('Copied');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('Originaltext der Seite 1.');
    await item.getByRole('button', { name: 'Copy translation' }).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe('Translation of page 1.');
  });

  it("keeps the current page's group in view on the Notes and Saved tabs", async () => {
    const notes = Array.from({ length: 30 }, (_, i) => [note(`${i}a`, i + 1), note(`${i}b`, i + 1)]).flat();
    const sentences = Array.from({ length: 30 }, (_, i) => sentence(`${i}`, i + 1));
    const { page } = await openBook(
      {
        list_notes: () => notes,
        list_saved: () => ({ sentences, pageTexts: [], saving: true }),
      },
      30,
    );
    await page.getByLabel('Page number').fill('24');
    await page.getByLabel('Page number').press('Enter');
    await tab(page, /^Notes/);
    await expect.poll(() => groupInView(page, 'Page 24')).toBe(true);
    expect(await groupInView(page, 'Page 1')).toBe(false);
    await screenshot(page, 'study-notes-current-group');
    await tab(page, /^Saved/);
    await expect.poll(() => groupInView(page, 'Page 24')).toBe(true);
    await page.getByLabel('Page number').fill('3');
    await page.getByLabel('Page number').press('Enter');
    await expect.poll(() => groupInView(page, 'Page 3')).toBe(true);
  });
});

describe('saved words', () => {
  const entry: VocabularyEntry = {
    id: 'w1',
    language: 'de',
    surfaceForm: 'Hund',
    lemma: null,
    translation: 'dog',
    notes: null,
    familiarity: 'new',
    createdAt: '2026-01-01T00:00:00Z',
    contexts: [],
  };

  it('reports a failed delete and familiarity change and keeps the word as it was', async () => {
    const refused = { kind: 'database', message: 'Database error: locked', retryable: false };
    const { page } = await openBook({
      list_vocabulary: () => [entry],
      delete_vocabulary: () => {
        throw refused;
      },
      set_vocabulary_familiarity: () => {
        throw refused;
      },
    });
    await tab(page, /^Words/);
    await page.getByRole('button', { name: 'Delete Hund' }).click();
    await expect.poll(() => toastTexts(page)).toEqual(['Database error: locked']);
    await page.getByRole('group', { name: 'Familiarity' }).getByRole('button', { name: 'Known' }).click();
    await expect.poll(() => toastTexts(page)).toEqual(['Database error: locked', 'Database error: locked']);
    expect(await page.locator('.vocab-entry').count()).toBe(1);
    expect(await page.getByRole('button', { name: 'New' }).getAttribute('aria-pressed')).toBe('true');
    expect(await page.locator('.toast.error').count()).toBe(2);
  });
});
