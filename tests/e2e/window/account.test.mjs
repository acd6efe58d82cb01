// Signing in through the dialog in the real window, against the fake product server, with the
// account's tokens kept in a throw-away Secret Service.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { App, makeHome, sleep, startProductServer, waitFor, zorvaneCmd } from './harness.mjs';

const W3C_ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

async function find(app, xpath, timeoutMs = 15_000) {
  return waitFor(`element ${xpath}`, timeoutMs, async () => {
    const found = await app.webdriver('POST', '/element', { using: 'xpath', value: xpath });
    return found?.[W3C_ELEMENT];
  });
}

async function click(app, xpath) {
  await app.webdriver('POST', `/element/${await find(app, xpath)}/click`, {});
}

async function type(app, xpath, text) {
  await app.webdriver('POST', `/element/${await find(app, xpath)}/value`, { text });
}

const toasts = (app) =>
  app.execute("return [...document.querySelectorAll('.toasts .toast-message')].map((e) => e.textContent);");

test('signing in through the dialog shows the account in the settings', { timeout: 180_000 }, async (t) => {
  const server = await startProductServer(t);
  const home = makeHome('account');
  home.env.ZORVANE_API = server.url;
  const settings = zorvaneCmd(home, 'get_settings').ok;
  settings.learning.onboarded = true;
  settings.translation.targetSet = true;
  zorvaneCmd(home, 'save_settings', { settings });

  const app = await App.launch(t, { home, keyring: true });
  await find(app, "//button[@aria-label='Send feedback']", 30_000);
  // The start-up calls (configuration, account check) have had their answers.
  await sleep(1500);
  const atStart = await toasts(app);
  assert.ok(!atStart.some((text) => text.includes('not available yet')), JSON.stringify(atStart));
  const status = await app.invoke('account_status');
  assert.deepEqual(status, { ok: true, value: { signedIn: false, account: null, offline: false } });

  await click(app, "//button[@aria-label='Settings']");
  await click(app, "//div[@role='dialog']//button[normalize-space()='Sign in']");
  await type(app, "//input[@id='sign-in-email']", 'reader@example.org');
  await click(app, "//button[normalize-space()='Send code']");
  await type(app, "//input[@id='sign-in-code']", '123456');
  await click(app, "//button[@type='submit' and normalize-space()='Sign in']");
  await waitFor('the signed-in toast', 15_000, async () =>
    (await toasts(app)).includes('Signed in as reader@example.org'),
  );

  await click(app, "//button[@aria-label='Settings']");
  await find(app, "//div[@aria-label='Settings']//strong[normalize-space()='Signed in as reader@example.org']");
  await find(app, "//div[@aria-label='Settings']//p[normalize-space()='Plan: Free']");
  await app.screenshot('signed-in-settings');

  const after = await app.invoke('account_status');
  assert.equal(after.ok, true, JSON.stringify(after));
  assert.equal(after.value.account.email, 'reader@example.org');
  assert.equal(after.value.offline, false);
});
