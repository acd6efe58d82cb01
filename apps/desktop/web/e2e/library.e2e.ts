/// <reference types="node" />
// The library screen: folders with Undo, the folder menu, missing files, removing books, the
// filters, and the drop of files onto the window.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DRAG_EVENTS } from '../api/events';
import { book, FakeLibrary } from './fake_library';
import {
  closeSessions,
  screenshot,
  settled,
  startApp,
  startServer,
  stopServer,
  toastTexts,
} from './session';

beforeAll(startServer);
afterAll(stopServer);
afterEach(closeSessions);

function shelf() {
  const now = Date.now();
  return new FakeLibrary(undefined, [
    book('faust', {
      title: 'Faust',
      sourceLanguage: 'de',
      lastOpenedAt: new Date(now - 2 * 3_600_000).toISOString(),
      progress: {
        documentId: 'faust',
        pageNumber: 31,
        scrollFraction: 0,
        zoom: 1,
        viewMode: 'continuous',
        rotation: 0,
      },
    }),
    book('quijote', { title: 'Don Quijote', sourceLanguage: 'es' }),
    book('odes', { title: 'Odes', sourceLanguage: 'es' }),
    book('gone', { title: 'Lost Book', fileMissing: true, filePath: '/media/usb/lost.pdf' }),
  ]);
}

const grid = (page: Page) =>
  page.locator('.library-grid .book .book-title').allTextContents();

const tab = (page: Page, name: RegExp) => page.getByRole('tab', { name });

async function moveInto(page: Page, title: string, folder: string) {
  await page.locator('.book', { hasText: title }).hover();
  await page.getByRole('button', { name: `Move ${title} to a folder` }).click();
  await page.getByRole('menu', { name: 'Move to folder' }).getByRole('menuitem', { name: folder }).click();
}

describe('the library screen', () => {
  it('shows each book with its progress, last opening and language', async () => {
    const { page, native } = await startApp(shelf());
    await page.getByRole('heading', { name: 'Library' }).waitFor();
    expect(await grid(page)).toEqual(['Faust', 'Don Quijote', 'Odes', 'Lost Book']);
    const faust = page.locator('.book', { hasText: 'Faust' });
    expect(await faust.locator('.book-meta').textContent()).toBe('120 pages · 2 hours ago');
    expect(await faust.getByRole('progressbar').getAttribute('aria-label')).toBe('25% read');
    expect(await faust.locator('.language-badge').textContent()).toBe('German');
    expect(await page.locator('.book', { hasText: 'Odes' }).locator('.book-meta').textContent()).toBe(
      '120 pages · Never opened',
    );
    expect(native.pageErrors).toEqual([]);
    expect(native.violations).toEqual([]);
    await screenshot(page, 'library-grid');
  });

  it('creates, fills, renames and deletes a folder, and Undo brings it back with its books', async () => {
    const library = shelf();
    const { page, native } = await startApp(library);
    await page.getByRole('heading', { name: 'Library' }).waitFor();

    await page.getByRole('button', { name: 'New folder' }).click();
    await page.getByLabel('New folder name').fill('Poems');
    await page.getByLabel('New folder name').press('Enter');
    await tab(page, /Poems 0/).waitFor();
    expect(await tab(page, /Poems/).getAttribute('aria-selected')).toBe('true');
    await page
      .getByText('No books in this folder yet. Use the folder button on a book to move it here.')
      .waitFor();

    await tab(page, /All books/).click();
    await moveInto(page, 'Odes', 'Poems');
    await moveInto(page, 'Faust', 'Poems');
    await tab(page, /Poems 2/).click();
    expect(await grid(page)).toEqual(['Faust', 'Odes']);

    // A name already taken is refused and the field stays open for correcting.
    await page.getByRole('button', { name: 'New folder' }).click();
    await page.getByLabel('New folder name').fill('poems');
    await page.getByLabel('New folder name').press('Enter');
    await page.locator('.toast.error', { hasText: 'There\'s already a folder called "poems".' }).waitFor();
    expect(await page.getByLabel('New folder name').isVisible()).toBe(true);
    await page.getByLabel('New folder name').press('Escape');

    await page.getByRole('button', { name: 'Rename folder' }).click();
    const rename = page.getByLabel('New name for Poems');
    expect(await rename.inputValue()).toBe('Poems');
    await rename.fill('Verse');
    await rename.press('Enter');
    await tab(page, /Verse 2/).waitFor();
    const oldId = library.folderNamed('Verse')?.id;

    await page.getByRole('button', { name: 'Delete folder' }).click();
    await page.getByText('Deleted the folder "Verse". Its books are still in your library.').waitFor();
    expect(await grid(page)).toEqual(['Faust', 'Don Quijote', 'Odes', 'Lost Book']);
    expect(await tab(page, /Verse/).count()).toBe(0);
    await screenshot(page, 'library-folder-deleted');

    await page.getByRole('button', { name: 'Undo' }).click();
    await tab(page, /Verse 2/).waitFor();
    expect(await tab(page, /Verse/).getAttribute('aria-selected')).toBe('true');
    expect(await grid(page)).toEqual(['Faust', 'Odes']);
    const again = library.folderNamed('Verse');
    expect(again?.id).not.toBe(oldId);
    expect(library.books.filter((b) => b.folderId === again?.id).map((b) => b.id).sort()).toEqual([
      'faust',
      'odes',
    ]);
    expect(native.sent('move_to_folder').slice(-2)).toEqual([
      { documentId: 'faust', folderId: again?.id },
      { documentId: 'odes', folderId: again?.id },
    ]);
    expect(await page.getByText(/^Deleted the folder/).count()).toBe(0);
  });

  it('takes a book out of its folder and creates a folder from the book menu', async () => {
    const library = shelf();
    const { page } = await startApp(library);
    await page.getByRole('heading', { name: 'Library' }).waitFor();
    await page.locator('.book', { hasText: 'Odes' }).hover();
    await page.getByRole('button', { name: 'Move Odes to a folder' }).click();
    await page.getByRole('menuitem', { name: 'New folder' }).click();
    await page.getByRole('menu').getByLabel('New folder name').fill('Lyrik');
    await page.getByRole('menu').getByLabel('New folder name').press('Enter');
    await tab(page, /Lyrik 1/).waitFor();
    expect(library.books.find((b) => b.id === 'odes')?.folderId).toBe(library.folderNamed('Lyrik')?.id);
    await moveInto(page, 'Odes', 'No folder');
    await tab(page, /Lyrik 0/).waitFor();
    // Escape and a press outside close the menu.
    await page.locator('.book', { hasText: 'Faust' }).hover();
    await page.getByRole('button', { name: 'Move Faust to a folder' }).click();
    await page.keyboard.press('Escape');
    expect(await page.getByRole('menu').count()).toBe(0);
    await page.getByRole('button', { name: 'Move Faust to a folder' }).click();
    await page.getByRole('heading', { name: 'Library' }).click();
    expect(await page.getByRole('menu').count()).toBe(0);
  });

  it('cannot open a missing file, and tells why when a file vanished meanwhile', async () => {
    const library = shelf();
    const { page, native } = await startApp(library);
    await page.getByRole('heading', { name: 'Library' }).waitFor();
    const lost = page.locator('.book', { hasText: 'Lost Book' });
    expect(await lost.getAttribute('class')).toContain('missing');
    expect(await lost.locator('.book-meta').textContent()).toBe('File not found');
    expect(await lost.locator('.book-open').isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Sync Lost Book to my devices' }).isDisabled()).toBe(true);

    library.books.find((b) => b.id === 'quijote')!.fileMissing = true;
    await page.locator('.book', { hasText: 'Don Quijote' }).locator('.book-open').click();
    await page
      .locator('.toast.error', {
        hasText: 'Not found: /home/reader/Books/quijote.pdf (the file was moved or deleted)',
      })
      .waitFor();
    expect(await page.locator('.app.reading').count()).toBe(0);
    expect(native.sent('reopen_document')).toEqual([{ id: 'quijote' }]);
  });

  it('removes a book from the grid without asking', async () => {
    const library = shelf();
    const { page, native } = await startApp(library);
    await page.getByRole('heading', { name: 'Library' }).waitFor();
    await page.locator('.book', { hasText: 'Odes' }).hover();
    await page.getByRole('button', { name: 'Remove Odes from library' }).click();
    await expect.poll(() => grid(page)).toEqual(['Faust', 'Don Quijote', 'Lost Book']);
    expect(native.sent('remove_document')).toEqual([{ id: 'odes' }]);
  });

  it('filters by search and language, and drops a language nobody has any more', async () => {
    const library = shelf();
    const { page } = await startApp(library);
    await page.getByRole('heading', { name: 'Library' }).waitFor();
    const languages = page.getByLabel('Show books in');
    expect(await languages.locator('option').allTextContents()).toEqual([
      'All languages',
      'German (1)',
      'Spanish (2)',
    ]);
    await languages.selectOption('es');
    expect(await grid(page)).toEqual(['Don Quijote', 'Odes']);
    await page.getByLabel('Search library').fill('faust');
    await page.getByText('No books match.').waitFor();
    await page.getByRole('button', { name: 'Clear search' }).click();
    expect(await grid(page)).toEqual(['Faust', 'Don Quijote', 'Odes', 'Lost Book']);

    await languages.selectOption('de');
    await page.locator('.book', { hasText: 'Faust' }).hover();
    await page.getByRole('button', { name: 'Remove Faust from library' }).click();
    await expect.poll(() => grid(page)).toEqual(['Don Quijote', 'Odes', 'Lost Book']);
    expect(await languages.inputValue()).toBe('');
  });

  it('asks a guest to sign in instead of syncing a book', async () => {
    const { page, native } = await startApp(shelf());
    await page.getByRole('heading', { name: 'Library' }).waitFor();
    await page.locator('.book', { hasText: 'Odes' }).hover();
    await page.getByRole('button', { name: 'Sync Odes to my devices' }).click();
    await settled(page);
    expect(native.sent('set_book_sync')).toEqual([]);
  });
});

describe('an empty library', () => {
  it('offers the starter shelves of the learning languages', async () => {
    const pack = (language: string, name: string, ids: string[]) => ({
      language,
      name,
      variety: '',
      tagline: '',
      tips: [{ title: 'Vowels', body: 'Every vowel is said.' }],
      books: ids.map((id) => ({
        id,
        level: 'beginner',
        title: `Libro ${id}`,
        titleEn: `Book ${id}`,
        author: 'Anon',
        license: 'PD',
        firstPage: 1,
        sha256: id,
        size: 0,
        documentId: null,
      })),
    });
    const library = new FakeLibrary();
    library.settings.learning.languages = ['es', 'it'];
    const { page } = await startApp(library, {
      list_language_packs: () => ({
        packs: [pack('de', 'German', ['d1']), pack('it', 'Italian', []), pack('es', 'Spanish', ['e1'])],
        offline: false,
      }),
      download_starter_book: () => {
        throw { kind: 'offline', message: "Can't reach the book server.", retryable: true };
      },
    });
    await page.getByRole('heading', { name: 'Start with a story in Spanish' }).waitFor();
    expect(await page.locator('.starter-shelf h3').allTextContents()).toEqual(['Starter books in Spanish']);
    await page.getByText('Every vowel is said.').waitFor();
    await page.getByRole('button', { name: 'Read' }).click();
    await page.locator('.starter-row', { hasText: "Can't reach the book server." }).waitFor();
    await page.locator('.toast.error', { hasText: "Can't reach the book server." }).waitFor();
    await page.getByRole('button', { name: 'Try again' }).waitFor();
    await screenshot(page, 'starter-library');
  });
});

describe('dropping files on the window', () => {
  it('opens the first PDF of a drop and ignores the rest', async () => {
    const { page, native } = await startApp(shelf());
    await page.getByRole('heading', { name: 'Library' }).waitFor();
    const paths = ['/home/reader/Photos', '/home/reader/cover.png', '/home/reader/Das Schloss.PDF'];
    await native.emit(DRAG_EVENTS.enter, { paths });
    await page.getByText('Drop a PDF to open it').waitFor();
    await screenshot(page, 'drop-overlay');
    await native.emit(DRAG_EVENTS.leave);
    await expect.poll(() => page.getByText('Drop a PDF to open it').count()).toBe(0);
    await native.emit(DRAG_EVENTS.over, { position: { x: 10, y: 10 } });
    await page.getByText('Drop a PDF to open it').waitFor();
    await native.emit(DRAG_EVENTS.drop, { paths });
    await page.locator('.top-bar-title', { hasText: 'Das Schloss' }).waitFor();
    expect(native.sent('open_document')).toEqual([{ path: '/home/reader/Das Schloss.PDF' }]);
    expect(await page.getByText('Drop a PDF to open it').count()).toBe(0);
  });

  it('tells that only PDFs open when a drop holds none', async () => {
    const { page, native } = await startApp(shelf());
    await page.getByRole('heading', { name: 'Library' }).waitFor();
    await native.emit(DRAG_EVENTS.drop, { paths: ['/home/reader/a.png', '/home/reader/notes.txt'] });
    await page.getByText('Only PDF files can be opened for now.').waitFor();
    expect(native.sent('open_document')).toEqual([]);
    await native.emit(DRAG_EVENTS.drop, { paths: [] });
    await settled(page);
    expect((await toastTexts(page)).filter((t) => t.startsWith('Only PDF'))).toHaveLength(1);
  });
});

describe('the documents sidebar', () => {
  it('lists the books beside the reader and goes back to the library', async () => {
    const { page } = await startApp(shelf());
    await page.locator('.book', { hasText: 'Odes' }).locator('.book-open').click();
    await page.locator('.app.reading').waitFor();
    expect(await page.getByRole('button', { name: 'Hide documents' }).count()).toBe(0);
    await page.getByRole('button', { name: 'Show documents' }).click();
    const sidebar = page.getByRole('complementary', { name: 'Documents' });
    expect(await sidebar.locator('[aria-current="true"]').textContent()).toBe('Odes');
    await sidebar.getByLabel('Filter documents').fill('quij');
    expect(await sidebar.locator('.sidebar-title').allTextContents()).toEqual(['Don Quijote']);
    await sidebar.getByRole('button', { name: 'Library' }).click();
    await page.getByRole('heading', { name: 'Library' }).waitFor();
  });
});
