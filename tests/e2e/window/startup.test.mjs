// The window opens on the app origin, the front end mounts and talks to the native side.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { App } from './harness.mjs';

test('the window opens at its configured size and the front end mounts', { timeout: 90_000 }, async (t) => {
  const app = await App.launch(t);
  const page = await app.execute(`return {
    url: location.href,
    title: document.title,
    mounted: !!document.querySelector('#root > *'),
    width: window.innerWidth,
    height: window.innerHeight,
  };`);
  assert.equal(page.url, 'zorvane://localhost/index.html');
  assert.equal(page.title, 'Zorvane');
  assert.ok(page.mounted, 'the application root rendered into #root');
  assert.deepEqual([page.width, page.height], [1440, 920]);
  await app.screenshot();
});

test('get_settings round-trips from the page', { timeout: 90_000 }, async (t) => {
  const app = await App.launch(t);
  const settings = await app.invoke('get_settings');
  assert.equal(settings.ok, true, JSON.stringify(settings));
  for (const section of ['learning', 'library']) {
    assert.equal(typeof settings.value[section], 'object', `settings hold the ${section} section`);
  }
});

test('without --automation no WebDriver session can drive the window', { timeout: 90_000 }, async (t) => {
  // The inspector server still starts (WebKit reads its variable itself), but a session
  // asking for any browser at all is never created.
  await assert.rejects(
    App.launch(t, { automation: false, capabilities: {}, sessionTimeoutMs: 5000 }),
    /aborted due to timeout|session not created/,
  );
});

test('without a session bus the program runs on its own', { timeout: 90_000 }, async (t) => {
  const app = await App.launch(t, { bus: false });
  const settings = await app.invoke('get_settings');
  assert.equal(settings.ok, true, JSON.stringify(settings));
});

test('a setup failure stops the program with its reason', { timeout: 90_000 }, async (t) => {
  // The data folder would have to be created inside a regular file.
  const run = await App.runToExit(t, { env: { XDG_DATA_HOME: '/dev/null/data' } });
  assert.equal(run.code, 1, run.output);
  assert.match(run.output, /^Failed to setup app: File error: /m);
});

test('without a display the program stops before building its window', { timeout: 90_000 }, async (t) => {
  const run = await App.runToExit(t, { env: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
  assert.equal(run.code, 1, run.output);
  assert.match(run.output, /^error while building the reader: /m);
});
