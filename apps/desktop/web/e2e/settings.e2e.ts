/// <reference types="node" />
// Every control of the settings dialog sends the whole settings record with exactly its change;
// a failed save puts the previous value back; a fast slider drag ends at its last value.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { APP_VERSION } from '../api/product';
import type { Settings } from '../api/types';
import { baseSettings, FakeLibrary } from './fake_library';
import { HOLD, type NativeCall } from './fake_native';
import {
  closeSessions,
  savedSettingsText,
  screenshot,
  settled,
  startApp,
  startServer,
  stopServer,
} from './session';

beforeAll(startServer);
afterAll(stopServer);
afterEach(closeSessions);

async function openSettings(page: Page, section: string) {
  if ((await page.getByRole('dialog', { name: 'Settings' }).count()) === 0) {
    await page.getByRole('button', { name: 'Settings' }).click();
  }
  await page.getByRole('dialog', { name: 'Settings' }).getByRole('button', { name: section, exact: true }).click();
}

interface Control {
  section: string;
  name: string;
  act: (page: Page) => Promise<void>;
  change: (s: Settings) => void;
}

const select = (label: string, value: string) => (page: Page) =>
  page.getByLabel(label, { exact: true }).selectOption(value).then(() => undefined);
const toggle = (label: string) => (page: Page) => page.getByLabel(label, { exact: true }).click();
const slider = (caption: RegExp) => async (page: Page) => {
  await page.getByLabel(caption).focus();
  await page.keyboard.press('ArrowRight');
};

const CONTROLS: Control[] = [
  { section: 'Reading', name: 'theme', act: select('Theme', 'sepia'), change: (s) => void (s.reading.theme = 'sepia') },
  {
    section: 'Reading',
    name: 'default zoom',
    act: select('Default zoom for new documents', 'fit-page'),
    change: (s) => void (s.reading.defaultZoom = 'fit-page'),
  },
  {
    section: 'Reading',
    name: 'page layout',
    act: select('Page layout', 'single'),
    change: (s) => void (s.reading.viewMode = 'single'),
  },
  {
    section: 'Reading',
    name: 'page spacing',
    act: slider(/^Page spacing: \d+px$/),
    change: (s) => void (s.reading.pageSpacing = 17),
  },
  {
    section: 'Reading',
    name: 'translation text size',
    act: slider(/^Translation text size: \d+px$/),
    change: (s) => void (s.reading.translationFontSize = 16),
  },
  {
    section: 'Reading',
    name: 'look up words',
    act: select('Look up words', 'alt-click'),
    change: (s) => void (s.reading.clickToDefine = 'alt-click'),
  },
  {
    section: 'Reading',
    name: 'reopen last book',
    act: toggle('Reopen the last book on launch'),
    change: (s) => void (s.reading.reopenLastDocument = false),
  },
  {
    section: 'Learning',
    name: 'add a language',
    act: select('Add a language', 'fr'),
    change: (s) => void (s.learning.languages = ['de', 'es', 'fr']),
  },
  {
    section: 'Learning',
    name: 'make the third main',
    act: (page) => page.getByRole('button', { name: 'Make main' }).nth(1).click(),
    change: (s) => void (s.learning.languages = ['fr', 'de', 'es']),
  },
  {
    section: 'Learning',
    name: 'stop learning',
    act: (page) => page.getByRole('button', { name: 'Stop learning German' }).click(),
    change: (s) => void (s.learning.languages = ['fr', 'es']),
  },
  {
    section: 'Learning',
    name: 'level',
    act: select('How much you can read', 'advanced'),
    change: (s) => void (s.learning.level = 'advanced'),
  },
  {
    section: 'Translation',
    name: 'target',
    act: select('Translate into', 'ja'),
    change: (s) => void (s.translation.targetLanguage = 'ja'),
  },
  {
    section: 'Translation',
    name: 'style',
    act: select('Style', 'literary'),
    change: (s) => void (s.translation.style = 'literary'),
  },
  {
    section: 'Translation',
    name: 'scanned pages',
    act: toggle('Translate scanned pages automatically'),
    change: (s) => void (s.translation.autoTranslateScannedPages = true),
  },
  { section: 'AI', name: 'quality', act: select('Quality', 'best'), change: (s) => void (s.ai.quality = 'best') },
  {
    section: 'AI',
    name: 'context',
    act: select('Context sent with a selection', 'minimal'),
    change: (s) => void (s.ai.contextSize = 'minimal'),
  },
  {
    section: 'Privacy',
    name: 'store translations',
    act: toggle('Store translations locally'),
    change: (s) => void (s.privacy.storeTranslations = false),
  },
  {
    section: 'Privacy',
    name: 'surrounding context',
    act: toggle('Send surrounding context'),
    change: (s) => void (s.privacy.sendSurroundingContext = false),
  },
  {
    section: 'Privacy',
    name: 'copy PDFs',
    act: toggle("Copy opened PDFs into the app's library folder"),
    change: (s) => void (s.library.copyImportedFiles = true),
  },
];

function startSettings(): Settings {
  const settings = baseSettings();
  settings.learning.languages = ['de', 'es'];
  return settings;
}

describe('the settings dialog', () => {
  it('saves every control at once with exactly its change', async () => {
    const library = new FakeLibrary(startSettings());
    const { native, page } = await startApp(library);
    await page.getByRole('heading', { name: 'Read anything in any language' }).waitFor();
    expect(native.sent('save_settings')).toEqual([]);

    const expected = structuredClone(library.settings);
    for (const [index, control] of CONTROLS.entries()) {
      await openSettings(page, control.section);
      await control.act(page);
      await native.waitForCalls('save_settings', index + 1);
      control.change(expected);
      expect([control.name, savedSettingsText(native, index)]).toEqual([
        control.name,
        JSON.stringify(expected),
      ]);
    }
    expect(native.sent('save_settings')).toHaveLength(CONTROLS.length);
    // The window follows at once: the theme and the translation size are applied.
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('sepia');
    expect(
      await page.evaluate(() =>
        document.documentElement.style.getPropertyValue('--translation-font-size'),
      ),
    ).toBe('16px');
    await screenshot(page, 'settings-privacy');
  });

  it('lists "Not set" only while no level was chosen, and ignores a language already chosen', async () => {
    const settings = startSettings();
    settings.learning.level = '';
    const { native, page } = await startApp(new FakeLibrary(settings));
    await openSettings(page, 'Learning');
    const level = page.getByLabel('How much you can read', { exact: true });
    expect(await level.locator('option').allTextContents()).toEqual([
      'Not set',
      'Just starting',
      'Short, simple texts',
      'Real books',
    ]);
    await page.getByLabel('Add a language', { exact: true }).selectOption('es');
    await level.selectOption('beginner');
    await native.waitForCalls('save_settings');
    expect(await level.locator('option').allTextContents()).toEqual([
      'Just starting',
      'Short, simple texts',
      'Real books',
    ]);
    expect(native.sent('save_settings')).toHaveLength(1);
  });

  it('puts the previous value back and shows the error when a save fails', async () => {
    const library = new FakeLibrary(startSettings());
    const { native, page } = await startApp(library, {
      save_settings: () => {
        throw { kind: 'database', message: 'Database error: disk I/O error', retryable: false };
      },
    });
    await openSettings(page, 'Reading');
    await page.getByLabel('Theme', { exact: true }).selectOption('dark');
    await page.locator('.toast.error', { hasText: 'Database error: disk I/O error' }).waitFor();
    expect(await page.getByLabel('Theme', { exact: true }).inputValue()).toBe('system');
    expect(await page.evaluate(() => document.documentElement.dataset.theme ?? null)).toBeNull();

    await openSettings(page, 'Privacy');
    await page.getByLabel('Store translations locally', { exact: true }).click();
    await native.waitForCalls('save_settings', 2);
    await expect
      .poll(() => page.getByLabel('Store translations locally', { exact: true }).isChecked())
      .toBe(true);
  });

  it('sends a fast slider drag one save at a time and ends stored and shown at its last value', async () => {
    const library = new FakeLibrary(startSettings());
    const held: NativeCall[] = [];
    const { native, page } = await startApp(library, {
      save_settings: (_args, call) => {
        held.push(call);
        return HOLD;
      },
    });
    await openSettings(page, 'Reading');
    await page.getByLabel(/^Page spacing: \d+px$/).focus();
    for (let i = 0; i < 3; i += 1) await page.keyboard.press('ArrowRight');
    await page.getByText('Page spacing: 19px').waitFor();
    await settled(page);
    expect(held).toHaveLength(1);

    // The native side answers each save in turn; the next one is sent only then.
    for (let i = 0; i < 3; i += 1) {
      await native.waitForCalls('save_settings', i + 1);
      const call = held[i]!;
      const sent = call.args.settings as Settings;
      expect(sent.reading.pageSpacing).toBe(17 + i);
      library.settings = sent;
      await native.reply(call, { value: sent });
      await settled(page);
      expect(await page.getByLabel(/^Page spacing: \d+px$/).inputValue()).toBe('19');
    }
    await settled(page);
    expect(held).toHaveLength(3);
    expect(library.settings.reading.pageSpacing).toBe(19);
    expect(await page.getByText('Page spacing: 19px').isVisible()).toBe(true);
  });

  it('shows the signed-out account with the version and no devices', async () => {
    const { native, page } = await startApp(new FakeLibrary(startSettings()), {
      'plugin:updater|check': () => null,
    });
    await openSettings(page, 'Account');
    await page.getByText('Not signed in').waitFor();
    expect(await page.getByText('Your devices').count()).toBe(0);
    const label = new RegExp(`^${APP_VERSION.replaceAll('.', '\\.')} \\(\\w+, built \\d{4}-\\d{2}-\\d{2}\\)$`);
    expect(await page.getByText(label).count()).toBe(1);
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByText(`You're up to date (version ${APP_VERSION}).`).waitFor();
    // Sign in hands over to the sign-in dialog.
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('dialog', { name: 'Sign in' }).waitFor();
    expect(await page.getByRole('dialog', { name: 'Settings' }).count()).toBe(0);
    await page.getByRole('dialog', { name: 'Sign in' }).getByRole('button', { name: 'Not now' }).last().click();
    expect(await page.getByRole('dialog', { name: 'Sign in' }).count()).toBe(0);
    await openSettings(page, 'Account');
    await page.getByRole('button', { name: 'Terms of Use' }).click();
    await native.waitForCalls('plugin:opener|open_url');
    expect(native.sent('plugin:opener|open_url')).toEqual([{ url: 'https://zorvane.app/terms' }]);
    await page.getByRole('button', { name: 'Close settings' }).click();
    expect(await page.getByRole('dialog', { name: 'Settings' }).count()).toBe(0);
    // The section is remembered while the window lives.
    await openSettings(page, 'Privacy');
    await page.getByRole('button', { name: 'Close settings' }).click();
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByText('Store translations locally').waitFor();
  });

  it('shows a signed-in account; a failing sync status and deletion are told in place', async () => {
    const account = {
      id: 'a1',
      email: 'reader@example.org',
      plan: 'reader',
      planName: null,
      voice: { available: false, maxRecordingSeconds: 0, live: false, liveMaxMinutes: 0 },
    };
    const { page, native } = await startApp(new FakeLibrary(startSettings()), {
      account_status: () => ({ signedIn: true, account, offline: true }),
      sync_status: () => {
        throw { kind: 'offline', message: "Can't reach the sync service.", retryable: true };
      },
      account_delete: () => {
        throw { kind: 'rate_limited', message: 'Too many requests. Try again soon.', retryable: true };
      },
    });
    await openSettings(page, 'Account');
    await page.getByText('Signed in as reader@example.org').waitFor();
    await page.getByText('Plan: Reader').waitFor();
    await page.getByText("You're offline or the server can't be reached", { exact: false }).waitFor();
    await page.getByText("Can't reach the sync service.").waitFor();
    expect(await page.locator('.devices').count()).toBe(0);
    await page.getByText('Not synced yet').waitFor();

    await page.getByRole('button', { name: 'Delete account…' }).click();
    const box = page.getByRole('alertdialog', { name: 'Delete account' });
    await box.getByRole('button', { name: 'Delete my account' }).click();
    await box.getByText('Too many requests. Try again soon.').waitFor();
    expect(await box.getByRole('button', { name: 'Delete my account' }).isEnabled()).toBe(true);
    expect(native.sent('account_delete')).toHaveLength(1);
    await box.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Delete account…' }).waitFor();
    await screenshot(page, 'settings-account-signed-in');
  });
});
