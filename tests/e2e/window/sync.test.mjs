// The book sync switch and the sync status in the real window, against the fake product
// server, with a second device of the same account signed in there.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, makeFixtures, makeHome, startProductServer, waitFor, zorvaneCmd } from './harness.mjs';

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
  zorvaneCmd(home, 'close_document');

  // The other computer, signed in first to the same account.
  await post(server.url, '/v1/auth/start', { email: 'reader@example.org' });
  const other = await post(server.url, '/v1/auth/verify', { email: 'reader@example.org', code: '123456' });
  assert.ok(other.access_token, JSON.stringify(other));

  const app = await App.launch(t, { home, keyring: true });
  await app.find("//button[@aria-label='Settings']", 30_000);
  await app.signIn();

  await app.hover(`//div[contains(@class,'book ') or @class='book'][.//span[@class='book-title' and normalize-space(.)='${book.title}']]`);
  await app.click(`//button[@aria-label='Sync ${book.title} to my devices']`);
  await waitFor('the syncing toast', 30_000, async () =>
    (await app.toasts()).includes(`“${book.title}” is now syncing with your other devices.`),
  );
  await app.find(`//button[@aria-label='Stop syncing ${book.title} to my devices']`);

  // The other device's inbox holds the book, and its bytes.
  const inbox = await fetch(`${server.url}/v1/sync/inbox`, {
    headers: { authorization: `Bearer ${other.access_token}` },
  }).then((r) => r.json());
  const pdf = inbox.items.find((item) => item.kind === 'pdf');
  assert.ok(pdf, JSON.stringify(inbox));
  assert.equal(pdf.body.hash, book.fileHash);
  assert.equal(pdf.body.title, book.title);

  await app.click("//button[@aria-label='Settings']");
  await app.find("//div[@aria-label='Settings']//*[contains(normalize-space(), '1 book syncing')]");
  await app.find("//div[@aria-label='Settings']//*[contains(normalize-space(), 'Last synced')]");
  await app.screenshot('sync-status');

  const status = await app.invoke('sync_status');
  assert.equal(status.ok, true, JSON.stringify(status));
  assert.equal(status.value.syncedBooks, 1);
  assert.equal(status.value.devices.length, 2);
  assert.equal(status.value.devices.filter((d) => d.current).length, 1);
});
