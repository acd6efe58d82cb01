// The page's security policy in the real web view: what it blocks and what PDF.js still needs.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import { App, makeFixtures, makeHome } from './harness.mjs';

const PDFJS = resolve(import.meta.dirname, '../../../apps/desktop/web/node_modules/pdfjs-dist/build/pdf.min.mjs');

// PDF.js's main-thread module as a function body that returns its exports, so the
// driver can evaluate it in the page: the page itself does not expose PDF.js.
function pdfjsAsFunctionBody() {
  const source = readFileSync(PDFJS, 'utf8').replace(/import\.meta\.url/g, '""');
  const at = source.lastIndexOf('export{');
  const names = source.slice(at + 'export{'.length, source.lastIndexOf('}'));
  const entries = names.split(',').map((pair) => {
    const [local, exported] = pair.split(' as ');
    return `${exported.trim()}:${local.trim()}`;
  });
  return `${source.slice(0, at)}return {${entries.join(',')}};`;
}

// The worker is named by the page's script or by one of the scripts it loads later.
const WORKER_URL = `
  const entryText = await (await fetch(document.querySelector('script[type=module]').src)).text();
  const chunks = [...new Set(entryText.match(/[A-Za-z0-9_-]+-[A-Za-z0-9_-]{8}\\.js/g) ?? [])];
  const texts = [entryText];
  for (const chunk of chunks) texts.push(await (await fetch('/assets/' + chunk)).text());
  const workerName = texts.map((text) => /pdf\\.worker\\.min-[A-Za-z0-9_-]+\\.mjs/.exec(text)).find(Boolean);
  if (!workerName) throw new Error('the page\\'s scripts name no PDF worker');
  const workerUrl = '/assets/' + workerName[0];`;

test('the page carries the policy with the hashes of the worker and the bundle', { timeout: 90_000 }, async (t) => {
  const app = await App.launch(t);
  const policy = await app.execute(`return fetch('/index.html').then((r) => r.headers.get('content-security-policy'));`);
  const scriptSrc = policy.split(';').map((d) => d.trim()).find((d) => d.startsWith('script-src '));
  const hashes = scriptSrc.split(' ').filter((s) => s.startsWith("'sha256-"));
  assert.equal(hashes.length, 2, policy);
  assert.doesNotMatch(policy, /nonce-/);
  assert.match(policy, /connect-src 'self'(;|$)/);
});

test('an inline script and a fetch to another origin are blocked while the PDF worker loads', { timeout: 90_000 }, async (t) => {
  let hits = 0;
  const server = createServer((req, res) => {
    hits += 1;
    res.setHeader('access-control-allow-origin', '*');
    res.end('reached');
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  t.after(() => server.close());
  const { port } = server.address();

  const app = await App.launch(t);
  const result = await app.execute(
    `return (async () => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      ${WORKER_URL}
      const workerReady = new Promise((resolve) => {
        const w = new Worker(workerUrl, { type: 'module' });
        const timer = setTimeout(() => resolve('no message'), 10000);
        w.onmessage = (e) => { clearTimeout(timer); resolve(e.data && e.data.action); w.terminate(); };
        w.onerror = (e) => { clearTimeout(timer); resolve('error: ' + e.message); };
      });
      const inline = document.createElement('script');
      inline.textContent = 'window.__inlineRan = true;';
      document.head.append(inline);
      let fetched;
      try {
        fetched = await (await fetch('http://127.0.0.1:' + arguments[0] + '/')).text();
      } catch (e) {
        fetched = 'blocked';
      }
      const cmap = await fetch('/pdfjs/cmaps/UniGB-UCS2-H.bcmap');
      return {
        inlineRan: window.__inlineRan === true,
        fetched,
        worker: await workerReady,
        cmap: cmap.ok && (await cmap.arrayBuffer()).byteLength > 0,
        violations,
      };
    })();`,
    [port],
  );
  assert.equal(result.inlineRan, false);
  assert.equal(result.fetched, 'blocked');
  assert.equal(hits, 0, 'the other origin never saw a request');
  assert.equal(result.worker, 'ready', 'the PDF worker started under the policy');
  assert.equal(result.cmap, true);
  assert.ok(result.violations.includes('script-src-elem') || result.violations.includes('script-src'), result.violations.join());
  assert.ok(result.violations.includes('connect-src'), result.violations.join());
});

test('PDF.js reads and draws a CJK font that is not embedded, with the packed character maps', { timeout: 120_000 }, async (t) => {
  const home = makeHome('cjk');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  const app = await App.launch(t, { home });
  const pdf = readFileSync(fixtures['cjk.pdf']).toString('base64');
  const result = await app.execute(
    `const pdfjs = (function () { ${pdfjsAsFunctionBody()} })();
     return (async () => {
       // PDF.js fetches the maps from the page (the origin is not http), by fetch or XHR.
       const cmapRequests = [];
       const fetchOriginal = window.fetch;
       window.fetch = (input, init) => { cmapRequests.push(String(input.url ?? input)); return fetchOriginal(input, init); };
       const openOriginal = XMLHttpRequest.prototype.open;
       XMLHttpRequest.prototype.open = function (method, url, ...rest) { cmapRequests.push(String(url)); return openOriginal.call(this, method, url, ...rest); };
       ${WORKER_URL}
       pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
       const data = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const doc = await pdfjs.getDocument({
         data, cMapUrl: '/pdfjs/cmaps/', cMapPacked: true,
         standardFontDataUrl: '/pdfjs/standard_fonts/', isEvalSupported: false,
       }).promise;
       const page = await doc.getPage(1);
       const text = (await page.getTextContent()).items.map((i) => i.str).join('|');
       const viewport = page.getViewport({ scale: 1 });
       const canvas = document.createElement('canvas');
       canvas.width = viewport.width;
       canvas.height = viewport.height;
       canvas.style.cssText = 'position:fixed;left:0;top:0;z-index:9999;background:white';
       document.body.append(canvas);
       const ctx = canvas.getContext('2d');
       await page.render({ canvasContext: ctx, viewport }).promise;
       // The first line's box: 4 glyphs of 48 pt from x 72, baseline 700 (92 from the top).
       const pixels = ctx.getImageData(72, 50, 200, 50).data;
       let inked = 0;
       for (let i = 0; i < pixels.length; i += 4) {
         if (pixels[i + 3] > 0 && pixels[i] + pixels[i + 1] + pixels[i + 2] < 384) inked += 1;
       }
       window.fetch = fetchOriginal;
       XMLHttpRequest.prototype.open = openOriginal;
       return { text, inked, cmapRequests };
     })();`,
    [pdf],
  );
  await app.screenshot('cjk');
  t.diagnostic(JSON.stringify(result));
  assert.equal(result.text.replaceAll('|', ''), '中文阅读汉字');
  assert.ok(result.cmapRequests.some((u) => u.includes('UniGB-UCS2-H')), result.cmapRequests.join());
  // Four 48-point glyphs ink well over a thousand of the box's 10,000 pixels; an empty box inks none.
  assert.ok(result.inked > 500 && result.inked < 9000, `glyphs drew ${result.inked} dark pixels`);
});
