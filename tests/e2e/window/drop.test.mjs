// Files dragged onto the window from another program reach the page as the drag events,
// with real paths; WebKit's own drop never sees them.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, makeFixtures, makeHome, paths, sleep, waitFor } from './harness.mjs';

async function dragSource(t, app, files) {
  const source = spawn(paths.dragSource, ['1500', '100', ...files], {
    env: app.home.env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  t.after(() => source.kill());
  let out = '';
  source.stdout.on('data', (c) => (out += c));
  await waitFor('the drag source window', 10_000, () => out.includes('ready'));
  await waitFor('the drag source on screen', 10_000, () =>
    app.xdotool('search', '--onlyvisible', '--name', '^drag source$'),
  );
}

// Presses in the source window and moves in small steps to (x, y).
async function dragTo(app, x, y) {
  const xdotool = (...args) => app.xdotool(...args);
  xdotool('mousemove', '--sync', '1650', '200');
  xdotool('mousedown', '1');
  let [cx, cy] = [1650, 200];
  const steps = 30;
  for (let i = 1; i <= steps; ++i) {
    const nx = Math.round(1650 + ((x - 1650) * i) / steps);
    const ny = Math.round(200 + ((y - 200) * i) / steps);
    xdotool('mousemove', String(nx), String(ny));
    [cx, cy] = [nx, ny];
    await sleep(20);
  }
  return [cx, cy];
}

/** Waits until the page was told of a drag event. */
const seenEvent = (app, name) =>
  waitFor(`"${name}"`, 15_000, async () =>
    (await app.execute('return window.__drag;')).some(([seen]) => seen === name),
  );

const RECORD = `
  window.__drag = [];
  for (const name of ['drag-enter', 'drag-over', 'drag-leave', 'drag-drop']) {
    window.__ZORVANE_IPC__.listen(name, (payload) => window.__drag.push([name, payload]));
  }
  return true;`;

test('a file dropped on the window arrives as drag-enter and drag-drop with its path', { timeout: 90_000 }, async (t) => {
  const home = makeHome('drop');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  const app = await App.launch(t, { home });
  await app.execute(RECORD);
  await dragSource(t, app, [fixtures['plain.pdf'], fixtures['second.pdf']]);

  await dragTo(app, 700, 400);
  await seenEvent(app, 'drag-over');
  app.xdotool('mouseup', '1');
  const events = await waitFor('the drop', 15_000, async () => {
    const seen = await app.execute('return window.__drag;');
    return seen.some(([name]) => name === 'drag-drop') ? seen : null;
  });
  const names = events.map(([name]) => name);
  const paths = [fixtures['plain.pdf'], fixtures['second.pdf']];
  assert.equal(names[0], 'drag-enter');
  assert.deepEqual(events[0][1].paths, paths);
  assert.ok(names.includes('drag-over'), names.join());
  assert.equal(names.at(-1), 'drag-drop');
  assert.deepEqual(events.at(-1)[1].paths, paths);
  assert.ok(!names.includes('drag-leave'), 'a drop is not also a leave');
  // WebKit did not take the drop itself: the page is still the app.
  assert.equal(await app.execute('return location.href;'), 'zorvane://localhost/index.html');
});

test('a drag that leaves the window again ends with drag-leave', { timeout: 90_000 }, async (t) => {
  const home = makeHome('leave');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  const app = await App.launch(t, { home });
  await app.execute(RECORD);
  await dragSource(t, app, [fixtures['plain.pdf']]);

  await dragTo(app, 700, 400);
  await seenEvent(app, 'drag-over');
  for (const [x, y] of [[1200, 400], [1700, 300], [1750, 250]]) {
    app.xdotool('mousemove', String(x), String(y));
    await sleep(50);
  }
  await seenEvent(app, 'drag-leave');
  app.xdotool('mouseup', '1');
  const events = await waitFor('the leave', 15_000, async () => {
    const seen = await app.execute('return window.__drag;');
    return seen.some(([name]) => name === 'drag-leave') ? seen : null;
  });
  const names = events.map(([name]) => name);
  assert.equal(names[0], 'drag-enter');
  assert.equal(names.at(-1), 'drag-leave');
  assert.ok(!names.includes('drag-drop'));
});
