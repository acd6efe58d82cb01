// The open-file dialog through its IPC path: the dialog itself is out of WebDriver's
// reach, so the keyboard is driven with xdotool.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, makeFixtures, makeHome, waitFor } from './harness.mjs';

async function dialogWindow(app) {
  return waitFor('the file dialog', 15_000, () => app.xdotool('search', '--onlyvisible', '--name', '^Open File$').split('\n')[0]);
}

const OPEN_PDF = `
  window.__dialog = undefined;
  window.__ZORVANE_IPC__.invoke('plugin:dialog|open', {
    options: { multiple: false, directory: false, filters: [{ name: 'PDF', extensions: ['pdf'] }] },
  }).then((value) => { window.__dialog = { value }; }, (error) => { window.__dialog = { error }; });
  return true;`;

test('the open-file dialog answers the chosen path, and null when cancelled', { timeout: 90_000 }, async (t) => {
  const home = makeHome('dialog');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  const app = await App.launch(t, { home });

  await app.execute(OPEN_PDF);
  let dialog = await dialogWindow(app);
  await app.screenshot('dialog');
  app.xdotool('windowfocus', '--sync', dialog);
  app.xdotool('key', '--window', dialog, 'Escape');
  const cancelled = await waitFor('the cancelled answer', 15_000, () => app.execute('return window.__dialog;'));
  assert.deepEqual(cancelled, { value: null });

  await app.execute(OPEN_PDF);
  dialog = await dialogWindow(app);
  // On a slow machine keys sent while the dialog is still coming up are lost: type the path
  // again for as long as the dialog stays open without an answer.
  const chosen = await waitFor('the chosen path', 45_000, async () => {
    const answer = await app.execute('return window.__dialog;');
    if (answer) return answer;
    app.xdotool('windowfocus', '--sync', dialog);
    app.xdotool('key', 'ctrl+l');
    app.xdotool('key', 'ctrl+a');
    app.xdotool('type', '--delay', '5', fixtures['plain.pdf']);
    // Return does nothing until the dialog has looked the typed location up and made Open
    // sensitive: it is pressed until the page has the answer. Sent to the dialog's window, so
    // that none reaches the main window once the dialog has gone.
    return waitFor('an answer', 5_000, async () => {
      const answered = await app.execute('return window.__dialog;');
      if (!answered) app.xdotool('key', '--window', dialog, 'Return');
      return answered;
    }).catch(() => null);
  });
  assert.deepEqual(chosen, { value: fixtures['plain.pdf'] });
});
