// The desktop shell's figures, each beside an outside reference measured in the same run:
// - cold start to the page's first get_settings call, beside the same front end in Chromium
//   from a static loopback server;
// - IPC round trips (p50/p99) of an immediate command and of get_settings, beside a plain
//   request of the app origin;
// - 100 MB through read_document_bytes (raw-bytes reply), beside the same file as a raw-bytes
//   reply without the library lookup and as base64 inside the JSON reply.
// Run under a display (scripts/bench-window starts Xvfb).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createServer } from 'node:http';
import { readFileSync, writeFileSync, openSync, writeSync, closeSync, mkdtempSync, rmSync } from 'node:fs';
import { randomFillSync } from 'node:crypto';
import { tmpdir } from 'node:os';
import { extname, join, resolve, normalize } from 'node:path';
import { App, makeHome, paths, sleep } from '../../tests/e2e/window/harness.mjs';

const ROOT = resolve(import.meta.dirname, '../..');
const DIST = join(ROOT, 'apps/desktop/web/dist');
const RUNS = Number(process.env.BENCH_RUNS ?? 7);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(2)} ms`;

function stopGroup(child) {
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    // gone
  }
}

async function startBus(env) {
  const bus = spawn('dbus-run-session', ['--', 'sh', '-c', 'printf "BUS=%s\\n" "$DBUS_SESSION_BUS_ADDRESS"; exec sleep 600'], {
    env, detached: true, stdio: ['ignore', 'pipe', 'ignore'],
  });
  let out = '';
  bus.stdout.on('data', (c) => (out += c));
  while (!/BUS=(.+)/.test(out)) await sleep(10);
  return { bus, address: /BUS=(.+)/.exec(out)[1] };
}

async function zorvaneColdStart() {
  const home = makeHome('bench-start');
  const { bus, address } = await startBus(home.env);
  const t0 = performance.now();
  const app = spawn(paths.app, [], {
    env: { ...home.env, DBUS_SESSION_BUS_ADDRESS: address, ZORVANE_LOG: 'zorvane_lib::shell=debug' },
    detached: true, stdio: ['ignore', 'pipe', 'ignore'],
  });
  let out = '';
  const seen = new Promise((resolveSeen) => {
    app.stdout.on('data', (c) => {
      out += c;
      if (out.includes('IPC call cmd="get_settings"')) resolveSeen(performance.now());
    });
  });
  const t1 = await Promise.race([seen, sleep(30_000).then(() => NaN)]);
  stopGroup(app);
  stopGroup(bus);
  rmSync(home.dir, { recursive: true, force: true });
  return t1 - t0;
}

// The built front end from a loopback server, with a stand-in for the native bridge that
// reports the page's first get_settings call to the server.
async function chromiumColdStart() {
  let marked;
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname === '/__mark') {
      marked?.(performance.now());
      res.end();
      return;
    }
    if (url.pathname === '/__stub.js') {
      res.setHeader('content-type', 'text/javascript');
      res.end(`window.webkit = { messageHandlers: { ipc: { postMessage(text) {
        if (!window.__marked && JSON.parse(text).cmd === 'get_settings') {
          window.__marked = true; fetch('/__mark', { method: 'POST' });
        } } } } };`);
      return;
    }
    const path = normalize(url.pathname === '/' ? '/index.html' : url.pathname);
    try {
      let body = readFileSync(join(DIST, path));
      if (path === '/index.html') {
        body = Buffer.from(body.toString().replace('<script', '<script src="/__stub.js"></script><script'));
      }
      const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
      res.setHeader('content-type', types[extname(path)] ?? 'application/octet-stream');
      res.end(body);
    } catch {
      res.statusCode = 404;
      res.end();
    }
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const profile = mkdtempSync(join(tmpdir(), 'zorvane-bench-chromium-'));
  const seen = new Promise((r) => (marked = r));
  const t0 = performance.now();
  const browser = spawn('chromium', [
    '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--ozone-platform=x11', '--window-size=1440,920',
    `--user-data-dir=${profile}`, `http://127.0.0.1:${server.address().port}/index.html`,
  ], { detached: true, stdio: 'ignore' });
  const t1 = await Promise.race([seen, sleep(30_000).then(() => NaN)]);
  stopGroup(browser);
  server.close();
  await sleep(200);
  rmSync(profile, { recursive: true, force: true });
  return t1 - t0;
}

async function coldStarts() {
  const ours = [];
  const chromium = [];
  for (let i = 0; i < RUNS; ++i) {
    ours.push(await zorvaneColdStart());
    chromium.push(await chromiumColdStart());
  }
  const a = median(ours);
  const b = median(chromium);
  console.log(`cold start to first get_settings (median of ${RUNS}): zorvane ${ms(a)}, Chromium + loopback server ${ms(b)}, ratio ${(a / b).toFixed(2)}`);
}

const fakeT = (name) => {
  const after = [];
  return { name, after: (fn) => after.push(fn), run: async () => { for (const fn of after.reverse()) await fn(); } };
};

async function roundTrips() {
  const t = fakeT('bench-ipc');
  try {
    const app = await App.launch(t, { binary: paths.testApp });
    const result = await app.execute(`
      // The page's clock ticks in whole milliseconds: each sample is a batch of 10 calls
      // in a row, divided by 10.
      const quantiles = async (batches, once) => {
        const xs = [];
        for (let i = 0; i < 50; ++i) await once();
        for (let b = 0; b < batches; ++b) {
          const t = performance.now();
          for (let i = 0; i < 10; ++i) await once();
          xs.push((performance.now() - t) / 10);
        }
        xs.sort((a, b) => a - b);
        return { p50: xs[Math.floor(batches * 0.5)], p99: xs[Math.floor(batches * 0.99)] };
      };
      const ipc = window.__ZORVANE_IPC__;
      return {
        immediate: await quantiles(300, () => ipc.invoke('installed_from_store')),
        task: await quantiles(300, () => ipc.invoke('get_settings')),
        request: await quantiles(300, () => fetch('/app-icon.svg').then((r) => r.arrayBuffer())),
      };`);
    const line = (label, q) => `${label} p50 ${ms(q.p50)} p99 ${ms(q.p99)}`;
    console.log(`IPC round trip (per call, batches of 10): ${line('installed_from_store (immediate)', result.immediate)}; ${line('get_settings (task)', result.task)}; reference ${line('fetch of an asset of the app origin', result.request)}`);
  } finally {
    await t.run();
  }
}

async function bigTransfer() {
  const t = fakeT('bench-bytes');
  const home = makeHome('bench-bytes');
  const file = join(home.dir, 'big.pdf');
  const fd = openSync(file, 'w');
  const chunk = Buffer.alloc(1 << 20);
  for (let i = 0; i < 100; ++i) writeSync(fd, randomFillSync(chunk));
  closeSync(fd);
  try {
    const app = await App.launch(t, { binary: paths.testApp, home });
    const opened = await app.invoke('open_document', { path: file });
    if (!opened.ok) throw new Error(JSON.stringify(opened));
    const result = await app.execute(`
      const [id, path, runs] = arguments;
      const ipc = window.__ZORVANE_IPC__;
      const decode = (text) => {
        if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text).buffer;
        const bin = atob(text);
        const out = new Uint8Array(bin.length);
        for (let i = 0; i < bin.length; ++i) out[i] = bin.charCodeAt(i);
        return out.buffer;
      };
      const time = async (once) => {
        const xs = [];
        for (let i = 0; i < runs; ++i) {
          const t = performance.now();
          const buffer = await once();
          if (buffer.byteLength !== 100 * 1024 * 1024) throw new Error('got ' + buffer.byteLength + ' bytes');
          xs.push(performance.now() - t);
        }
        xs.sort((a, b) => a - b);
        return xs[Math.floor(xs.length / 2)];
      };
      return {
        library: await time(() => ipc.invoke('read_document_bytes', { id })),
        raw: await time(() => ipc.invoke('test_file_bytes', { path })),
        base64: await time(async () => decode(await ipc.invoke('test_file_base64', { path }))),
        fromBase64: !!Uint8Array.fromBase64,
      };`, [opened.value.document.id, file, 3]);
    console.log(`100 MB to the page (median of 3): read_document_bytes ${ms(result.library)}; raw-bytes fetch of the same file from the app origin ${ms(result.raw)}; base64 in the JSON reply ${ms(result.base64)} (decoded with ${result.fromBase64 ? 'Uint8Array.fromBase64' : 'atob'}); raw/base64 ratio ${(result.library / result.base64).toFixed(2)}`);
  } finally {
    await t.run();
  }
}

await coldStarts();
await roundTrips();
await bigTransfer();
