/// <reference types="node" />
// The root's own duties: notice bars from the remote configuration, native events, the warm-up
// call, the version label and the toast list.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { RemoteConfig } from '../api/types';
import { book, FakeLibrary } from './fake_library';
import { closeSessions, screenshot, settled, startApp, startServer, stopServer } from './session';

beforeAll(startServer);
afterAll(stopServer);
afterEach(closeSessions);

const config = (extra: Partial<RemoteConfig>): RemoteConfig => ({
  updateRequired: false,
  minAppVersion: null,
  hostedAiPaused: false,
  announcement: null,
  guestNudgeAfter: 5,
  ...extra,
});

describe('the root', () => {
  it('shows the update-required bar and an announcement until it is closed', async () => {
    const { page } = await startApp(new FakeLibrary(), {
      remote_config: () =>
        config({ updateRequired: true, hostedAiPaused: true, announcement: 'Maintenance tonight.' }),
    });
    await page
      .getByRole('alert')
      .filter({ hasText: 'This version of Zorvane needs an update.' })
      .waitFor();
    expect(await page.getByRole('button', { name: 'Update now' }).isEnabled()).toBe(true);
    // The paused bar gives way to the update bar.
    expect(await page.getByText("Zorvane's AI is paused for now.", { exact: false }).count()).toBe(0);
    const announcement = page.locator('.notice-bar.announcement');
    expect(await announcement.textContent()).toContain('Maintenance tonight.');
    await screenshot(page, 'notice-bars');
    await announcement.getByRole('button', { name: 'Close' }).click();
    expect(await announcement.count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('dismissedAnnouncement'))).toBe(
      'Maintenance tonight.',
    );
  });

  it('shows the paused bar without an update required', async () => {
    const { page } = await startApp(new FakeLibrary(), {
      remote_config: () => config({ hostedAiPaused: true }),
    });
    await page
      .getByText(
        "Zorvane's AI is paused for now. Reading works, and translations you've already seen are still here.",
      )
      .waitFor();
  });

  it('asks for the remote configuration on focus at most once an hour and warms up OCR', async () => {
    const { page, native } = await startApp(new FakeLibrary(), { remote_config: () => config({}) });
    await page.getByRole('heading', { name: 'Read anything in any language' }).waitFor();
    await page.evaluate(() => {
      window.dispatchEvent(new Event('focus'));
      window.dispatchEvent(new Event('focus'));
    });
    await settled(page);
    expect(native.sent('remote_config')).toHaveLength(1);
    await native.waitForCalls('warm_up_ocr', 1, 6_000);
  });

  it('tells what a sync pass brought', async () => {
    const { page, native } = await startApp(new FakeLibrary(undefined, [book('faust', { title: 'Faust' })]));
    await page.getByRole('heading', { name: 'Library' }).waitFor();
    await native.emit('sync-applied', { sent: 0, received: 1, books: ['Faust'], positions: [] });
    await page.getByText('“Faust” arrived from your other device.').waitFor();
    await page.locator('.toast', { hasText: 'arrived' }).getByRole('button', { name: 'Dismiss' }).click();
    expect(await page.getByText('“Faust” arrived from your other device.').count()).toBe(0);
  });

  it('shows what a background pass set aside, with nothing else arrived', async () => {
    const { page, native } = await startApp(new FakeLibrary());
    await page.getByRole('heading', { name: 'Read anything in any language' }).waitFor();
    const message =
      'A change was too large for the server, so it was not sent to your other devices. It stays on this device; once it is shorter, it is sent again.';
    await native.emit('sync-applied', {
      sent: 0,
      received: 0,
      books: [],
      positions: [],
      failure: { kind: 'unsupported', message, retryable: false },
    });
    await page.locator('.toast.error', { hasText: message }).waitFor();
    await screenshot(page, 'sync-set-aside');
  });

  it('labels the build it runs', async () => {
    const { page } = await startApp(new FakeLibrary());
    const label = page.locator('.version-label');
    await label.waitFor();
    expect(await label.textContent()).toMatch(/^v0\.9\.9 · \w+$/);
    expect(await label.getAttribute('title')).toMatch(
      /^Zorvane 0\.9\.9, built \d{4}-\d{2}-\d{2} from commit \w+$/,
    );
  });
});
