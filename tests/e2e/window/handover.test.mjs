// Files handed over by the desktop, and the window staying on the app origin.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, holds, makeFixtures, makeHome, waitFor } from './harness.mjs';

test("a file on the first launch's command line is answered by take_pending_files", { timeout: 90_000 }, async (t) => {
  const home = makeHome('first');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  // Onboarding is not done, so the front end leaves the pending list alone.
  const app = await App.launch(t, { home, args: [fixtures['plain.pdf'], 'notes.txt'] });
  assert.deepEqual(await app.invoke('take_pending_files'), { ok: true, value: [fixtures['plain.pdf']] });
  assert.deepEqual(await app.invoke('take_pending_files'), { ok: true, value: [] });
});

test('a second launch with a file makes "files-opened" fire in the running window', { timeout: 90_000 }, async (t) => {
  const home = makeHome('second');
  const fixturesDir = join(home.dir, 'fixtures');
  const fixtures = makeFixtures(fixturesDir);
  const app = await App.launch(t, { home });
  await app.execute(`
    window.__filesOpened = [];
    window.__ZORVANE_IPC__.listen('files-opened', (payload) => window.__filesOpened.push(payload));
    return true;`);
  // A relative path is resolved against the second launch's own folder.
  const second = await app.launchAgain(['second.pdf'], { cwd: fixturesDir });
  assert.equal(second.code, 0, second.output);
  const events = await waitFor('"files-opened"', 15_000, () =>
    app.execute('return window.__filesOpened.length ? window.__filesOpened : null;'),
  );
  assert.deepEqual(events, [null]);
  assert.deepEqual(await app.invoke('take_pending_files'), { ok: true, value: [fixtures['second.pdf']] });
});

test('the window stays on the app origin and opens no other window', { timeout: 90_000 }, async (t) => {
  const app = await App.launch(t);
  const opened = await app.execute(`return window.open('https://example.invalid/') === null;`);
  await app.execute(`location.href = 'https://example.invalid/'; return true;`);
  await holds('the app origin', 500, async () => (await app.execute('return location.href;')) === 'zorvane://localhost/index.html');
  const url = await app.execute('return location.href;');
  assert.equal(url, 'zorvane://localhost/index.html');
  assert.equal(opened, true);
});

test('a restart starts the program afresh and it stays the running instance', { timeout: 90_000 }, async (t) => {
  const app = await App.launch(t);
  const starts = () => (app.output.match(/INFO zorvane_lib: data directory/g) ?? []).length;
  assert.equal(starts(), 1);
  // Asked for by a key, after the script has returned: the driver's session ends with the old process.
  await app.execute(`
    addEventListener('keydown', (e) => {
      if (e.key === 'F8') window.__ZORVANE_IPC__.invoke('plugin:process|restart');
    });
    return true;`);
  app.keyOnWindow('F8');
  await waitFor('the second start', 20_000, () => starts() === 2);
  // Had the old instance kept its bus name, the new one would hand over to it and end.
  await holds('the restarted instance', 1500, () => app.proc.exitCode === null);
  assert.equal(app.proc.exitCode, null, app.output);
  assert.equal(starts(), 2);
  const second = await app.launchAgain([]);
  assert.equal(second.code, 0, 'a later launch hands over to the restarted instance');
});
