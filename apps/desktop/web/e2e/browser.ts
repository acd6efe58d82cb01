/// <reference types="node" />
// Debian's Chromium driven by playwright-core: never a downloaded browser, a fresh context (its
// own storage, cookies and permissions) for every test, nothing that reaches the network on its own.

import { existsSync, readFileSync } from 'node:fs';
import { chromium, type Browser as Chromium, type BrowserContext, type Page } from 'playwright-core';

export const CHROMIUM = '/usr/bin/chromium';

const ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/**
 * Answers of the scripted bridge by command name: a value, an error (record or text), or no
 * answer at all (hold).
 */
export type BridgeScript = Record<string, { value?: unknown; error?: unknown; hold?: boolean }>;

export interface Browser {
  context: BrowserContext;
  page: Page;
  close(): Promise<void>;
}

// Starting Chromium took most of a short test's time, so a test file's tests share one browser
// for each set of extra arguments; each test still gets a context of its own.
const browsers = new Map<string, Promise<Chromium>>();

function sharedChromium(args: string[]): Promise<Chromium> {
  const key = JSON.stringify(args);
  let browser = browsers.get(key);
  if (!browser) {
    browser = chromium.launch({ executablePath: CHROMIUM, args: [...ARGS, ...args], headless: true });
    browsers.set(key, browser);
  }
  return browser;
}

/** Ends the test file's browsers (the tier's setup file calls it after each file). */
export async function closeBrowsers(): Promise<void> {
  const running = [...browsers.values()];
  browsers.clear();
  for (const browser of await Promise.allSettled(running)) {
    if (browser.status === 'fulfilled') await browser.value.close();
  }
}

/**
 * A fresh context of Debian's Chromium, headless at the window size the screens are laid out for;
 * `close` ends the context and everything it stored.
 */
export async function launchChromium(
  options: { args?: string[]; locale?: string } = {},
): Promise<{ context: BrowserContext; close(): Promise<void> }> {
  if (!existsSync(CHROMIUM)) {
    throw new Error(`${CHROMIUM} is missing: install Debian's chromium package (install-deps)`);
  }
  const browser = await sharedChromium(options.args ?? []);
  const context = await browser.newContext({
    viewport: { width: 1440, height: 920 },
    ...(options.locale ? { locale: options.locale } : {}),
  });
  return { context, close: () => context.close() };
}

export async function launchWithBridge(script: BridgeScript): Promise<Browser> {
  const { context, close } = await launchChromium();
  const bridge = readFileSync(new URL('./scripted_bridge.js', import.meta.url), 'utf8');
  await context.addInitScript({
    content: `window.__BRIDGE_SCRIPT__ = ${JSON.stringify(script)};\n${bridge}`,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  return { context, page, close };
}
