/// <reference types="node" />
// One browser session of the built front end over a fake native side, with the helpers the
// screen tests share.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { FakeLibrary } from './fake_library';
import { FakeNative, type Handler } from './fake_native';
import { serveDist, type StaticServer } from './static_server';

export const DIST = new URL('../dist', import.meta.url).pathname;
export const ARTIFACTS =
  process.env.ZORVANE_ARTIFACTS ??
  new URL('../../../../build/artifacts/browser', import.meta.url).pathname;

let server: StaticServer | undefined;
const open: FakeNative[] = [];

export async function startServer(): Promise<void> {
  server ??= await serveDist(DIST);
}

export async function stopServer(): Promise<void> {
  await server?.close();
  server = undefined;
}

export async function closeSessions(): Promise<void> {
  for (const native of open.splice(0)) await native.close();
}

export interface Session {
  native: FakeNative;
  page: Page;
  library: FakeLibrary;
}

/** Starts the app over `library`, with `handlers` in place of the library's own. */
export async function startApp(
  library: FakeLibrary = new FakeLibrary(),
  handlers: Record<string, Handler> = {},
  options: { platform?: string; init?: string } = {},
): Promise<Session> {
  if (!server) throw new Error('startServer() first');
  const native = new FakeNative({ ...library.handlers(), ...handlers });
  open.push(native);
  const page = await native.launch(server.origin, options);
  return { native, page, library };
}

export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, `${name}.png`) });
}

/** The JSON text of the settings sent by the n-th save_settings call (counting from 0). */
export function savedSettingsText(native: FakeNative, index: number): string {
  const args = native.sent('save_settings')[index];
  if (!args) throw new Error(`no save_settings call #${index}: ${native.commandList()}`);
  return JSON.stringify(args.settings);
}

export async function toastTexts(page: Page): Promise<string[]> {
  return page.locator('.toasts .toast-message').allTextContents();
}

/**
 * Returns once the page has run the tasks queued so far and painted a frame, and the fake native
 * side has received what they sent: what a key press, click or event started without waiting on
 * a native answer has then happened. The way to check that something did not happen.
 */
export async function settled(page: Page): Promise<void> {
  await page.evaluate(
    () =>
      new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(), 0))),
  );
  // A second round trip: binding calls made before it have been handed to the test by then.
  await page.evaluate(() => undefined);
}

/**
 * Reads a value until `ms` have passed and fails as soon as it differs from `expected`: for work
 * that was stopped and must not come back later with a result.
 */
export async function expectSteady<T>(read: () => Promise<T>, expected: T, ms: number): Promise<void> {
  const end = Date.now() + ms;
  do {
    const value = await read();
    if (JSON.stringify(value) !== JSON.stringify(expected)) {
      throw new Error(`changed to ${JSON.stringify(value)}, expected it to stay ${JSON.stringify(expected)}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 25));
  } while (Date.now() < end);
}
