/// <reference types="node" />
// The feedback panel and the AI-report panel: what the record holds, guests sent to sign in, a
// failed send kept in the panel.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { APP_VERSION } from '../api/product';
import type { FeedbackRecord } from '../api/types';
import { FakeLibrary } from './fake_library';
import { buildPdf, prose } from './reader_pdfs';
import { closeReaders, startReader, startReaderServer, stopReaderServer, waitForDrawn } from './reader_session';
import { closeSessions, screenshot, startApp, startServer, stopServer, toastTexts } from './session';

beforeAll(async () => {
  await startServer();
  await startReaderServer();
});
afterAll(async () => {
  await stopServer();
  await stopReaderServer();
});
afterEach(async () => {
  await closeSessions();
  await closeReaders();
});

const SIGNED_IN = {
  signedIn: true,
  account: {
    id: 'a1',
    email: 'reader@example.org',
    plan: 'free',
    planName: null,
    voice: { available: false, maxRecordingSeconds: 30, live: false, liveMaxMinutes: 10 },
  },
  offline: false,
};
const SIGNED_OUT = { signedIn: false, account: null, offline: false };

function reportAi(page: Page, detail: { feature: string; model: string | null; input: string | null; output: string }) {
  return page.evaluate((d) => window.dispatchEvent(new CustomEvent('report-ai', { detail: d })), detail);
}

const utf8Length = (text: string) => Buffer.byteLength(text, 'utf8');

describe('feedback panel', () => {
  it('sends a note from the library with its context and no image, and keeps a failed one', async () => {
    let fail = true;
    const { native, page } = await startApp(new FakeLibrary(), {
      account_status: () => SIGNED_IN,
      send_feedback: () => {
        if (fail) throw { kind: 'offline', message: "Can't reach the server.", retryable: true };
        return null;
      },
    });
    await native.waitForCalls('account_status');
    const button = page.getByRole('button', { name: 'Send feedback' });
    await button.click();
    const panel = page.getByRole('dialog', { name: 'Send feedback' });
    expect(await button.getAttribute('aria-expanded')).toBe('true');
    expect(await panel.getByText('Include an image of this page').count()).toBe(0);
    expect(await panel.getByText(/the app version and your device, so we can follow up\.$/).count()).toBe(1);
    const send = panel.getByRole('button', { name: 'Send', exact: true });
    expect(await send.isDisabled()).toBe(true);

    expect(await panel.getByRole('textbox').evaluate((el) => el === document.activeElement)).toBe(true);
    await panel.getByRole('radio', { name: 'Idea' }).check();
    const text = panel.getByPlaceholder('What would make Zorvane better for you?');
    await text.fill('  More fonts, please.  ');
    await text.press('Control+Enter');
    await panel.getByRole('alert').getByText("Can't reach the server.").waitFor();
    expect(await text.inputValue()).toBe('  More fonts, please.  ');

    fail = false;
    await send.click();
    await panel.waitFor({ state: 'detached' });
    expect(await toastTexts(page)).toContain('Thank you! Your feedback was sent.');
    const records = native.sent('send_feedback').map((a) => a.feedback as FeedbackRecord);
    expect(records).toHaveLength(2);
    const record = records[1]!;
    expect(Object.keys(record)).toEqual(['kind', 'message', 'context']);
    expect(record.kind).toBe('idea');
    expect(record.message).toBe('More fonts, please.');
    expect(record.context).toMatchObject({
      appVersion: APP_VERSION,
      platform: 'Desktop',
      screen: 'Library',
      book: null,
      page: null,
      sourceLanguage: null,
      window: '1440×920',
    });
    expect(Object.keys(record.context)).toEqual([
      'appVersion', 'build', 'platform', 'screen', 'book', 'page', 'sourceLanguage', 'targetLanguage', 'window',
    ]);

    // Escape closes; the text typed after a successful send starts empty.
    await button.click();
    expect(await panel.getByRole('textbox').inputValue()).toBe('');
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    expect(native.pageErrors).toEqual([]);
  });

  it('reports an AI answer with a reason, cutting long texts by bytes', async () => {
    const { native, page } = await startApp(new FakeLibrary(), {
      account_status: () => SIGNED_IN,
      send_feedback: () => null,
    });
    await page.getByRole('button', { name: 'Send feedback' }).waitFor();
    const output = 'ж'.repeat(7000);
    await reportAi(page, { feature: 'Translation', model: 'm-1', input: 'x'.repeat(20000), output });
    const panel = page.getByRole('dialog', { name: 'Report AI response' });
    await panel.getByRole('radiogroup', { name: "What's wrong with it" }).waitFor();
    expect(await panel.getByRole('radio', { name: 'Harmful or offensive' }).isChecked()).toBe(true);
    await panel.getByRole('radio', { name: 'Wrong' }).check();
    await screenshot(page, 'feedback-report');
    await panel.getByRole('button', { name: 'Report' }).click();
    await panel.waitFor({ state: 'detached' });
    expect(await toastTexts(page)).toContain("Thank you! We'll review that response.");

    await reportAi(page, { feature: 'Word lookup', model: null, input: null, output: 'short' });
    await panel.getByRole('textbox').fill('  it is a noun ');
    await panel.getByRole('button', { name: 'Report' }).click();
    await panel.waitFor({ state: 'detached' });

    const [first, second] = native.sent('send_feedback').map((a) => a.feedback as FeedbackRecord);
    expect(first!.kind).toBe('ai');
    expect(first!.message).toBe('Wrong');
    expect(first!.context.aiFeature).toBe('Translation');
    expect(first!.context.aiModel).toBe('m-1');
    expect(utf8Length(first!.context.aiInput!)).toBeLessThanOrEqual(1000);
    expect(first!.context.aiInput!.endsWith('…')).toBe(true);
    expect(utf8Length(first!.context.aiOutput!)).toBeLessThanOrEqual(8000);
    expect(first!.context.aiOutput!.endsWith('…')).toBe(true);
    expect(first!.context.aiOutput!.startsWith('жж')).toBe(true);
    expect(second!.message).toBe('Harmful or offensive: it is a noun');
    expect(second!.context.aiInput).toBeNull();
    expect(second!.context.aiOutput).toBe('short');
  });

  it('asks a guest to sign in instead of opening the panel', async () => {
    const { native, page } = await startApp(new FakeLibrary(), { account_status: () => SIGNED_OUT });
    await page.getByRole('button', { name: 'Send feedback' }).waitFor();
    await page.getByRole('button', { name: 'Send feedback' }).click();
    await page.getByRole('dialog', { name: 'Sign in' }).waitFor();
    expect(await page.getByRole('dialog', { name: 'Send feedback' }).count()).toBe(0);
    await page.getByRole('dialog', { name: 'Sign in' }).getByRole('button', { name: 'Not now' }).first().click();

    await reportAi(page, { feature: 'Translation', model: null, input: 'a', output: 'b' });
    await page.getByRole('dialog', { name: 'Sign in' }).waitFor();
    expect(await page.getByRole('dialog', { name: 'Report AI response' }).count()).toBe(0);
    expect(native.sent('send_feedback')).toEqual([]);
  });

  it('sends the reading context with a reduced image of the drawn page, or none when unchecked', async () => {
    const pdf = buildPdf([{ width: 600, height: 800, lines: prose(['Der Hund schläft im Garten.']) }]);
    const { native, page } = await startReader(pdf, {
      book: { sourceLanguage: 'de' },
      handlers: { account_status: () => SIGNED_IN, send_feedback: () => null },
    });
    await waitForDrawn(page, [1]);
    const panel = page.getByRole('dialog', { name: 'Send feedback' });
    for (const include of [true, false]) {
      await page.getByRole('button', { name: 'Send feedback' }).click();
      expect(await panel.getByText(/the book and page you're on, so we can follow up\.$/).count()).toBe(1);
      const check = panel.getByLabel('Include an image of this page');
      if (!include) await check.uncheck();
      await panel.getByRole('textbox').fill('The page looks odd.');
      await panel.getByRole('button', { name: 'Send', exact: true }).click();
      await panel.waitFor({ state: 'detached' });
    }
    const [withImage, without] = native.sent('send_feedback').map((a) => a.feedback as FeedbackRecord);
    expect(withImage!.context).toMatchObject({ screen: 'Reading', book: 'Test book', page: 1, sourceLanguage: 'German' });
    expect(withImage!.image?.startsWith('/9j/')).toBe(true);
    expect(Object.keys(withImage!)).toEqual(['kind', 'message', 'context', 'image']);
    expect(without!.image).toBeUndefined();
  });
});
