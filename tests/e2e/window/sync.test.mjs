// The book sync switch and the sync status in the real window, against the fake product
// server, with a second device of the same account signed in there.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, makeFixtures, makeHome, startProductServer, waitFor, zorvaneCmd } from './harness.mjs';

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

async function post(url, path, body, token) {
  const headers = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  const r = await fetch(url + path, { method: 'POST', headers, body: JSON.stringify(body) });
  return r.json();
}

test('a book switched to sync reaches the other device and the status shows it', { timeout: 180_000 }, async (t) => {
  const server = await startProductServer(t);
  const home = makeHome('sync');
  home.env.ZORVANE_API = server.url;
  const settings = zorvaneCmd(home, 'get_settings').ok;
  settings.learning.onboarded = true;
  settings.translation.targetSet = true;
  zorvaneCmd(home, 'save_settings', { settings });
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  const book = zorvaneCmd(home, 'open_document', { path: fixtures['plain.pdf'] }).ok.document;

  // The other computer, signed in first to the same account.
  await post(server.url, '/v1/auth/start', { email: 'reader@example.org' });
  const other = await post(server.url, '/v1/auth/verify', { email: 'reader@example.org', code: '123456' });
  assert.ok(other.access_token, JSON.stringify(other));

  const app = await App.launch(t, { home, keyring: true });
  await find(app, "//button[@aria-label='Settings']", 30_000);
  await click(app, "//button[@aria-label='Settings']");
  await click(app, "//div[@role='dialog']//button[normalize-space()='Sign in']");
  await type(app, "//input[@id='sign-in-email']", 'reader@example.org');
  await click(app, "//button[normalize-space()='Send code']");
  await type(app, "//input[@id='sign-in-code']", '123456');
  await click(app, "//button[@type='submit' and normalize-space()='Sign in']");
  await waitFor('the signed-in toast', 15_000, async () =>
    (await toasts(app)).includes('Signed in as reader@example.org'),
  );

  await click(app, `//button[@aria-label='Sync ${book.title} to my devices']`);
  await waitFor('the syncing toast', 30_000, async () =>
    (await toasts(app)).includes(`“${book.title}” is now syncing with your other devices.`),
  );
  await find(app, `//button[@aria-label='Stop syncing ${book.title} to my devices']`);

  // The other device's inbox holds the book, and its bytes.
  const inbox = await fetch(`${server.url}/v1/sync/inbox`, {
    headers: { authorization: `Bearer ${other.access_token}` },
  }).then((r) => r.json());
  const pdf = inbox.items.find((item) => item.kind === 'pdf');
  assert.ok(pdf, JSON.stringify(inbox));
  assert.equal(pdf.body.hash, book.fileHash);
  assert.equal(pdf.body.title, book.title);

  await click(app, "//button[@aria-label='Settings']");
  await find(app, "//div[@aria-label='Settings']//*[contains(normalize-space(), '1 book syncing')]");
  await find(app, "//div[@aria-label='Settings']//*[contains(normalize-space(), 'Last synced')]");
  await app.screenshot('sync-status');

  const status = await app.invoke('sync_status');
  assert.equal(status.ok, true, JSON.stringify(status));
  assert.equal(status.value.syncedBooks, 1);
  assert.equal(status.value.devices.length, 2);
  assert.equal(status.value.devices.filter((d) => d.current).length, 1);
});
