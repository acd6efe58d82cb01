// The reader on real books from Debian's documentation packages, made by different producers: for
// every word of two pages of each, the text layer's word box lies where poppler's pdftotext puts
// the word, at 100 % and at 200 %. The books are kept under the build folder.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { test } from 'node:test';
import { DOC_BOOKS as BOOKS, docBook } from './doc_books.mjs';
import { App, makeHome, waitFor } from './harness.mjs';
import { goTo, layerWords, pairWords, popplerWords, seed, waitForPage } from './reader_helpers.mjs';

const PDFJS = resolve(import.meta.dirname, '../../../apps/desktop/web/node_modules/pdfjs-dist');
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const CACHE = resolve(import.meta.dirname, '../../..', process.env.ZORVANE_BUILD ?? 'build/release', 'doc-books');

const book = (entry) => docBook(entry, CACHE);

/** Sets the zoom through the status bar's menu and waits for the page to be drawn again. */
async function zoomTo(app, value, label) {
  await app.execute(`
    const select = document.querySelector('select[aria-label="Zoom"]');
    select.value = ${JSON.stringify(value)};
    select.dispatchEvent(new Event('change', { bubbles: true }));`);
  await waitFor(`zoom ${label}`, 10_000, () =>
    app.execute(`
      const zoom = document.querySelector('select[aria-label="Zoom"]');
      return zoom.options[zoom.selectedIndex].textContent === ${JSON.stringify(label)};`),
  );
}

/**
 * The word boxes of the page's text layer once it is laid out for `scale`: a change of scale
 * empties the layer, and the drawing for the new one fills it again after its canvas.
 */
async function laidOutWords(app, page, scale) {
  await waitFor(`page ${page} at ${scale}`, 30_000, () =>
    app.execute(`
      const box = document.querySelector('.page[data-page="${page}"]');
      return !!box && box.style.getPropertyValue('--scale-factor') === '${scale}' &&
        box.querySelectorAll('.textLayer:not(.ocrLayer) span').length > 0 &&
        Math.abs(box.offsetWidth - box.querySelector('.textLayer').getBoundingClientRect().width) < 1;`),
  );
  return layerWords(app, page);
}

/** How far the layer's words are from poppler's: share within 2 px, worst, worst vertical. */
export function geometry(poppler, layer, scale) {
  const scaled = poppler.map((w) => ({
    ...w,
    left: w.left * scale,
    right: w.right * scale,
    top: w.top * scale,
    bottom: w.bottom * scale,
  }));
  const pairs = pairWords(scaled, layer);
  let within = 0;
  let worst = { dx: 0, dy: 0 };
  for (const [p, l] of pairs) {
    const dx = Math.max(Math.abs(p.left - l.left), Math.abs(p.right - l.right));
    const dy = Math.abs((p.top + p.bottom) / 2 - (l.top + l.bottom) / 2);
    if (dx <= 2) within += 1;
    if (dx > worst.dx) worst = { ...worst, dx, wx: p.text };
    if (dy > worst.dy) worst = { ...worst, dy, wy: p.text };
  }
  const paired = new Set(pairs.map(([p]) => p));
  const missing = scaled.filter((w) => !paired.has(w)).map((w) => w.text);
  return { words: poppler.length, paired: pairs.length, within: within / Math.max(1, pairs.length), worst, missing };
}

for (const entry of BOOKS) {
  test(`${entry.file}: every word of the text layer where the page draws it, at 100 % and 200 %`, { timeout: 600_000 }, async (t) => {
    const file = book(entry);
    const home = makeHome(`real-book-${entry.pkg}`);
    seed(home);
    const app = await App.launch(t, { home, args: [file] });
    await waitForPage(app, 1);
    for (const page of entry.pages) {
      await goTo(app, page);
      await waitForPage(app, page);
      const poppler = popplerWords(file, page);
      assert.ok(poppler.length > 100, `${entry.file} page ${page}: pdftotext found ${poppler.length} words`);
      for (const [value, label, scale] of [['actual', 'Actual size', 1], ['2', '200%', 2]]) {
        await zoomTo(app, value, label);
        await goTo(app, page);
        const figures = geometry(poppler, await laidOutWords(app, page, scale), scale);
        t.diagnostic(`${entry.file} page ${page} at ${label}: ${JSON.stringify(figures)}`);
        await app.screenshot(`${entry.file}-p${page}-${scale}`);
        const where = `${entry.file} page ${page} at ${label}`;
        assert.equal(figures.paired, figures.words, `${where}: every word of pdftotext is in the text layer`);
        assert.ok(figures.within >= 0.99, `${where}: ${(figures.within * 100).toFixed(1)} % of words within 2 px`);
        assert.ok(figures.worst.dx <= 4, `${where}: "${figures.worst.wx}" is ${figures.worst.dx.toFixed(2)} px off`);
        assert.ok(figures.worst.dy <= 3, `${where}: "${figures.worst.wy}" is ${figures.worst.dy.toFixed(2)} px off vertically`);
      }
    }
  });
}

// The reference: PDF.js's own text layer, unchanged, on the same pages in the same engine
// (WebKitGTK's MiniBrowser), measured the same way. Its figures are reported, not held to a bound.
const STOCK_PAGE = `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/pdfjs/web/pdf_viewer.css"><style>body { margin: 0 }</style></head>
<body><script type="module" src="/stock.mjs"></script></body></html>`;

const STOCK_SCRIPT = `import * as pdfjs from '/pdfjs/build/pdf.mjs';
pdfjs.GlobalWorkerOptions.workerSrc = '/pdfjs/build/pdf.worker.mjs';
let doc;
window.openBook = async (url) => {
  doc = await pdfjs.getDocument({ url, cMapUrl: '/pdfjs/cmaps/', cMapPacked: true,
    standardFontDataUrl: '/pdfjs/standard_fonts/', isEvalSupported: false }).promise;
  return doc.numPages;
};
window.showPage = async (number, scale) => {
  const page = await doc.getPage(number);
  const viewport = page.getViewport({ scale });
  const box = document.createElement('div');
  box.className = 'page';
  box.dataset.page = String(number);
  box.style.cssText = 'position:relative;width:' + viewport.width + 'px;height:' + viewport.height +
    'px;--scale-factor:' + scale + ';--total-scale-factor:' + scale;
  const layer = document.createElement('div');
  layer.className = 'textLayer';
  box.append(layer);
  document.body.replaceChildren(box);
  const textLayer = new pdfjs.TextLayer({ textContentSource: await page.getTextContent(), container: layer, viewport });
  await textLayer.render();
  return layer.querySelectorAll('span').length;
};
window.stockReady = true;`;

const TYPES = { '.mjs': 'text/javascript', '.css': 'text/css', '.pdf': 'application/pdf' };

async function stockServer(t, books) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    let body = null;
    if (path === '/') body = STOCK_PAGE;
    else if (path === '/stock.mjs') body = STOCK_SCRIPT;
    else if (path.startsWith('/pdfjs/')) {
      const file = normalize(join(PDFJS, path.slice('/pdfjs/'.length)));
      if (file.startsWith(PDFJS) && existsSync(file)) body = readFileSync(file);
    } else if (path.startsWith('/book/')) body = books.get(path.slice('/book/'.length)) ?? null;
    if (body === null) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[extname(path)] ?? (path === '/' ? 'text/html' : 'application/octet-stream') });
    response.end(body);
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  t.after(() => server.close());
  return `http://127.0.0.1:${server.address().port}`;
}

test('stock PDF.js text layer on the same pages, for reference', { timeout: 600_000, skip: !existsSync(MINIBROWSER) && 'no MiniBrowser' }, async (t) => {
  const books = new Map(BOOKS.map((entry) => [entry.file, readFileSync(book(entry))]));
  const base = await stockServer(t, books);
  const app = await App.launch(t, {
    binary: MINIBROWSER,
    capabilities: { browserName: 'MiniBrowser' },
    url: `${base}/`,
    ready: 'return window.stockReady === true;',
  });
  for (const entry of BOOKS) {
    await app.execute(`return openBook(arguments[0]);`, [`${base}/book/${entry.file}`]);
    for (const page of entry.pages) {
      const poppler = popplerWords(book(entry), page);
      for (const scale of [1, 2]) {
        const spans = await app.execute(`return showPage(arguments[0], arguments[1]);`, [page, scale]);
        assert.ok(spans > 0, `${entry.file} page ${page}: no text layer`);
        const figures = geometry(poppler, await layerWords(app, page), scale);
        delete figures.missing;
        t.diagnostic(`stock ${entry.file} page ${page} at ${scale * 100}%: ${JSON.stringify(figures)}`);
      }
    }
  }
});
