/// <reference types="node" />
// The sign-in dialog: e-mail step, code step, the native side's failures shown in the form, and
// the hand-over to the application store once the code is accepted.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { FakeLibrary } from './fake_library';
import { closeSessions, screenshot, startApp, startServer, stopServer, toastTexts } from './session';

beforeAll(startServer);
afterAll(stopServer);
afterEach(closeSessions);

const ACCOUNT = {
  id: 'a1',
  email: 'reader@example.org',
  plan: 'free',
  planName: 'Free',
  voice: { available: false, maxRecordingSeconds: 30, live: false, liveMaxMinutes: 10 },
};
const SIGNED_OUT = { signedIn: false, account: null, offline: false };
const WRONG_CODE = { kind: 'invalid_code', message: 'That code is wrong or has expired.', retryable: false };

describe('sign-in dialog', () => {
  it('sends the code, verifies six digits and hands the account to the app', async () => {
    let verified = 0;
    const { native, page } = await startApp(new FakeLibrary(), {
      account_status: () => SIGNED_OUT,
      remote_config: () => ({
        updateRequired: false,
        minAppVersion: null,
        hostedAiPaused: false,
        announcement: null,
        guestNudgeAfter: 5,
      }),
      account_start_sign_in: () => null,
      account_verify_code: (args) => {
        verified += 1;
        if (args.code !== '123456' || verified === 1) throw WRONG_CODE;
        return ACCOUNT;
      },
    });
    await native.waitForCalls('account_status');
    await page.evaluate(() => localStorage.setItem('guestAiAnswers', '3'));
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('button', { name: 'Sign in' }).click();
    const dialog = page.getByRole('dialog', { name: 'Sign in' });
    await dialog.getByText('Create a free account').waitFor();

    // Blanks cannot be sent, neither by the button nor by Enter.
    const email = dialog.getByLabel('Email', { exact: true });
    expect(await email.evaluate((el) => el === document.activeElement)).toBe(true);
    await email.fill('   ');
    expect(await dialog.getByRole('button', { name: 'Send code' }).isDisabled()).toBe(true);
    await email.press('Enter');
    expect(native.sent('account_start_sign_in')).toEqual([]);

    await email.fill(' reader@example.org ');
    await email.press('Enter');
    await dialog.getByText('reader@example.org', { exact: true }).waitFor();
    // The e-mail field drops surrounding blanks itself; the native side trims them as well. Calls
    // go out in order, so a send of the blanks would be here too, ahead of this one.
    expect(native.sent('account_start_sign_in')).toEqual([{ email: 'reader@example.org' }]);
    expect(await dialog.getByText(/^We sent a code to reader@example\.org\. It expires/).count()).toBe(1);

    // Only digits, at most six, whatever was pasted.
    const code = dialog.getByLabel('6-digit code');
    expect(await code.evaluate((el) => el === document.activeElement)).toBe(true);
    await code.fill('12 34 56');
    expect(await code.inputValue()).toBe('123456');
    await code.fill('9876543210');
    expect(await code.inputValue()).toBe('987654');
    await code.fill('12345');
    expect(await dialog.getByRole('button', { name: 'Sign in' }).isDisabled()).toBe(true);

    // A refused code: the server's message, the code kept; a new code clears it.
    await code.fill('123456');
    await dialog.getByRole('button', { name: 'Sign in' }).click();
    await dialog.getByRole('alert').getByText(WRONG_CODE.message).waitFor();
    expect(await code.inputValue()).toBe('123456');
    await dialog.getByRole('button', { name: 'Send a new code' }).click();
    await native.waitForCalls('account_start_sign_in', 2);
    await page.waitForFunction(() => (document.querySelector('#sign-in-code') as HTMLInputElement)?.value === '');

    // Back to the address and forward again keeps what was typed.
    await dialog.getByRole('button', { name: 'Use a different email' }).click();
    expect(await dialog.getByLabel('Email', { exact: true }).inputValue()).toBe('reader@example.org');
    await dialog.getByRole('button', { name: 'Send code' }).click();
    await code.fill('123456');
    await screenshot(page, 'sign-in-code');
    await code.press('Enter');

    await dialog.waitFor({ state: 'detached' });
    expect(native.sent('account_verify_code').at(-1)).toEqual({ email: 'reader@example.org', code: '123456' });
    await page.getByText('Signed in as reader@example.org').first().waitFor();
    expect(await toastTexts(page)).toContain('Signed in as reader@example.org');
    expect(await page.evaluate(() => localStorage.getItem('guestAiAnswers'))).toBeNull();

    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('dialog', { name: 'Settings' }).getByText('Signed in as reader@example.org').waitFor();
    expect(native.pageErrors).toEqual([]);
    expect(native.violations).toEqual([]);
  });

  it('shows the failed account check and closes without signing in', async () => {
    const { native, page } = await startApp(new FakeLibrary(), {
      account_status: () => {
        throw { kind: 'offline', message: "Can't reach the server.", retryable: true };
      },
      account_start_sign_in: () => {
        throw { kind: 'invalid_email', message: "That email address doesn't look right.", retryable: false };
      },
    });
    await native.waitForCalls('account_status');
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('button', { name: 'Sign in' }).click();
    const dialog = page.getByRole('dialog', { name: 'Sign in' });
    await dialog.getByRole('alert').getByText("Can't reach the server.").waitFor();
    await dialog.getByLabel('Email', { exact: true }).fill('nobody');
    await dialog.getByRole('button', { name: 'Send code' }).click();
    await dialog.getByText("That email address doesn't look right.").waitFor();
    expect(await dialog.getByLabel('Email', { exact: true }).inputValue()).toBe('nobody');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    // The next opening starts again at an empty e-mail step.
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('button', { name: 'Sign in' }).click();
    expect(await dialog.getByLabel('Email', { exact: true }).inputValue()).toBe('');
    expect(native.sent('account_verify_code')).toEqual([]);
  });
});
