/// <reference types="node" />
import { mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Settings } from '../api/types';
import { defaultSettings } from '../stores/testing_settings';
import { launchWithBridge, type Browser, type BridgeScript } from './browser';
import { serveDist, type StaticServer } from './static_server';

const DIST = new URL('../dist', import.meta.url).pathname;
const ARTIFACTS =
  process.env.ZORVANE_ARTIFACTS ??
  new URL('../../../../build/artifacts/browser', import.meta.url).pathname;

const defaults = defaultSettings();
const settings: Settings = {
  ...defaults,
  reading: { ...defaults.reading, theme: 'dark', translationFontSize: 19 },
  translation: { ...defaults.translation, targetSet: true },
  learning: { ...defaults.learning, languages: ['de'], onboarded: true },
};

interface BridgeCall {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
  channels?: Record<string, number>;
}

let server: StaticServer;
let browser: Browser | undefined;
let pageErrors: string[];

beforeAll(async () => {
  server = await serveDist(DIST);
});

afterAll(async () => {
  await server?.close();
});

afterEach(async () => {
  await browser?.close();
  browser = undefined;
});

// The account check never answers, so start-up stays on the boot screen.
async function open(script: BridgeScript) {
  browser = await launchWithBridge({ account_status: { hold: true }, ...script });
  const { page } = browser;
  pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') pageErrors.push(message.text());
  });
  await page.goto(`${server.origin}/`);
  await page.waitForSelector('#root .boot-screen', { state: 'attached' });
  return page;
}

interface BridgeWindow {
  __BRIDGE__: { calls: BridgeCall[]; violations: string[] };
}

const calls = (page: Browser['page']) =>
  page.evaluate(() => (window as unknown as BridgeWindow).__BRIDGE__.calls);
const violations = (page: Browser['page']) =>
  page.evaluate(() => (window as unknown as BridgeWindow).__BRIDGE__.violations);

describe('the built front end in Chromium', () => {
  it('mounts the boot screen and applies the settings that get_settings answers', async () => {
    const page = await open({ get_settings: { value: settings }, client_log: { value: null } });

    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    const sent = await calls(page);
    expect(sent.filter((c) => c.cmd === 'get_settings').map((c) => c.args)).toEqual([{}]);
    expect(
      await page.evaluate(() =>
        document.documentElement.style.getPropertyValue('--translation-font-size'),
      ),
    ).toBe('19px');
    // The dark theme's background reached the boot screen.
    expect(
      await page.$eval('.boot-screen', (el) => getComputedStyle(el).backgroundColor),
    ).toBe('rgb(23, 24, 27)');
    expect(await page.title()).toBe('Zorvane');
    expect(await violations(page)).toEqual([]);
    expect(pageErrors).toEqual([]);

    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, 'boot-screen.png') });
  });

  it('logs an uncaught script error through client_log', async () => {
    const page = await open({ get_settings: { value: settings }, client_log: { value: null } });

    await page.evaluate(() => {
      setTimeout(() => {
        throw new Error('boom');
      }, 0);
    });
    await page.waitForFunction(() =>
      (window as unknown as BridgeWindow).__BRIDGE__.calls.some((c) => c.cmd === 'client_log'),
    );
    const logged = (await calls(page)).filter((c) => c.cmd === 'client_log');
    expect(logged).toHaveLength(1);
    expect(logged[0]?.args.level).toBe('error');
    expect(logged[0]?.args.message).toMatch(/^uncaught: (Uncaught )?Error: boom @ .*:\d+$/);
  });

  it('loads the PDF worker under the page policy', async () => {
    const page = await open({ get_settings: { value: settings } });
    const worker = readdirSync(join(DIST, 'assets')).find((n) => n.startsWith('pdf.worker'));
    expect(worker).toBeDefined();

    // The worker announces itself with a "ready" message once its module has run.
    const first = await page.evaluate(
      (url) =>
        new Promise<unknown>((resolve, reject) => {
          const w = new Worker(url, { type: 'module' });
          w.onmessage = (event) => {
            resolve(event.data);
            w.terminate();
          };
          w.onerror = (event) => reject(new Error(`worker failed: ${event.message}`));
        }),
      `/assets/${worker}`,
    );
    expect(first).toMatchObject({ action: 'ready' });
    expect(await violations(page)).toEqual([]);
  });
});
