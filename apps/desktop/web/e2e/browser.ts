/// <reference types="node" />
// Debian's Chromium driven by playwright-core: never a downloaded browser, a fresh profile for
// every launch, nothing that reaches the network on its own.

import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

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

/**
 * Debian's Chromium on a fresh profile, headless at the window size the screens are laid out for;
 * `close` ends it and drops the profile.
 */
export async function launchChromium(
  options: { args?: string[]; locale?: string } = {},
): Promise<{ context: BrowserContext; close(): Promise<void> }> {
  if (!existsSync(CHROMIUM)) {
    throw new Error(`${CHROMIUM} is missing: install Debian's chromium package (install-deps)`);
  }
  const profile = mkdtempSync(join(tmpdir(), 'zorvane-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    args: [...ARGS, ...(options.args ?? [])],
    headless: true,
    viewport: { width: 1440, height: 920 },
    ...(options.locale ? { locale: options.locale } : {}),
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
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
