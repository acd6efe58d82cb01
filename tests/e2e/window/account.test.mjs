// Signing in through the dialog in the real window, against the fake product server, with the
// account's tokens kept in a throw-away Secret Service.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { App, makeHome, startProductServer, waitFor, zorvaneCmd } from './harness.mjs';

test('signing in through the dialog shows the account in the settings', { timeout: 180_000 }, async (t) => {
  const server = await startProductServer(t);
  const home = makeHome('account');
  home.env.ZORVANE_API = server.url;
  const settings = zorvaneCmd(home, 'get_settings').ok;
  settings.learning.onboarded = true;
  settings.translation.targetSet = true;
  zorvaneCmd(home, 'save_settings', { settings });

  const app = await App.launch(t, { home, keyring: true });
  // The workspace shows once the start-up reads, the account check among them, have answered: a
  // failed one has put up its toast by then.
  await app.find("//button[@aria-label='Send feedback']", 30_000);
  const atStart = await app.toasts();
  assert.ok(!atStart.some((text) => text.includes('not available yet')), JSON.stringify(atStart));
  const status = await app.invoke('account_status');
  assert.deepEqual(status, { ok: true, value: { signedIn: false, account: null, offline: false } });
  // The configuration is read in the background and fails without a toast: asked directly.
  const config = await app.invoke('remote_config');
  assert.equal(config.ok, true, JSON.stringify(config));

  await app.click("//button[@aria-label='Settings']");
  await app.click("//div[@role='dialog']//button[normalize-space()='Sign in']");
  await app.type("//input[@id='sign-in-email']", 'reader@example.org');
  await app.click("//button[normalize-space()='Send code']");
  await app.type("//input[@id='sign-in-code']", '123456');
  await app.click("//button[@type='submit' and normalize-space()='Sign in']");
  await waitFor('the signed-in toast', 15_000, async () =>
    (await app.toasts()).includes('Signed in as reader@example.org'),
  );

  await app.click("//button[@aria-label='Settings']");
  await app.find("//div[@aria-label='Settings']//strong[normalize-space()='Signed in as reader@example.org']");
  await app.find("//div[@aria-label='Settings']//p[normalize-space()='Plan: Free']");
  await app.screenshot('signed-in-settings');

  const after = await app.invoke('account_status');
  assert.equal(after.ok, true, JSON.stringify(after));
  assert.equal(after.value.account.email, 'reader@example.org');
  assert.equal(after.value.offline, false);
});
