/// <reference types="node" />
// The first start: onboarding with the language packs unreachable, through to the library.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { LanguagePack, Settings } from '../api/types';
import { HOLD, type NativeCall } from './fake_native';
import { baseSettings, book, FakeLibrary } from './fake_library';
import {
  closeSessions,
  savedSettingsText,
  screenshot,
  settled,
  startApp,
  startServer,
  stopServer,
  toastTexts,
} from './session';
import { documentOf } from '../stores/testing_documents';

beforeAll(startServer);
afterAll(stopServer);
afterEach(closeSessions);

function firstRunSettings(): Settings {
  const settings = baseSettings();
  settings.translation.targetSet = false;
  settings.learning = { languages: [], level: '', onboarded: false, tip: '', starter: '' };
  return settings;
}

describe('first start', () => {
  it('goes through onboarding with the packs offline to the library', async () => {
    const library = new FakeLibrary(firstRunSettings());
    const { native, page } = await startApp(library);

    await page.getByRole('heading', { name: 'What do you want to learn to read?' }).waitFor();
    await page
      .getByText(
        "Can't reach Zorvane right now, so the starter books aren't listed. You can still choose a language.",
      )
      .waitFor();
    // The first start took the browser's language as the translation target.
    expect(JSON.parse(savedSettingsText(native, 0)).translation).toMatchObject({
      targetLanguage: 'en',
      targetSet: true,
    });
    expect(await page.getByRole('button', { name: 'Continue' }).isDisabled()).toBe(true);

    const picker = page.getByLabel('Choose a language');
    await picker.selectOption('es');
    await picker.selectOption('fr');
    await picker.selectOption('es'); // already chosen: nothing changes
    const spanish = page.getByRole('button', { name: /^Spanish/ });
    const french = page.getByRole('button', { name: /^French/ });
    expect(await spanish.getAttribute('aria-pressed')).toBe('true');
    expect(await french.locator('.tile-mark').textContent()).toBe('2');
    // Removing Spanish makes French the main language: its mark becomes the check.
    await spanish.click();
    await expect.poll(() => spanish.count()).toBe(0);
    expect(await french.locator('.tile-mark svg').count()).toBe(1);
    await screenshot(page, 'onboarding-languages-offline');

    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('heading', { name: 'How much French can you read?' }).waitFor();
    await page
      .getByRole('radiogroup', { name: 'How much French you can read' })
      .getByLabel(/Short, simple texts/)
      .check();
    await page.getByLabel('Translate and explain in').selectOption('de');
    await page
      .getByText(
        "Can't load the starter books right now. Once you're online, they're in your library. You can also open a PDF of your own.",
      )
      .waitFor();
    await screenshot(page, 'onboarding-level-offline');

    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('heading', { name: 'Read anything in any language' }).waitFor();

    const expected = JSON.parse(savedSettingsText(native, 0)) as Settings;
    expected.learning.onboarded = true;
    expected.learning.languages = ['fr'];
    expected.learning.level = 'intermediate';
    expected.learning.tip = 'word';
    expected.translation.targetLanguage = 'de';
    expected.translation.targetSet = true;
    expected.translation.style = 'learning';
    expected.learning.starter = '';
    expect(native.sent('save_settings')).toHaveLength(2);
    expect(savedSettingsText(native, 1)).toBe(JSON.stringify(expected));
    expect(native.sent('download_starter_book')).toEqual([]);
    await native.waitForCalls('take_pending_files');
    expect(await toastTexts(page)).toContain('not available yet');
    expect(native.pageErrors).toEqual([]);
    expect(native.violations).toEqual([]);
    await screenshot(page, 'library-welcome');
  });

  it('skipping saves only onboarded, and files handed over meanwhile open afterwards', async () => {
    const library = new FakeLibrary(firstRunSettings());
    const { native, page } = await startApp(library);
    await page.getByRole('button', { name: 'Skip for now' }).waitFor();
    await native.waitForCalls('save_settings');

    library.pending.push('/home/reader/Books/Der Prozess.pdf');
    await native.emit('files-opened');
    await settled(page);
    expect(native.sent('take_pending_files')).toEqual([]);

    const before = JSON.parse(savedSettingsText(native, 0)) as Settings;
    await page.getByRole('button', { name: 'Skip for now' }).click();
    await native.waitForCalls('open_document');
    before.learning.onboarded = true;
    expect(savedSettingsText(native, 1)).toBe(JSON.stringify(before));
    expect(native.sent('open_document')).toEqual([{ path: '/home/reader/Books/Der Prozess.pdf' }]);
    await page.locator('.top-bar-title', { hasText: 'Der Prozess' }).waitFor();
  });

  it('keeps onboarding on screen when saving fails', async () => {
    const library = new FakeLibrary(firstRunSettings());
    let saves = 0;
    const { page } = await startApp(library, {
      save_settings: (args) => {
        saves += 1;
        if (saves > 1) throw { kind: 'database', message: 'Database error: disk full', retryable: false };
        return args.settings;
      },
    });
    await page.getByRole('button', { name: 'Skip for now' }).click();
    await page.locator('.toast.error', { hasText: 'Database error: disk full' }).waitFor();
    expect(await page.getByRole('heading', { name: 'What do you want to learn to read?' }).isVisible()).toBe(
      true,
    );
  });

  it('starts reading the starter book picked for the level when the packs are online', async () => {
    const pack: LanguagePack = {
      language: 'es',
      name: 'Spanish',
      variety: 'Latin American',
      tagline: 'Stories from Mexico and the Andes',
      tips: [],
      books: [
        {
          id: 'es-begin',
          level: 'beginner',
          title: 'El perro',
          titleEn: 'The dog',
          author: '',
          license: 'CC BY',
          firstPage: 3,
          sha256: 'sha-es-begin',
          size: 1000,
          documentId: null,
        },
        {
          id: 'es-adv',
          level: 'advanced',
          title: 'Niebla',
          titleEn: 'Mist',
          author: 'Unamuno',
          license: 'PD',
          firstPage: 7,
          sha256: 'sha-es-adv',
          size: 0,
          documentId: null,
        },
      ],
    };
    const library = new FakeLibrary(firstRunSettings());
    let download: NativeCall | undefined;
    const { native, page } = await startApp(library, {
      list_language_packs: () => ({ packs: [pack], offline: false }),
      download_starter_book: (_args, call) => {
        download = call;
        return HOLD;
      },
    });
    const tile = page.getByRole('button', { name: /^Spanish/ });
    await tile.waitFor();
    expect(await tile.textContent()).toContain('Stories from Mexico and the Andes');
    expect(await tile.textContent()).toContain('Starter books');
    await tile.click();
    await page.getByRole('button', { name: 'Continue' }).click();
    // An intermediate reader gets the easier book before the harder one.
    await page.getByLabel(/Short, simple texts/).check();
    await page.getByText('Your first book', { exact: true }).waitFor();
    expect(await page.locator('.first-book').textContent()).toContain('El perro');
    await page.getByRole('button', { name: 'Start reading' }).click();
    // The download is under way on the library's shelf when it ends.
    await page.locator('.starter-row', { hasText: 'El perro' }).getByText(/^Adding…/).waitFor();
    const entry = book('starter-doc', { title: 'El perro', fileHash: 'sha-es-begin' });
    library.books.push(entry);
    await native.reply(download!, { value: documentOf(entry) });

    await page.locator('.top-bar-title', { hasText: 'El perro' }).waitFor();
    expect(download?.args).toEqual({
      book: { id: 'es-begin', language: 'es', title: 'El perro', sha256: 'sha-es-begin' },
    });
    expect(native.sent('download_starter_book')).toHaveLength(1);
    const saves = native.sent('save_settings').map((a) => (a.settings as Settings).learning);
    expect(saves.at(-2)).toMatchObject({ onboarded: true, languages: ['es'], starter: 'es-begin' });
    expect(saves.at(-1)?.starter).toBe('');
    expect(native.sent('reopen_document')).toEqual([{ id: 'starter-doc' }]);
  });
});
