// What the reader's window tests share: seeding settings, the reader's state, waiting for a
// drawn page, going to a page, the word boxes of poppler and of the text layer, the pointer (the
// driver's and the display's own), and a loaded machine.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { availableParallelism } from 'node:os';
import { KEY, sleep, waitFor, zorvaneCmd } from './harness.mjs';

/** Settings for a reader test: onboarding done, pages at their own size. */
export function seed(home, change = () => undefined) {
  const settings = zorvaneCmd(home, 'get_settings').ok;
  settings.learning.onboarded = true;
  settings.translation.targetSet = true;
  settings.reading.defaultZoom = 'actual';
  change(settings);
  zorvaneCmd(home, 'save_settings', { settings });
}

export const readerState = (app) =>
  app.execute(`
    const field = document.querySelector('input[aria-label="Page number"]');
    const zoom = document.querySelector('select[aria-label="Zoom"]');
    return {
      page: field && field.value,
      zoom: zoom && zoom.options[zoom.selectedIndex].textContent,
      pages: [...document.querySelectorAll('.reader-scroll .page')].map((p) => Number(p.dataset.page)),
    };`);

export async function waitForPage(app, page) {
  await waitFor(`page ${page} drawn with its text layer`, 30_000, () =>
    app.execute(`
      const page = document.querySelector('.page[data-page="${page}"]');
      return !!page && !!page.querySelector('.page-canvas canvas') &&
        page.querySelectorAll('.textLayer:not(.ocrLayer) span').length > 0;`),
  );
}

/** Selects the text layer's first line of a page the way a drag does, so the toolbar opens. */
export const selectFirstLine = (app, page) =>
  app.execute(
    `const span = [...document.querySelectorAll('.page[data-page="' + arguments[0] + '"] .textLayer span')]
       .find((s) => s.childElementCount === 0 && s.textContent.trim().length > 10);
     const range = document.createRange();
     range.selectNodeContents(span);
     getSelection().removeAllRanges();
     getSelection().addRange(range);
     const r = span.getBoundingClientRect();
     window.dispatchEvent(new MouseEvent('mouseup', { clientX: r.left, clientY: r.top }));
     return getSelection().toString().trim();`,
    [page],
  );

export async function goTo(app, page) {
  // The driver's clear leaves the field, which then shows the current page again: keys typed
  // after it would be added to that number. Typing over the selected text replaces it.
  await app.execute(`
    const field = document.querySelector('input[aria-label="Page number"]');
    field.focus();
    field.select();
    return true;`);
  await app.type('input[aria-label="Page number"]', `${page}${KEY.enter}`);
  await waitFor(`page ${page}`, 15_000, async () => (await readerState(app)).page === String(page));
}

/** poppler's word boxes of one page, in points from the top left. */
export function popplerWords(file, page) {
  const r = spawnSync('pdftotext', ['-bbox', '-f', String(page), '-l', String(page), file, '-'], {
    encoding: 'utf8',
  });
  assert.equal(r.status, 0, r.stderr);
  const words = [];
  const re = /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g;
  for (const m of r.stdout.matchAll(re)) {
    const text = m[5].replaceAll('&amp;', '&').replaceAll('&lt;', '<').replaceAll('&gt;', '>').replaceAll('&quot;', '"').replaceAll('&apos;', "'");
    words.push({ text, left: +m[1], top: +m[2], right: +m[3], bottom: +m[4] });
  }
  return words;
}

/** The text layer's word boxes of a page, in CSS pixels of the page box. */
export const layerWords = (app, page) =>
  app.execute(
    `const box = document.querySelector('.page[data-page="${page}"]');
     const origin = box.getBoundingClientRect();
     const words = [];
     for (const span of box.querySelectorAll('.textLayer:not(.ocrLayer) span')) {
       const node = span.firstChild;
       if (!node || node.nodeType !== 3) continue;
       for (const m of node.data.matchAll(/\\S+/g)) {
         const range = document.createRange();
         range.setStart(node, m.index);
         range.setEnd(node, m.index + m[0].length);
         const r = range.getBoundingClientRect();
         words.push({ text: m[0], left: r.left - origin.left, top: r.top - origin.top,
                      right: r.right - origin.left, bottom: r.bottom - origin.top });
       }
     }
     return words;`,
  );

/**
 * Pairs each poppler word with the nearest unused text-layer word of the same text (the two list
 * words in different orders: poppler in reading order, the layer in content order). Where the
 * layer cuts a word poppler keeps whole (a full stop in another font, a ligature), consecutive
 * layer words on one line that spell it stand for it, with the box around them. Texts are
 * compared in compatibility form, so "ﬁ" and "fi" are the same.
 */
export function pairWords(poppler, layer) {
  const used = new Set();
  const pairs = [];
  const same = (a) => a.normalize('NFKC');
  const texts = layer.map((w) => same(w.text));
  const centre = (w) => [(w.left + w.right) / 2, (w.top + w.bottom) / 2];
  // Candidates: one layer word, or a run of consecutive ones on one line spelling the word.
  const candidates = (text) => {
    const found = [];
    for (let i = 0; i < layer.length; i++) {
      if (used.has(i) || !text.startsWith(texts[i])) continue;
      let spelled = texts[i];
      const run = [i];
      for (let j = i + 1; spelled.length < text.length && j < layer.length; j++) {
        if (used.has(j) || !text.startsWith(spelled + texts[j])) break;
        if (Math.abs(layer[j].top - layer[i].top) > (layer[i].bottom - layer[i].top) / 2) break;
        spelled += texts[j];
        run.push(j);
      }
      if (spelled !== text) continue;
      const box = run.map((k) => layer[k]);
      found.push({
        run,
        box: {
          text,
          left: Math.min(...box.map((b) => b.left)),
          right: Math.max(...box.map((b) => b.right)),
          top: Math.min(...box.map((b) => b.top)),
          bottom: Math.max(...box.map((b) => b.bottom)),
        },
      });
    }
    return found;
  };
  for (const word of poppler) {
    const [x, y] = centre(word);
    let best = null;
    let bestDistance = Infinity;
    for (const candidate of candidates(same(word.text))) {
      const [cx, cy] = centre(candidate.box);
      const distance = Math.hypot(cx - x, cy - y);
      if (distance < bestDistance) [best, bestDistance] = [candidate, distance];
    }
    if (!best) continue;
    for (const k of best.run) used.add(k);
    pairs.push([word, best.box]);
  }
  return pairs;
}

/**
 * A drag with the real pointer: presses at the first point, moves through the others in eight
 * steps each and releases at the last (window coordinates). Gives the selected text.
 */
export async function drag(app, points) {
  const move = (x, y, duration = 0) => ({ type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y), duration });
  const [first, ...rest] = points;
  const steps = [];
  let from = first;
  for (const to of rest) {
    for (let i = 1; i <= 8; i += 1) {
      steps.push(move(from.x + ((to.x - from.x) * i) / 8, from.y + ((to.y - from.y) * i) / 8, 30));
    }
    from = to;
  }
  await app.webdriver('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [move(first.x, first.y), { type: 'pointerDown', button: 0 }, ...steps, { type: 'pointerUp', button: 0 }],
    }],
  });
  await app.webdriver('DELETE', '/actions');
  return app.execute(`return getSelection().toString();`);
}

/** A click with the real pointer at a point of the window. */
export async function click(app, { x, y }) {
  await app.webdriver('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y), duration: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ],
    }],
  });
  await app.webdriver('DELETE', '/actions');
}

/** A double-click with the real pointer at a point of the window. */
export async function doubleClick(app, { x, y }) {
  const click = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
  await app.webdriver('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y), duration: 0 }, ...click, ...click],
    }],
  });
  await app.webdriver('DELETE', '/actions');
}

/**
 * The lines of a page's text layer, top to bottom, in window coordinates: their vertical centres,
 * horizontal extent and words.
 */
export const layerLines = (app, page) =>
  app.execute(`
    const lines = [];
    for (const span of document.querySelectorAll('.page[data-page="${page}"] .textLayer:not(.ocrLayer) span')) {
      const r = span.getBoundingClientRect();
      if (!span.textContent.trim() || r.height === 0) continue;
      const centre = (r.top + r.bottom) / 2;
      let line = lines.find((l) => Math.abs(l.centre - centre) < r.height / 3);
      if (!line) lines.push((line = { centre, left: r.left, right: r.right, height: r.height, words: [] }));
      line.left = Math.min(line.left, r.left);
      line.right = Math.max(line.right, r.right);
      line.words.push(...span.textContent.trim().split(/\\s+/));
    }
    return lines.sort((a, b) => a.centre - b.centre);`);

/**
 * The recognised lines of a page (a line break ends each): their words, horizontal extent, height,
 * and the vertical centres of their first and last words (a scanned page may be turned a little).
 */
export const recognisedLines = (app, page) =>
  app.execute(`
    const lines = [];
    let line = null;
    for (const node of document.querySelectorAll('.page[data-page="${page}"] .ocrLayer > *')) {
      if (node.tagName === 'BR') {
        if (line) lines.push(line);
        line = null;
        continue;
      }
      const r = node.getBoundingClientRect();
      const centre = (r.top + r.bottom) / 2;
      if (!line) line = { left: r.left, right: r.right, height: r.height, startY: centre, endY: centre, words: [] };
      line.left = Math.min(line.left, r.left);
      line.right = Math.max(line.right, r.right);
      line.endY = centre;
      line.words.push(node.textContent.trim());
    }
    return lines.filter((l) => l.words.join('') !== '');`);

/** The window rectangle of the first occurrence of a word in a page's layer, with its span's text. */
export const wordBox = (app, page, word, layer = '.textLayer:not(.ocrLayer)') =>
  app.execute(
    `for (const span of document.querySelectorAll('.page[data-page="' + arguments[0] + '"] ' + arguments[2] + ' span')) {
       const node = span.firstChild;
       if (!node || node.nodeType !== 3) continue;
       const at = node.data.indexOf(arguments[1]);
       if (at < 0) continue;
       const range = document.createRange();
       range.setStart(node, at);
       range.setEnd(node, at + arguments[1].length);
       const r = range.getBoundingClientRect();
       return { x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2, left: r.left, right: r.right, span: node.data };
     }
     return null;`,
    [page, word, layer],
  );

/**
 * Loads the machine for the rest of a test, at most `ms`: one busy process per core the test may
 * use. They end by themselves, and are ended with the test even when it fails.
 */
export function loadMachine(t, ms) {
  const hogs = Array.from({ length: availableParallelism() }, () =>
    spawn(process.execPath, ['-e', `const end = Date.now() + ${ms}; while (Date.now() < end);`], { stdio: 'ignore' }),
  );
  const end = () => {
    for (const hog of hogs) if (hog.exitCode === null && hog.signalCode === null) hog.kill('SIGKILL');
  };
  t.after(end);
  return end;
}

/**
 * Makes the page busy for `ms` right after each single click, as a loaded machine may: the
 * presses and releases that follow wait behind it. 0 ends it. Also records each press.
 */
export const busyAfterClicks = (app, ms) =>
  app.execute(
    `if (!window.__presses) {
       window.__presses = [];
       window.addEventListener('mousedown', (e) => __presses.push({ detail: e.detail, at: e.timeStamp }), true);
       window.addEventListener('click', (e) => {
         if (e.detail !== 1 || !window.__busyMs) return;
         const end = performance.now() + window.__busyMs;
         while (performance.now() < end);
       });
     }
     window.__busyMs = arguments[0];
     return true;`,
    [ms],
  );

// The platform's double-click time (GTK's default): presses further apart are two clicks.
const DOUBLE_CLICK_MS = 400;

/**
 * A double-click with the display's own pointer (xdotool) at a point of the window; needs
 * busyAfterClicks. A loaded machine may hold the sender back so long that the display takes its
 * presses for two clicks: such a pair is sent again, after `afterSplit` (which may wait for what
 * two single clicks do and put it aside). Gives how many pairs were sent.
 */
export async function displayDoubleClick(app, { x, y }, { afterSplit } = {}) {
  for (let tries = 1; ; tries += 1) {
    await app.execute('window.__presses.length = 0; return true;');
    // Raised priority where allowed: the test's hand is not part of the machine's load.
    const r = spawnSync(
      'nice',
      ['-n', '-10', 'xdotool', 'mousemove', String(Math.round(x)), String(Math.round(y)), 'click', '--repeat', '2', '--delay', '80', '1'],
      { env: app.home.env, encoding: 'utf8', timeout: 10_000 },
    );
    assert.equal(r.status, 0, r.stderr);
    const presses = await waitFor('both presses', 20_000, async () => {
      const found = await app.execute('return window.__presses;');
      return found.length >= 2 ? found : null;
    });
    if (presses[1].detail === 2 || tries === 5) return tries;
    assert.ok(presses[1].at - presses[0].at >= DOUBLE_CLICK_MS, `a second press ${presses[1].at - presses[0].at} ms after the first was no double-click`);
    // Away and back, so the next pair is not taken for a third click.
    spawnSync('xdotool', ['mousemove', '0', '0'], { env: app.home.env, timeout: 10_000 });
    await sleep(DOUBLE_CLICK_MS + 100);
    if (afterSplit) await afterSplit();
  }
}
