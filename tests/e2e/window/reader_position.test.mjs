// The reader's position and selection on the page: a book that opens with a banner shows the top
// of page 1 and lands on the same page and offset at every reopening; drags that start in the
// margin or between two lines select the lines the pointer crossed.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, makeFixtures, makeHome, sleep, waitFor } from './harness.mjs';
import { drag, layerLines, readerState, seed, waitForPage } from './reader_helpers.mjs';

// What a scanned page's banner says once its recognition has ended; until then (and until the
// book's language was looked for, which can start recognition again) the banner can still change
// its message and height, and the page moves with it.
const RECOGNITION_ENDED = /Its text was recognized|The AI read its text|couldn't read it right now|its text couldn't be recognized/;

/**
 * Where page `page` sits in the scroll area once its scanned-page banner is up and two samples
 * 300 ms apart agree. With `ended`, only once nothing is left to move it: the book's language
 * looked for, the page's recognition ended, and the saved position the one on screen, within 1 px,
 * so no save is still to come.
 */
async function settledPlace(app, page, { ended = true } = {}) {
  let last = null;
  return waitFor('a settled position', 60_000, async () => {
    await sleep(300);
    const place = await app.execute(`
      const scroll = document.querySelector('.reader-scroll');
      const box = document.querySelector('.page[data-page="${page}"]');
      const banner = document.querySelector('.scanned-banner');
      if (!box || !banner) return null;
      return { top: box.getBoundingClientRect().top - scroll.getBoundingClientRect().top,
               field: document.querySelector('input[aria-label="Page number"]').value,
               banner: banner.textContent, bannerHeight: banner.getBoundingClientRect().height,
               languageLookedFor: !!document.querySelector('.reader[lang], .language-banner') };`);
    const same = last && place && place.banner === last.banner && place.bannerHeight === last.bannerHeight &&
      Math.abs(place.top - last.top) < 0.5;
    last = place;
    if (!same) return null;
    if (!ended) return place;
    if (!place.languageLookedFor || !RECOGNITION_ENDED.test(place.banner)) return null;
    const top = await savedTop(app, page);
    return top !== null && Math.abs(top - place.top) <= 1 ? place : null;
  });
}

/**
 * Where the saved position puts the top of `page` in the scroll area, or null when none is saved
 * on that page. The reader saves a fraction of the page's height measured from 12 px (half the
 * page margin) below the top of the scroll area.
 */
async function savedTop(app, page) {
  const listed = await app.invoke('list_documents');
  const progress = listed.ok && listed.value.length === 1 ? listed.value[0].progress : null;
  if (!progress || progress.pageNumber !== page) return null;
  const height = await app.execute(
    `return document.querySelector('.page[data-page="${page}"]').getBoundingClientRect().height;`);
  return 12 - progress.scrollFraction * height;
}

test('a book that opens with a banner shows the top of page 1 and reopens ten times at the same place', { timeout: 400_000 }, async (t) => {
  const books = mkdtempSync(join(tmpdir(), 'zorvane-window-books-'));
  t.after(() => rmSync(books, { recursive: true, force: true }));
  const fixtures = makeFixtures(books);
  let home = makeHome('reader-banner-0');
  seed(home);

  // First opening: page 1 is scanned, so its banner comes up as the book opens.
  let app = await App.launch(t, { home, args: [fixtures['scanned-start.pdf']] });
  await waitFor('page 1', 30_000, () => app.execute(`return !!document.querySelector('.page[data-page="1"] canvas');`));
  // Taken while recognition may still run, so that on a busy machine the scroll below can come
  // before the banner's last change.
  const first = await settledPlace(app, 1, { ended: false });
  t.diagnostic(`page 1 on opening: ${JSON.stringify(first)}`);
  assert.ok(first.top >= 0, `the top of page 1 is ${-first.top} px above the view`);
  assert.equal(first.field, '1');

  // The reader scrolls a little way into page 1; the position is saved.
  // The web view delivers scroll events with its next frame, which an idle display may not
  // draw for a while: the event is sent along with the scroll.
  await app.execute(`
    const scroll = document.querySelector('.reader-scroll');
    scroll.scrollTop += 250;
    scroll.dispatchEvent(new Event('scroll'));`);
  await waitFor('the scroll saved', 20_000, async () => {
    const top = await savedTop(app, 1);
    return top !== null && top <= first.top - 240;
  });
  // The banner may still change (recognition reports on the page): the text then stays where it
  // is on screen and the position follows it. Whatever it settles on is saved, and is the place
  // every reopening must show.
  const scrolled = await settledPlace(app, 1);
  assert.ok(scrolled.top <= first.top - 240, JSON.stringify(scrolled));
  const places = [];
  for (let n = 1; n <= 10; n += 1) {
    const exited = once(app.proc, 'exit');
    process.kill(-app.proc.pid, 'SIGTERM');
    await exited;
    const next = makeHome(`reader-banner-${n}`);
    cpSync(home.env.XDG_DATA_HOME, next.env.XDG_DATA_HOME, { recursive: true });
    await app.close(t);
    home = next;
    // The last book opens again by itself.
    app = await App.launch(t, { home });
    places.push(await settledPlace(app, 1));
    if (n === 1) assert.ok(Math.abs(places[0].top - scrolled.top) <= 1, `reopened at ${places[0].top} px, left at ${scrolled.top} px`);
  }
  t.diagnostic(`after each reopening: ${JSON.stringify(places.map(({ top, field, bannerHeight }) => ({ top, field, bannerHeight })))}`);
  for (const place of places) {
    assert.equal(place.field, places[0].field);
    assert.ok(Math.abs(place.top - places[0].top) <= 1, `page 1 at ${place.top} px, first reopening at ${places[0].top} px`);
  }
  await app.screenshot('banner-reopened');
  await app.close(t);
});

test('drags from the margin and from between two lines select the lines the pointer crossed', { timeout: 180_000 }, async (t) => {
  const home = makeHome('reader-drag');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  seed(home);
  const app = await App.launch(t, { home, args: [fixtures['book.pdf']] });
  await waitForPage(app, 1);
  assert.equal((await readerState(app)).page, '1');
  // The language banner comes up above the pages once the book's language was looked for, and
  // moves them down; a language found with confidence shows none.
  await waitFor("the book's language looked for", 20_000, () =>
    app.execute(`return !!document.querySelector('.reader[lang], .language-banner');`),
  );
  const lines = await layerLines(app, 1);
  assert.ok(lines.length > 12, `${lines.length} lines`);
  const words = (line) => line.words.join(' ');
  const check = (label, selected, crossed, outside) => {
    const text = selected.replace(/\s+/g, ' ');
    t.diagnostic(`${label}: ${JSON.stringify(text.slice(0, 160))}`);
    for (const line of crossed) {
      assert.ok(line.words.some((w) => text.includes(w)), `${label}: nothing of "${words(line)}" in "${text}"`);
    }
    for (const line of outside) {
      assert.ok(!text.includes(words(line)), `${label}: "${words(line)}" selected in "${text}"`);
    }
  };

  // From the left margin beside line 6 to the middle of line 8.
  const [l6, l7, l8] = [lines[6], lines[7], lines[8]];
  const margin = await drag(app, [{ x: l6.left - 20, y: l6.centre }, { x: (l8.left + l8.right) / 2, y: l8.centre }]);
  check('from the margin', margin, [l6, l7, l8], [lines[0], lines[1], lines[2], lines[11]]);

  // From the gap between lines 9 and 10 to the middle of line 11, then on into the right margin.
  const [l9, l10, l11] = [lines[9], lines[10], lines[11]];
  const between = await drag(app, [
    { x: (l9.left + l9.right) / 2, y: (l9.centre + l10.centre) / 2 },
    { x: l11.right + 30, y: l11.centre },
  ]);
  check('from between two lines', between, [l10, l11], [lines[0], lines[1], lines[2], lines[7]]);

  // From a word of line 3 to the gap below line 5, past the end of the column.
  const [l3, l4, l5] = [lines[3], lines[4], lines[5]];
  const onText = await drag(app, [
    { x: (l3.left + l3.right) / 2, y: l3.centre },
    { x: l5.right + 40, y: l5.centre + (lines[6].centre - l5.centre) / 2 },
  ]);
  check('from a word to past the column', onText, [l3, l4], [lines[0], lines[1], lines[8]]);
  await app.screenshot('drag-selection');
});
