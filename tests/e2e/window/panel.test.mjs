// The AI panel beside the reader at the default window size and at smaller ones, with the real
// pointer: every tab of the tab row fits at the default size and a chosen tab is scrolled whole
// into view where the row scrolls; the quoted passage of the question box keeps its remove button
// inside the panel, and Escape in the box removes the passage.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, KEY, makeFixtures, makeHome, startProductServer, waitFor, zorvaneCmd } from './harness.mjs';
import { click, drag, layerLines, seed, waitForPage } from './reader_helpers.mjs';

/**
 * Resizes the window so that the page inside it is `width` × `height` (the display has no window
 * manager: the window takes the size it is given).
 */
async function resize(app, width, height) {
  const windows = app.xdotool('search', '--onlyvisible', '--name', '.').split('\n').filter(Boolean);
  assert.ok(windows.length > 0, 'the window is on the display');
  const inner = () => app.execute('return { width: window.innerWidth, height: window.innerHeight };');
  let now = await inner();
  for (let attempt = 0; attempt < 3 && (now.width !== width || now.height !== height); attempt += 1) {
    // The window may be larger than the page inside it (a header bar): keep the difference.
    const outer = app.xdotool('getwindowgeometry', '--shell', windows[0]);
    const w = Number(/WIDTH=(\d+)/.exec(outer)?.[1]) + width - now.width;
    const h = Number(/HEIGHT=(\d+)/.exec(outer)?.[1]) + height - now.height;
    app.xdotool('windowsize', windows[0], String(w), String(h));
    const before = now;
    now = await waitFor(`the window at ${width}×${height}`, 10_000, async () => {
      const size = await inner();
      return size.width !== before.width || size.height !== before.height ? size : null;
    });
  }
  assert.deepEqual(now, { width, height });
}

/** The tab row, its tabs and the panel, in window coordinates. */
const tabFacts = (app) =>
  app.execute(`
    const rect = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right }; };
    const row = document.querySelector('.panel-tabs');
    return {
      row: rect(row),
      panel: rect(document.querySelector('.ai-panel')),
      tabs: [...row.querySelectorAll('[role="tab"]')].map((tab) => ({
        label: tab.textContent,
        selected: tab.getAttribute('aria-selected') === 'true',
        ...rect(tab),
      })),
    };`);

// Half a pixel for sub-pixel layout.
const whole = (tab, row) => tab.left >= row.left - 0.5 && tab.right <= row.right + 0.5;

/** The book with a note and a saved sentence on page 1, recorded before the window opens. */
function bookWithStudyRecords(home) {
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  const opened = zorvaneCmd(home, 'open_document', { path: fixtures['book.pdf'] });
  assert.ok(opened.ok, JSON.stringify(opened));
  const documentId = opened.ok.document.id;
  const note = zorvaneCmd(home, 'create_note', { note: { documentId, page: 1, body: 'The baker again.', quote: null } });
  assert.ok(note.ok, JSON.stringify(note));
  const sentence = zorvaneCmd(home, 'save_sentence', {
    sentence: { documentId, page: 1, text: 'The baker opened the shop.', translation: 'Le boulanger.', origin: 'selection' },
  });
  assert.ok(sentence.ok, JSON.stringify(sentence));
  return fixtures;
}

test('every panel tab fits at the default size; a chosen tab is scrolled whole into view at 1024×700', { timeout: 240_000 }, async (t) => {
  const server = await startProductServer(t, ['--live-voice']);
  const home = makeHome('panel-tabs');
  home.env.ZORVANE_API = server.url;
  seed(home, (s) => {
    s.learning.tip = 'done';
  });
  const fixtures = bookWithStudyRecords(home);
  const app = await App.launch(t, { home, keyring: true, args: [fixtures['book.pdf']] });
  await waitForPage(app, 1);
  await app.signIn();
  const labels = ['Assistant', 'Tutor', 'Page', 'Words', 'Notes1', 'Saved1'];
  await waitFor('the six tabs with their counts', 20_000, async () =>
    JSON.stringify((await tabFacts(app)).tabs.map((tab) => tab.label)) === JSON.stringify(labels),
  );

  const atDefault = await tabFacts(app);
  t.diagnostic(`1440×920: row ${JSON.stringify(atDefault.row)}, tabs ${JSON.stringify(atDefault.tabs)}`);
  await app.screenshot('tabs-1440');
  assert.deepEqual(
    atDefault.tabs.filter((tab) => !whole(tab, atDefault.row)).map((tab) => tab.label),
    [],
    'every tab is whole in the row at 1440×920',
  );

  await resize(app, 1024, 700);
  // Each tab in turn, clicked with the pointer where it shows, ends whole in view; the last one
  // shows once the one before it is chosen.
  for (const label of labels) {
    const before = await tabFacts(app);
    const tab = before.tabs.find((entry) => entry.label === label);
    const left = Math.max(tab.left, before.row.left);
    const right = Math.min(tab.right, before.row.right);
    assert.ok(right - left >= 4, `some of the ${label} tab shows: ${JSON.stringify({ tab, row: before.row })}`);
    const y = await app.execute(`const r = document.querySelector('.panel-tabs').getBoundingClientRect(); return (r.top + r.bottom) / 2;`);
    await click(app, { x: (left + right) / 2, y });
    const after = await waitFor(`the ${label} tab chosen`, 10_000, async () => {
      const facts = await tabFacts(app);
      return facts.tabs.find((entry) => entry.label === label).selected ? facts : null;
    });
    const chosen = after.tabs.find((entry) => entry.label === label);
    assert.ok(whole(chosen, after.row), `the chosen ${label} tab is whole in view: ${JSON.stringify({ chosen, row: after.row })}`);
  }
  await app.screenshot('tabs-1024');
});

/** Drags over the second and third lines of page 1: a passage longer than the chip shows. */
async function selectPassage(app) {
  const lines = await layerLines(app, 1);
  const [from, to] = [lines[2], lines[3]];
  const text = await drag(app, [{ x: from.left + 2, y: from.centre }, { x: to.right - 2, y: to.centre }]);
  assert.ok(text.length > 60, `a long passage is selected: ${JSON.stringify(text)}`);
  await app.find("//div[@role='toolbar' and @aria-label='Selection actions']");
}

const chip = (app) =>
  app.execute(`
    const remove = document.querySelector('.ask-box button[aria-label="Remove selection from question"]');
    if (!remove) return null;
    const rect = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
    return { remove: rect(remove), panel: rect(document.querySelector('.ai-panel')), width: window.innerWidth };`);

test('the quoted passage of a question can be removed at every window size, and Escape removes it', { timeout: 240_000 }, async (t) => {
  const server = await startProductServer(t);
  const home = makeHome('panel-quote');
  home.env.ZORVANE_API = server.url;
  seed(home, (s) => {
    s.learning.tip = 'done';
  });
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  const app = await App.launch(t, { home, keyring: true, args: [fixtures['book.pdf']] });
  await waitForPage(app, 1);

  for (const [width, height] of [[1440, 920], [1024, 700], [1920, 1200]]) {
    if (width !== 1440) await resize(app, width, height);
    await waitForPage(app, 1);
    await selectPassage(app);
    await app.press('a');
    const facts = await waitFor('the quoted passage', 10_000, () => chip(app));
    t.diagnostic(`${width}×${height}: ${JSON.stringify(facts)}`);
    await app.screenshot(`quote-${width}`);
    const { remove, panel } = facts;
    assert.ok(
      remove.left >= panel.left && remove.right <= panel.right && remove.right <= facts.width,
      `at ${width}×${height} the remove button (${remove.left}..${remove.right}) is inside the panel (${panel.left}..${panel.right})`,
    );
    await click(app, { x: (remove.left + remove.right) / 2, y: (remove.top + remove.bottom) / 2 });
    await waitFor('the passage removed by its button', 10_000, async () => (await chip(app)) === null);
  }

  // Escape in the question box removes the passage and keeps what was typed.
  await selectPassage(app);
  await app.press('a');
  await waitFor('the quoted passage', 10_000, () => chip(app));
  await app.type("textarea[aria-label='Ask a question']", 'Why');
  await app.press(KEY.escape);
  await waitFor('the passage removed by Escape', 10_000, async () => (await chip(app)) === null);
  assert.equal(await app.execute(`return document.querySelector("textarea[aria-label='Ask a question']").value;`), 'Why');
  assert.equal(
    await app.execute(`return document.activeElement?.getAttribute('aria-label');`),
    'Ask a question',
    'the question box keeps the focus',
  );
});
