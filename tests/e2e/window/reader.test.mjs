// The reader in the real window: a book given on the command line opens in it; its text layer
// lies where poppler's pdftotext puts the words; scanned, rotated and CJK pages; position and
// zoom restored on reopening; the thumbnail in the library; search; the reader's shortcuts.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, KEY, makeFixtures, makeHome, waitFor, zorvaneCmd } from './harness.mjs';
import {
  goTo,
  layerWords,
  pairWords,
  popplerWords,
  readerState,
  seed,
  waitForPage,
} from './reader_helpers.mjs';

function compareBoxes(t, label, file, page, layer) {
  const poppler = popplerWords(file, page);
  assert.ok(poppler.length > 5, `${label}: pdftotext found ${poppler.length} words`);
  const pairs = pairWords(poppler, layer);
  assert.equal(pairs.length, poppler.length, `${label}: every word of pdftotext is in the text layer`);
  let worst = { dx: 0, dy: 0 };
  for (const [p, l] of pairs) {
    const dx = Math.max(Math.abs(p.left - l.left), Math.abs(p.right - l.right));
    // Vertically the layer's box is the browser font's line box: compare the box centres.
    const dy = Math.abs((p.top + p.bottom) / 2 - (l.top + l.bottom) / 2);
    if (dx > worst.dx) worst = { ...worst, dx, wx: p.text };
    if (dy > worst.dy) worst = { ...worst, dy, wy: p.text };
    assert.ok(dx <= 2, `${label}: "${p.text}" is ${dx.toFixed(2)} px off horizontally (${JSON.stringify([p, l])})`);
    assert.ok(dy <= 2, `${label}: "${p.text}" is ${dy.toFixed(2)} px off vertically (${JSON.stringify([p, l])})`);
  }
  t.diagnostic(`${label}: ${pairs.length} words; worst ${JSON.stringify(worst)}`);
}

test('a book given on the command line opens in the reader with a text layer where poppler puts the words', { timeout: 180_000 }, async (t) => {
  const home = makeHome('reader-open');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  seed(home);
  const app = await App.launch(t, { home, args: [fixtures['book.pdf']] });
  await waitForPage(app, 1);
  const state = await readerState(app);
  assert.equal(state.page, '1');
  assert.equal(state.zoom, 'Actual size');
  await app.screenshot('book-page-1');

  // The text can be selected.
  const selected = await app.execute(`
    const layer = document.querySelector('.page[data-page="1"] .textLayer');
    getSelection().selectAllChildren(layer);
    const text = getSelection().toString();
    getSelection().removeAllRanges();
    const style = getComputedStyle(layer);
    return { text, userSelect: style.userSelect || style.webkitUserSelect };`);
  assert.equal(selected.userSelect, 'text');
  assert.match(selected.text, /Chapter 1/);
  assert.match(selected.text, /café/);

  for (const page of [1, 3]) {
    await goTo(app, page);
    await waitForPage(app, page);
    compareBoxes(t, `book.pdf page ${page}`, fixtures['book.pdf'], page, await layerWords(app, page));
  }
});

test('the pages of a long book are measured in the measuring worker, each at its own size', { timeout: 120_000 }, async (t) => {
  const home = makeHome('reader-mixed-long');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  seed(home);
  const app = await App.launch(t, { home, args: [fixtures['mixed-long.pdf']] });
  await waitForPage(app, 1);
  const shape = (page) => app.execute(`
    const slot = document.querySelector('.page[data-page="${page}"]')?.closest('.page-slot');
    return slot ? slot.offsetWidth > slot.offsetHeight : null;`);
  // Page 150 is landscape, page 149 portrait: laid out so only once every page was measured.
  await goTo(app, 150);
  await waitForPage(app, 150);
  await waitFor('page 150 laid out landscape', 15_000, async () => (await shape(150)) === true);
  assert.equal(await shape(149), false);
  assert.doesNotMatch(readFileSync(app.logPath, 'utf8'), /page sizes: measured on the shown document/);
});

test('pages of other sizes, a rotated page, a scanned page and a CJK page', { timeout: 180_000 }, async (t) => {
  const home = makeHome('reader-mixed');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  seed(home);
  const app = await App.launch(t, { home, args: [fixtures['mixed.pdf']] });
  await waitForPage(app, 1);

  // Each page is laid out at its own size; /Rotate 90 turns page 3 on its side.
  const boxes = await waitFor('the measured sizes', 15_000, async () => {
    const sizes = await app.execute(`
      return [...document.querySelectorAll('.page-slot')].map((s) => [s.offsetWidth, s.offsetHeight]);`);
    return sizes.length >= 3 && sizes[1][0] === 842 ? sizes : null;
  });
  assert.deepEqual(boxes.slice(0, 3), [[612, 792], [842, 595], [792, 612]]);
  // A short book is measured on the shown document, which gives no warning.
  assert.doesNotMatch(readFileSync(app.logPath, 'utf8'), /page sizes: measured on the shown document/);
  for (const page of [1, 2, 3]) {
    await goTo(app, page);
    await waitForPage(app, page);
    compareBoxes(t, `mixed.pdf page ${page}`, fixtures['mixed.pdf'], page, await layerWords(app, page));
  }
  await app.screenshot('rotated-page');

  // The image-only page is marked scanned and recognised on the device: a blank picture
  // gives no lines, and the banner says the recognition is done.
  await goTo(app, 4);
  const banner = await waitFor('the scanned-page banner after recognition', 60_000, async () => {
    const text = await app.execute(`return document.querySelector('.scanned-banner .banner-message')?.textContent ?? null;`);
    return text && !text.includes('Recognizing') ? text : null;
  });
  assert.equal(banner, 'Page 4 is a scanned image. Its text was recognized on this device, so you can tap or click words and select text. Recognition can make small mistakes.');
  await app.screenshot('scanned-page');

  // The page with fewer than 25 letters keeps its text layer and counts as scanned too.
  await goTo(app, 5);
  await waitForPage(app, 5);
  await waitFor('page 5 marked scanned', 15_000, () =>
    app.execute(`return !!document.querySelector('.scanned-banner');`),
  );
});

test('a CJK page shows its glyphs and its text', { timeout: 120_000 }, async (t) => {
  const home = makeHome('reader-cjk');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  seed(home);
  const app = await App.launch(t, { home, args: [fixtures['cjk.pdf']] });
  await waitForPage(app, 1);
  const result = await app.execute(`
    const page = document.querySelector('.page[data-page="1"]');
    const canvas = page.querySelector('canvas');
    const ctx = canvas.getContext('2d');
    const k = canvas.width / page.offsetWidth;
    // The first line: four 48-point glyphs from x 72, baseline 92 from the top.
    const pixels = ctx.getImageData(72 * k, 50 * k, 200 * k, 50 * k).data;
    let inked = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i] + pixels[i + 1] + pixels[i + 2] < 384) inked += 1;
    return { inked, total: pixels.length / 4, text: page.querySelector('.textLayer').textContent };`);
  await app.screenshot('cjk');
  t.diagnostic(JSON.stringify(result));
  assert.equal(result.text.replace(/\s/g, ''), '中文阅读汉字');
  assert.ok(result.inked > result.total * 0.05 && result.inked < result.total * 0.9, `${result.inked} of ${result.total} pixels inked`);
});

test('reopening restores page and zoom; closing shows the book with its thumbnail', { timeout: 180_000 }, async (t) => {
  // The book and the data folder outlive the first launch (closing an App removes its home).
  const books = mkdtempSync(join(tmpdir(), 'zorvane-window-books-'));
  t.after(() => rmSync(books, { recursive: true, force: true }));
  const fixtures = makeFixtures(books);
  const first = makeHome('reader-reopen-1');
  seed(first);
  const home = makeHome('reader-reopen-2');
  {
    const app = await App.launch(t, { home: first, args: [fixtures['book.pdf']] });
    await waitForPage(app, 1);
    await goTo(app, 12);
    await app.click('button[aria-label="Zoom in"]');
    await app.click('button[aria-label="Zoom in"]');
    await waitFor('132 %', 10_000, async () => (await readerState(app)).zoom === '132%');
    // Saved 400 ms after the last change; once stored, the program ends and its data is kept.
    await waitFor('the position stored', 10_000, async () => {
      const { value } = await app.invoke('list_documents');
      const progress = value?.[0]?.progress;
      return progress?.pageNumber === 12 && Math.round(progress.zoom * 100) === 132;
    });
    const exited = once(app.proc, 'exit');
    process.kill(-app.proc.pid, 'SIGTERM');
    await exited;
    cpSync(first.env.XDG_DATA_HOME, home.env.XDG_DATA_HOME, { recursive: true });
    await app.close(t);
  }
  const app = await App.launch(t, { home });
  await waitForPage(app, 12);
  const state = await readerState(app);
  assert.equal(state.page, '12');
  assert.equal(state.zoom, '132%');
  await app.screenshot('reopened');

  // The library, reached from the documents sidebar, shows the book with the thumbnail made
  // when it was first opened.
  await app.click('button[aria-label="Show documents"]');
  await app.click('.documents-sidebar .sidebar-head button.link');
  const cover = await waitFor('the library grid', 20_000, () =>
    app.execute(`
      const img = document.querySelector('.library-grid .book img');
      return img && img.complete && img.naturalWidth > 0
        ? { src: img.src.slice(0, 23), width: img.naturalWidth } : null;`),
  );
  assert.deepEqual(cover, { src: 'data:image/jpeg;base64,', width: 220 });
  await app.screenshot('library-thumbnail');
});

// A stored zoom the reader cannot show (saved by another device or an older version, held only to
// the wider limits of a save) opens at the nearest zoom the reader offers.
test('a stored zoom past what the reader shows opens at its nearest limit', { timeout: 180_000 }, async (t) => {
  for (const [zoom, shown] of [[1e308, '500%'], [0, '25%']]) {
    const home = makeHome(`reader-zoom-${shown.replace('%', '')}`);
    const fixtures = makeFixtures(join(home.dir, 'fixtures'));
    seed(home);
    const { id } = zorvaneCmd(home, 'open_document', { path: fixtures['book.pdf'] }).ok.document;
    const progress = { documentId: id, pageNumber: 2, scrollFraction: 0, zoom, viewMode: 'continuous', rotation: 0 };
    zorvaneCmd(home, 'save_reading_progress', { progress });
    const app = await App.launch(t, { home });
    await waitForPage(app, 2);
    const state = await readerState(app);
    assert.equal(state.page, '2', `zoom ${zoom}`);
    assert.equal(state.zoom, shown, `zoom ${zoom}`);
    await app.close(t);
  }
});

test('search finds accented words and the shortcuts act', { timeout: 180_000 }, async (t) => {
  const home = makeHome('reader-search');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  seed(home);
  const app = await App.launch(t, { home, args: [fixtures['book.pdf']] });
  await waitForPage(app, 1);
  await app.click('.reader-scroll');

  await app.press(KEY.arrowRight);
  await waitFor('the next page', 10_000, async () => (await readerState(app)).page === '2');
  await app.press(KEY.control, '=');
  await waitFor('zoomed in', 10_000, async () => (await readerState(app)).zoom === '115%');
  await app.press(KEY.control, '0');
  await waitFor('fit width', 10_000, async () => (await readerState(app)).zoom === 'Fit width');
  await app.press('b');
  await waitFor('the box hint', 10_000, () => app.execute(`return !!document.querySelector('.box-hint');`));
  await app.press(KEY.escape);
  await waitFor('box mode off', 10_000, () => app.execute(`return !document.querySelector('.box-hint');`));

  await app.press(KEY.control, 'f');
  await app.type('.search-bar input', `eleve${KEY.enter}`);
  const found = await waitFor('the hits', 60_000, () =>
    app.execute(`
      const count = document.querySelector('.search-count').textContent;
      return /^\\d+ \\/ \\d+\\+?$/.test(count)
        ? { count, first: document.querySelector('.search-hit-snippet')?.textContent ?? null } : null;`),
  );
  t.diagnostic(JSON.stringify(found));
  assert.match(found.first, /élève/);
  assert.match(found.count, /^1 \/ \d+/);
  await app.screenshot('search');
  await app.press(KEY.escape);
  await waitFor('the search bar closed', 10_000, () => app.execute(`return !document.querySelector('.search-bar');`));
});
