// Recognition in the real window: a page of real text that is only an image (turned a little
// and noisy) gets a selectable recognition layer whose words match the source text.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { App, makeFixtures, makeHome, waitFor, zorvaneCmd } from './harness.mjs';

/** Share of the source words found in order in the recognised words (longest common subsequence). */
function wordAccuracy(source, read) {
  const a = source.map((w) => w.toLowerCase());
  const b = read.map((w) => w.toLowerCase().replace(/[^\p{L}\p{N}]/gu, ''));
  const row = new Array(b.length + 1).fill(0);
  for (let i = 1; i <= a.length; i += 1) {
    let diagonal = 0;
    for (let j = 1; j <= b.length; j += 1) {
      const above = row[j];
      row[j] = a[i - 1] === b[j - 1] ? diagonal + 1 : Math.max(row[j], row[j - 1]);
      diagonal = above;
    }
  }
  return row[b.length] / a.length;
}

/** A new user's window, at the page's actual size, on the fixture `name`. */
async function openScanned(t, homeName, name) {
  const home = makeHome(homeName);
  const fixtures = makeFixtures(`${home.dir}/fixtures`);
  const settings = zorvaneCmd(home, 'get_settings').ok;
  settings.learning.onboarded = true;
  settings.translation.targetSet = true;
  settings.reading.defaultZoom = 'actual';
  zorvaneCmd(home, 'save_settings', { settings });
  const app = await App.launch(t, { home, args: [fixtures[name]] });
  return { app, fixtures };
}

test('an image-only page of text gets a selectable recognition layer', { timeout: 330_000 }, async (t) => {
  const { app, fixtures } = await openScanned(t, 'recognition', 'scanned.pdf');

  const words = await waitFor('the recognition layer', 240_000, () =>
    app.execute(`
      const spans = document.querySelectorAll('.page[data-page="1"] .ocrLayer span');
      return spans.length > 0 ? [...spans].map((s) => s.textContent.trim()) : null;`),
  ).catch(async (error) => {
    const shown = await app.execute(`return {
      badge: document.querySelector('.scanned-badge')?.textContent ?? null,
      banner: document.querySelector('.scanned-banner .banner-message')?.textContent ?? null };`);
    await app.screenshot('recognition-timeout');
    throw new Error(`${error.message}; shown: ${JSON.stringify(shown)}`);
  });
  const source = readFileSync(fixtures['scanned.txt'], 'utf8').split(/\s+/).filter(Boolean);
  const accuracy = wordAccuracy(source, words);
  t.diagnostic(`word accuracy ${(accuracy * 100).toFixed(1)}% (${words.length} words read, ${source.length} in the source)`);
  assert.ok(accuracy >= 0.9, `word accuracy ${accuracy}: ${words.join(' ')}`);

  // The words lie where the text is (the top of the page) and can be selected.
  const placed = await app.execute(`
    const page = document.querySelector('.page[data-page="1"]').getBoundingClientRect();
    const spans = [...document.querySelectorAll('.page[data-page="1"] .ocrLayer span')];
    const inside = spans.every((s) => {
      const r = s.getBoundingClientRect();
      return r.left >= page.left - 1 && r.right <= page.right + 1 && r.top >= page.top - 1 && r.bottom < page.top + page.height / 2;
    });
    const range = document.createRange();
    range.selectNodeContents(document.querySelector('.page[data-page="1"] .ocrLayer'));
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    return { inside, selected: selection.toString() };`);
  assert.ok(placed.inside, 'every recognised word lies on the upper half of the page');
  assert.match(placed.selected, /baker/i);
  const banner = await app.execute(`return document.querySelector('.scanned-banner .banner-message')?.textContent ?? null;`);
  assert.equal(banner, 'Page 1 is a scanned image. Its text was recognized on this device, so you can tap or click words and select text. Recognition can make small mistakes.');
  await app.screenshot('recognition-layer');
});

// A book of three scanned pages, the first on screen and the next shown below it. The first is
// read without a language, the language is guessed from its text, and every shown page asks
// again with it: the page on screen gets its text layer back first, not the page below it that
// asked last.
test('once the language is known, the page on screen is recognised first', { timeout: 400_000 }, async (t) => {
  const { app } = await openScanned(t, 'recognition-order', 'scanned-three.pdf');

  // Once a language is set, the order in which pages get a text layer after being without one.
  await app.execute(`
    window.__layerOrder = [];
    const without = new Set();
    setInterval(() => {
      if (!document.querySelector("select[aria-label='Document language']")?.value) return;
      for (const view of document.querySelectorAll('.page[data-page]')) {
        const page = Number(view.dataset.page);
        if (!view.querySelector('.ocrLayer span')) without.add(page);
        else if (without.has(page) && !window.__layerOrder.includes(page)) window.__layerOrder.push(page);
      }
    }, 10);`);
  const order = await waitFor('two shown pages read again with the language', 360_000, async () => {
    const seen = await app.execute('return window.__layerOrder;');
    return seen.length >= 2 ? seen : null;
  });
  const language = await app.execute(
    `return document.querySelector("select[aria-label='Document language']")?.value ?? null;`,
  );
  assert.equal(language, 'en');
  assert.equal(order[0], 1, `text layers came back in the order ${order.join(', ')}`);
});
