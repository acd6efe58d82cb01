// Selecting on real pages with the real pointer: drags that end or start off the text (in the gap
// between two pages, beside a page, over the AI panel) on text pages and on a recognised page, a
// double-click on a word whose accent the book draws apart, a double-click on a link's word (also
// on a loaded machine with the page busy between the presses), box select, the word a click or a
// double-click finds at each point of a line, and double-clicks on word after word on a loaded
// machine.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, holds, KEY, makeFixtures, makeHome, sleep, startProductServer, waitFor, zorvaneCmd } from './harness.mjs';
import {
  busyAfterClicks, click, displayDoubleClick, doubleClick, drag, goTo, layerLines, loadMachine, popplerWords, recognisedLines, seed,
  waitForPage, wordBox,
} from './reader_helpers.mjs';

/** Where the selection lies: whether all of it is inside one page's box, and the toolbar. */
const selectionFacts = (app) =>
  app.execute(`
    const selection = getSelection();
    const range = selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
    const inPage = (node) => (node && (node.nodeType === 1 ? node : node.parentElement))?.closest('.page[data-page]');
    return {
      text: selection.toString(),
      startPage: range ? Number(inPage(range.startContainer)?.dataset.page ?? 0) : 0,
      endPage: range ? Number(inPage(range.endContainer)?.dataset.page ?? 0) : 0,
      toolbar: !!document.querySelector('.selection-toolbar'),
    };`);

const pageRect = (app, page) =>
  app.execute(`const r = document.querySelector('.page[data-page="${page}"]').getBoundingClientRect();
               return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };`);

const viewportWidth = (app) => app.execute('return window.innerWidth;');

/** Scrolls the reader by a number of pixels and waits for the pages around to be drawn. */
async function scrollBy(app, pixels, pages) {
  await app.execute(`document.querySelector('.reader-scroll').scrollTop += ${pixels}; return true;`);
  for (const page of pages) await waitForPage(app, page);
}

const words = (line) => line.words.join(' ');

test('on text pages a drag into the gap between pages, beside a page or over the panel ends at the nearest line', { timeout: 180_000 }, async (t) => {
  const home = makeHome('selection-text');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  seed(home);
  const app = await App.launch(t, { home, args: [fixtures['book.pdf']] });
  await waitForPage(app, 1);
  await goTo(app, 3);
  await waitForPage(app, 3);
  // The end of page 3 and the top of page 4 in view.
  const first = await pageRect(app, 3);
  const height = await app.execute(`return document.querySelector('.reader-scroll').clientHeight;`);
  await scrollBy(app, first.bottom - first.top - height / 2, [3, 4]);
  const [p3, p4] = [await pageRect(app, 3), await pageRect(app, 4)];
  const lines3 = await layerLines(app, 3);
  const lines4 = (await layerLines(app, 4)).filter((l) => l.centre < p4.top + height / 2 - 20);
  const onScreen3 = lines3.filter((l) => l.centre > p3.top && l.centre > 60);
  assert.ok(onScreen3.length >= 6 && lines4.length >= 3, `${onScreen3.length} and ${lines4.length} lines in view`);
  // The page number sits at the foot but comes early in the page's text: the last line of prose
  // ends the text.
  const body3 = lines3.at(-2);

  // From a word of a line near the end of page 3 down into the gap between pages 3 and 4.
  const from = onScreen3.at(-4);
  const gap = { x: (p3.left + p3.right) / 2, y: (p3.bottom + p4.top) / 2 };
  const intoGap = await drag(app, [{ x: (from.left + from.right) / 2, y: from.centre }, gap]);
  const facts = await waitFor('the toolbar', 10_000, async () => {
    const f = await selectionFacts(app);
    return f.toolbar ? f : null;
  });
  t.diagnostic(`into the gap: ${JSON.stringify(intoGap)}`);
  assert.equal(facts.startPage, 3);
  assert.equal(facts.endPage, 3);
  assert.ok(intoGap.length < 600, `${intoGap.length} characters selected`);
  assert.ok(intoGap.trimEnd().endsWith(words(body3)), `ends with the page's last line "${words(body3)}"`);
  assert.ok(!intoGap.includes(words(lines3[0])), 'nothing of the top of the page');

  // From the grey area left of page 4, level with its third line, to the middle of its fourth.
  const [l2, l3] = [lines4[1], lines4[2]];
  const fromBeside = await drag(app, [
    { x: p4.left - 12, y: l2.centre },
    { x: (l3.left + l3.right) / 2, y: l3.centre },
  ]);
  t.diagnostic(`from beside the page: ${JSON.stringify(fromBeside)}`);
  assert.ok(fromBeside.startsWith(l2.words[0]), `starts with the line beside the press: "${fromBeside}"`);
  assert.ok(fromBeside.includes(words(l2)));
  assert.ok(!fromBeside.includes(words(lines4[0])), 'not the line above');
  assert.ok(!fromBeside.includes(words(body3)), 'nothing of the page above');
  await waitFor('the toolbar', 10_000, async () => (await selectionFacts(app)).toolbar);

  // From a word of page 4's second line out to the right edge of the window (over the AI panel
  // where it is shown), level with its third line: the selection ends with that line.
  const right = (await viewportWidth(app)) - 4;
  const toPanel = await drag(app, [
    { x: (l2.left + l2.right) / 2, y: l2.centre },
    { x: right, y: l3.centre },
  ]);
  const panel = await selectionFacts(app);
  t.diagnostic(`out to the right: ${JSON.stringify(toPanel)}`);
  assert.equal(panel.startPage, 4);
  assert.equal(panel.endPage, 4);
  assert.ok(toPanel.trimEnd().endsWith(l3.words.at(-1)), `ends with the end of the line beside the pointer: "${toPanel}"`);
  assert.ok(!toPanel.includes(words(lines4[3] ?? { words: ['\u0000'] })), 'not the line below');
  await app.screenshot('selection-beside-page');

  // Box select draws its box without an error on every move.
  await app.execute('document.activeElement?.blur(); return true;');
  await app.press('b');
  await app.find('.reader-scroll.box-mode');
  await drag(app, [
    { x: l2.left + 10, y: l2.centre - 10 },
    { x: l2.left + 120, y: l3.centre },
    { x: l2.left + 200, y: l3.centre + 10 },
  ]);
  await waitFor('the box translation', 10_000, () => app.execute(`return !!document.querySelector('.translation-popover');`));
  assert.doesNotMatch(readFileSync(app.logPath, 'utf8'), /InvalidStateError|extend\(\)/);
  await app.press(KEY.escape);
});

test('on a recognised page a drag from outside the words selects from the nearest line, never into the panel', { timeout: 540_000 }, async (t) => {
  const home = makeHome('selection-recognised');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  seed(home);
  const app = await App.launch(t, { home, args: [fixtures['scanned.pdf']] });
  // Recognition on a busy machine can take minutes the first time.
  const lines = await waitFor('the recognition layer', 420_000, async () => {
    const found = await recognisedLines(app, 1);
    return found.length >= 5 ? found : null;
  });
  const page = await pageRect(app, 1);
  const right = (await viewportWidth(app)) - 4;
  t.diagnostic(JSON.stringify(lines.map(words)));

  // From the page's left margin beside the second line to the window's right edge (the AI panel)
  // level with the end of the third.
  const [l1, l2, l3, l4] = lines;
  const across = await drag(app, [
    { x: page.left + 8, y: l2.startY },
    { x: (l2.left + l2.right) / 2, y: (l2.startY + l3.endY) / 2 },
    { x: right, y: l3.endY },
  ]);
  const facts = await selectionFacts(app);
  t.diagnostic(`margin to panel: ${JSON.stringify(across)}`);
  assert.equal(facts.startPage, 1);
  assert.equal(facts.endPage, 1);
  assert.ok(across.startsWith(l2.words[0]), `starts with the second line: "${across}"`);
  assert.ok(across.trimEnd().endsWith(l3.words.at(-1)), `ends with the third line: "${across}"`);
  assert.ok(!across.includes(words(l1)), 'not the first line');
  assert.ok(!/Assistant|Summarize/.test(across), 'nothing of the panel');
  await waitFor('the toolbar', 10_000, async () => (await selectionFacts(app)).toolbar);

  // From a word of the fourth line up into the page's empty top left corner: back to the start
  // of the first line.
  const up = await drag(app, [
    { x: (l4.left + l4.right) / 2, y: (l4.startY + l4.endY) / 2 },
    { x: page.left + 8, y: page.top + 6 },
  ]);
  t.diagnostic(`up into the margin: ${JSON.stringify(up)}`);
  assert.ok(up.startsWith(l1.words[0]), `starts with the first line: "${up}"`);
  assert.ok(up.includes(words(l2)) && up.includes(words(l3)));

  // From the left margin beside the second line down below the end of the last line: to the end
  // of the text.
  const last = lines.at(-1);
  const down = await drag(app, [
    { x: page.left + 8, y: l2.startY },
    { x: last.right + 30, y: last.endY + 8 * last.height },
  ]);
  t.diagnostic(`down below the text: ${JSON.stringify(down)}`);
  assert.ok(down.startsWith(l2.words[0]), `starts with the second line: "${down}"`);
  assert.ok(down.trimEnd().endsWith(last.words.at(-1)), `ends with the last line: "${down}"`);
  await app.screenshot('selection-recognised');
});

test('a word whose accents are drawn apart is one word with its composed letters', { timeout: 120_000 }, async (t) => {
  const home = makeHome('selection-accents');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  seed(home);
  const app = await App.launch(t, { home, args: [fixtures['accents.pdf']] });
  await waitForPage(app, 1);
  const text = await app.execute(`return document.querySelector('.page[data-page="1"] .textLayer').textContent;`);
  t.diagnostic(JSON.stringify(text));
  for (const word of ['expériences', 'garçon', 'déjà', 'théâtre', 'forêt', 'naïve', 'élèves', 'façade', 'problèmes']) {
    assert.ok(text.includes(word), `the layer's text holds "${word}"`);
  }
  assert.doesNotMatch(text, /[\u00b4\u0060\u02c6\u00a8\u00b8]/u, 'no accent is left on its own');

  // Where the page draws it: the composed word lies over the drawn one (poppler's box).
  const box = await wordBox(app, 1, 'expériences');
  const page = await pageRect(app, 1);
  const drawn = popplerWords(fixtures['accents.pdf'], 1).find((w) => w.text.normalize('NFC') === 'expériences');
  assert.ok(drawn, 'poppler reads the word');
  assert.ok(Math.abs(box.left - page.left - drawn.left) <= 2 && Math.abs(box.right - page.left - drawn.right) <= 2,
    `the word spans ${box.left - page.left}..${box.right - page.left}, drawn at ${drawn.left}..${drawn.right}`);

  await doubleClick(app, box);
  const selected = await waitFor('the word selected', 10_000, async () => {
    const facts = await selectionFacts(app);
    return facts.toolbar ? facts.text.trim() : null;
  });
  assert.equal(selected, 'expériences');
  await app.screenshot('selection-accents');
});

/**
 * Registers a stand-in web browser for the test's session that writes each address it is given
 * to a file. Gives the addresses written so far; `forget()` empties the record.
 */
function recordOpenedLinks(home) {
  const record = join(home.dir, 'opened.txt');
  const script = join(home.dir, 'record-link');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const applications = join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, 'zorvane-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${script} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=zorvane-test-browser.desktop\nx-scheme-handler/http=zorvane-test-browser.desktop\n',
  );
  const opened = () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
  opened.forget = () => writeFileSync(record, '');
  return opened;
}

// Past the longest a single click's link waits before it opens (reader/page_view_logic.ts: the
// double-click time, 400 ms, plus up to 2 s of the click's own lateness, then up to three more
// waits of 400 ms while the page is busy, 3.6 s in all), the late timers of a busy page and the
// start of the browser on a loaded machine.
const LINK_OPENS_WITHIN_MS = 10_000;

test('a double-click on a link selects its word; a single click opens the link once', { timeout: 240_000 }, async (t) => {
  const home = makeHome('selection-link');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  seed(home);
  const opened = recordOpenedLinks(home);
  const app = await App.launch(t, { home, args: [fixtures['book.pdf']] });
  await waitForPage(app, 1);
  await goTo(app, 2);
  await waitForPage(app, 2);
  await waitFor('the links', 10_000, () => app.execute(`return document.querySelectorAll('.page[data-page="2"] .page-link').length === 4;`));

  const word = await wordBox(app, 2, 'web');
  assert.ok(word && word.span.includes('web site'), `the word in the web link's line: ${JSON.stringify(word)}`);
  await doubleClick(app, word);
  const selected = await waitFor('the word selected', 10_000, async () => {
    const facts = await selectionFacts(app);
    return facts.toolbar ? facts.text.trim() : null;
  });
  assert.equal(selected, 'web');

  // With the machine loaded and the page busy after the first click for longer than the
  // double-click time, the second press waits behind the link's timer: each double-click still
  // selects its word and opens nothing. A pair the display split into two single clicks rightly
  // opens the link: what it opened is put aside once its link's wait is over.
  const endLoad = loadMachine(t, 120_000);
  await busyAfterClicks(app, 600);
  const afterSplit = async () => {
    await sleep(LINK_OPENS_WITHIN_MS);
    opened.forget();
  };
  let pairs = 0;
  for (const text of ['web', 'site', 'valley']) {
    const box = await wordBox(app, 2, text);
    pairs += await displayDoubleClick(app, box, { afterSplit });
    const found = await waitFor(`"${text}" selected`, 10_000, async () => (await selectionFacts(app)).text.trim() || null);
    assert.equal(found, text);
    await holds(`no link opened for "${text}"`, LINK_OPENS_WITHIN_MS, () => opened().length === 0);
  }
  t.diagnostic(`3 double-clicks in ${pairs} pairs of presses`);
  endLoad();
  await busyAfterClicks(app, 0);

  // A single click on another word of the link opens it, once, and opens no word card.
  const other = await wordBox(app, 2, 'example');
  await click(app, other);
  await waitFor('the link opened', LINK_OPENS_WITHIN_MS + 5_000, () => opened().length > 0);
  await holds('the link opened once', LINK_OPENS_WITHIN_MS, () => opened().length === 1);
  assert.deepEqual(opened(), ['https://example.org/valley']);
  assert.equal(await app.execute(`return !!document.querySelector('.word-popup');`), false);
  await app.screenshot('selection-link');
});

/**
 * The window rectangle of a stretch of the page's text layer: the first match of a pattern (a
 * regular expression's source, Unicode) inside one text node.
 */
const stretchBox = (app, page, pattern) =>
  app.execute(
    `const [page, pattern] = arguments;
     const re = new RegExp(pattern, 'u');
     for (const span of document.querySelectorAll('.page[data-page="' + page + '"] .textLayer:not(.ocrLayer) span')) {
       const node = span.firstChild;
       if (!node || node.nodeType !== 3) continue;
       const m = re.exec(node.data);
       if (!m) continue;
       const range = document.createRange();
       range.setStart(node, m.index);
       range.setEnd(node, m.index + m[0].length);
       const r = range.getBoundingClientRect();
       return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
     }
     return null;`,
    [page, pattern],
  );

const afterTwoFrames = (app, script) =>
  app.execute(`return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done((() => { ${script} })()))));`);

const whole = (word, after = '') => `(?<!\\p{L})${word}(?!\\p{L})${after && `(?=${after})`}`;

// The words of the line "Lies die Dokumentation: sie steht à la page a, oben." and its marks and
// spaces: [what, pattern of the stretch of text, the word a point on it finds].
const LINE_WORDS = ['Lies', 'die', 'Dokumentation', 'sie', 'steht', 'à', 'la', 'page', ['a', ','], 'oben'].map((w) => {
  const [word, after] = Array.isArray(w) ? w : [w, ''];
  return { word, pattern: whole(word, after) };
});
const LINE_POINTS = [
  // Points in order of their share of the width, so no two points in a row are on the same word
  // (two clicks there would make a double-click).
  ...[0.1, 0.5, 0.9].flatMap((share) => LINE_WORDS.map(({ word, pattern }) => ({ what: `${word} at ${share * 100} %`, pattern, share, expected: word }))),
  { what: 'the right half of the n before the colon', pattern: 'n(?=:)', share: 0.75, expected: 'Dokumentation' },
  { what: 'the colon', pattern: ':', share: 0.5, expected: null },
  { what: 'the comma', pattern: ',', share: 0.5, expected: null },
  { what: 'the space after "steht"', pattern: '(?<=steht) ', share: 0.5, expected: null },
  { what: 'the full stop', pattern: '\\.', share: 0.5, expected: null },
  { what: 'the space after "à"', pattern: '(?<=à) ', share: 0.5, expected: null },
];

test('a click or a double-click anywhere on a word finds that word, and none on a mark or a space', { timeout: 300_000 }, async (t) => {
  const server = await startProductServer(t);
  const home = makeHome('selection-word-points');
  home.env.ZORVANE_API = server.url;
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  seed(home, (s) => {
    s.learning.tip = 'done';
  });
  // The book's language known beforehand: no banner comes up above the page while it is clicked.
  const opened = zorvaneCmd(home, 'open_document', { path: fixtures['words.pdf'] });
  zorvaneCmd(home, 'update_document_meta', { update: { id: opened.ok.document.id, sourceLanguage: 'de' } });
  const app = await App.launch(t, { home, keyring: true, args: [fixtures['words.pdf']] });
  await waitForPage(app, 1);
  await app.screenshot('word-points');

  const pointOf = async ({ pattern, share }) => {
    const box = await stretchBox(app, 1, pattern);
    assert.ok(box, `the text layer holds ${pattern}`);
    return { x: Math.round(box.left + share * (box.right - box.left)), y: Math.round((box.top + box.bottom) / 2) };
  };
  const clicked = [];
  for (const point of LINE_POINTS) {
    await click(app, await pointOf(point));
    const card = await afterTwoFrames(app, `return document.querySelector('.word-popup .word-surface')?.textContent ?? null;`);
    clicked.push({ what: point.what, expected: point.expected, found: card });
  }
  const doubleClicked = [];
  for (const point of LINE_POINTS) {
    await doubleClick(app, await pointOf(point));
    const selected = await afterTwoFrames(
      app,
      `const text = getSelection().toString().trim();
       return { text: text || null, toolbar: !!document.querySelector('.selection-toolbar') };`,
    );
    doubleClicked.push({ what: point.what, expected: point.expected, found: selected.text, toolbar: selected.toolbar });
  }
  await app.screenshot('word-points-after');

  const right = (rows) => rows.filter((r) => r.found === r.expected).length;
  t.diagnostic(`click: ${right(clicked)} of ${clicked.length} points right; double-click: ${right(doubleClicked)} of ${doubleClicked.length}`);
  for (const r of [...clicked, ...doubleClicked]) if (r.found !== r.expected) t.diagnostic(`wrong: ${JSON.stringify(r)}`);
  assert.deepEqual(clicked.map((r) => [r.what, r.found]), clicked.map((r) => [r.what, r.expected]));
  assert.deepEqual(doubleClicked.map((r) => [r.what, r.found]), doubleClicked.map((r) => [r.what, r.expected]));
  // The toolbar shows for a selected word only.
  assert.deepEqual(doubleClicked.map((r) => [r.what, r.toolbar]), doubleClicked.map((r) => [r.what, r.expected !== null]));
});

test('double-clicks on one word after another, on a loaded machine and a busy page, each select their word', { timeout: 300_000 }, async (t) => {
  const server = await startProductServer(t);
  const home = makeHome('selection-double-clicks');
  home.env.ZORVANE_API = server.url;
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  seed(home);
  const opened = zorvaneCmd(home, 'open_document', { path: fixtures['words.pdf'] });
  zorvaneCmd(home, 'update_document_meta', { update: { id: opened.ok.document.id, sourceLanguage: 'de' } });
  const app = await App.launch(t, { home, keyring: true, args: [fixtures['words.pdf']] });
  await waitForPage(app, 1);
  // Words of the page's lines, at their centre and in their last letter's right half.
  const targets = await app.execute(`
    const found = [];
    for (const span of document.querySelectorAll('.page[data-page="1"] .textLayer:not(.ocrLayer) span')) {
      const node = span.firstChild;
      if (!node || node.nodeType !== 3) continue;
      for (const m of node.data.matchAll(/\\p{L}{3,}/gu)) {
        const range = document.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        const word = range.getBoundingClientRect();
        range.setStart(node, m.index + m[0].length - 1);
        const last = range.getBoundingClientRect();
        found.push({ text: m[0], y: (word.top + word.bottom) / 2, centre: (word.left + word.right) / 2, end: last.right - last.width / 4 });
      }
    }
    return found.filter((_, i) => i % 2 === 0).slice(0, 12);`);
  assert.ok(targets.length >= 10, JSON.stringify(targets));
  const points = [
    ...targets.map((w) => ({ what: `${w.text} at its centre`, expected: w.text, x: w.centre, y: w.y })),
    ...targets.map((w) => ({ what: `${w.text} in its last letter`, expected: w.text, x: w.end, y: w.y })),
  ];

  loadMachine(t, 90_000);
  await busyAfterClicks(app, 300);
  const results = [];
  let pairs = 0;
  for (const point of points) {
    pairs += await displayDoubleClick(app, point);
    let found = null;
    try {
      found = await waitFor(`the selection on ${point.what}`, 3000, async () => (await selectionFacts(app)).text.trim() || null);
    } catch {
      // Recorded as nothing selected.
    }
    results.push([point.what, found]);
  }
  t.diagnostic(`${points.length} double-clicks in ${pairs} pairs of presses`);
  assert.deepEqual(results, points.map((p) => [p.what, p.expected]));
});
