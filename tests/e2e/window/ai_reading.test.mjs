// Reading with the AI in the real window, against the fake product server: a selection translated
// with the T key, a clicked word looked up and saved, a box on an image-only page, two assistant
// cards at once, and the asked questions listed again after the book is reopened.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, KEY, makeFixtures, makeHome, startProductServer, waitFor } from './harness.mjs';
import { drag, goTo, seed, selectFirstLine, waitForPage } from './reader_helpers.mjs';

function readerHome(name, server) {
  const home = makeHome(name);
  home.env.ZORVANE_API = server.url;
  seed(home, (s) => {
    s.learning.tip = 'done';
  });
  return home;
}

async function setUp(t, name) {
  const server = await startProductServer(t);
  // Outside the home, which goes with its window: a reopening finds the same file.
  const dir = mkdtempSync(join(tmpdir(), 'zorvane-ai-fixtures-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return { server, home: readerHome(name, server), fixtures: makeFixtures(dir) };
}

/** The centre of a word of the page's text layer, in window coordinates. */
const wordCentre = (app, page, word) =>
  app.execute(
    `const [page, word] = arguments;
     const layer = document.querySelector('.page[data-page="' + page + '"] .textLayer');
     const walker = document.createTreeWalker(layer, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       const at = node.data.search(new RegExp('\\\\b' + word + '\\\\b'));
       if (at < 0) continue;
       const range = document.createRange();
       range.setStart(node, at);
       range.setEnd(node, at + word.length);
       const r = range.getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
     }
     return null;`,
    [page, word],
  );

const text = (app, selector) =>
  app.execute(`return document.querySelector(arguments[0])?.textContent ?? null;`, [selector]);

test('a selection translated with the T key and a clicked word looked up and saved', { timeout: 240_000 }, async (t) => {
  const { home, fixtures } = await setUp(t, 'ai-translate');
  const app = await App.launch(t, { home, keyring: true, args: [fixtures['book.pdf']] });
  await waitForPage(app, 1);

  const selected = await selectFirstLine(app, 1);
  assert.ok(selected.length > 0);
  await app.find("//div[@role='toolbar' and @aria-label='Selection actions']");
  await app.press('t');
  await waitFor('the streamed translation', 30_000, async () => (await text(app, '.translation-popover .translation-text')) === 'Bonjour');
  assert.equal(await text(app, '.translation-popover .popover-source'), selected);
  await app.screenshot('translation-popover');

  await app.press(KEY.escape);
  const at = await wordCentre(app, 1, 'baker');
  assert.ok(at, 'the word "baker" is in the text layer');
  await drag(app, [at]);
  await waitFor('the word card', 30_000, async () => (await text(app, '.word-popup .word-meaning')) === 'houses');
  await waitFor('the quiet save', 15_000, async () => (await text(app, '.word-popup .saved-flag')) !== null);
  await app.screenshot('word-card');
  const words = await app.invoke('list_vocabulary', { language: null, query: null });
  assert.equal(words.ok, true, JSON.stringify(words));
  assert.deepEqual(
    words.value.map((w) => [w.surfaceForm, w.translation, w.lemma]),
    [['baker', 'houses', 'maison']],
  );
});

test('a box on an image-only page opens a region popover', { timeout: 240_000 }, async (t) => {
  const { home, fixtures } = await setUp(t, 'ai-box');
  const app = await App.launch(t, { home, keyring: true, args: [fixtures['mixed.pdf']] });
  await waitForPage(app, 1);
  await goTo(app, 4);
  await waitFor('page 4 marked scanned', 15_000, () => app.execute(`return !!document.querySelector('.scanned-banner');`));
  // The page-number field keeps the focus after the jump; the key goes to the reader.
  await app.execute('document.activeElement?.blur(); return true;');
  await app.press('b');
  await app.find('.reader-scroll.box-mode');
  const box = await app.execute(
    `const r = document.querySelector('.page[data-page="4"]').getBoundingClientRect();
     const top = Math.max(r.top, 120);
     return { left: Math.round(r.left + 40), top: Math.round(top + 40), right: Math.round(r.left + 240), bottom: Math.round(top + 160) };`,
  );
  await drag(app, [
    { x: box.left, y: box.top },
    { x: (box.left + box.right) >> 1, y: (box.top + box.bottom) >> 1 },
    { x: box.right, y: box.bottom },
  ]);
  await waitFor('the region translation', 30_000, async () => (await text(app, '.translation-popover .translation-text')) === 'Hello');
  assert.equal(await text(app, '.translation-popover .popover-source'), 'Bonjour');
  assert.ok(await app.execute(`return !!document.querySelector('.select-box');`), 'the box stays drawn');
  await app.screenshot('region-popover');
});

test('the assistant streams two cards at once and lists asked questions after reopening', { timeout: 300_000 }, async (t) => {
  const { server, home, fixtures } = await setUp(t, 'ai-assistant');
  const first = await App.launch(t, { home, keyring: true, args: [fixtures['book.pdf']] });
  await waitForPage(first, 1);
  await selectFirstLine(first, 1);
  await first.find("//div[@role='toolbar' and @aria-label='Selection actions']");
  await first.press('e');
  await first.type("textarea[aria-label='Ask a question']", `Who is the baker?${KEY.enter}`);
  await waitFor('two finished cards', 30_000, () =>
    first.execute(
      `const cards = [...document.querySelectorAll('.cards .card')];
       return cards.length === 2 && cards.every((c) => c.getAttribute('aria-busy') === 'false' &&
         c.querySelector('.markdown')?.textContent.trim() === 'Bonjour');`,
    ),
  );
  assert.deepEqual(
    await first.execute(`return [...document.querySelectorAll('.cards .card .card-kind')].map((e) => e.textContent);`),
    ['Explanation', 'Question'],
  );
  await first.screenshot('assistant-two-cards');
  const exited = new Promise((resolve) => first.proc.once('exit', resolve));
  process.kill(-first.proc.pid, 'SIGTERM');
  await exited;
  const next = readerHome('ai-assistant-again', server);
  cpSync(home.env.XDG_DATA_HOME, next.env.XDG_DATA_HOME, { recursive: true });
  await first.close(t);

  const again = await App.launch(t, { home: next, keyring: true, args: [fixtures['book.pdf']] });
  await waitForPage(again, 1);
  await waitFor('the stored question', 30_000, () =>
    again.execute(
      `const cards = [...document.querySelectorAll('.cards .card')];
       return cards.length === 1 && cards[0].querySelector('blockquote')?.textContent === 'Who is the baker?' &&
         cards[0].querySelector('.markdown')?.textContent.trim() === 'Bonjour';`,
    ),
  );
  assert.equal(await text(again, '.cards .card .meta span'), 'Saved answer');
  await again.screenshot('assistant-after-reopening');
});
