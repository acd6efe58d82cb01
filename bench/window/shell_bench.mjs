// The desktop shell's figures, each beside references measured in the same run, the sides
// taking turns run by run (min / median / max of each, and of the per-run ratio):
// - cold start to the page's first get_settings call, beside the minimal WebKitGTK window
//   (bench/window/minimal_window.c: the engine's floor) and the same front end in Chromium from
//   a static loopback server;
// - IPC round trips (p50/p99) of an immediate command and of get_settings, beside a plain
//   request of the app origin;
// - 100 MB through read_document_bytes (raw-bytes reply), beside the minimal window fetching the
//   same file over the same custom-scheme mechanism (each way it can hand WebKit the bytes), the
//   same file as a raw-bytes reply without the library lookup, and as base64 inside the JSON reply;
// - what a book open costs the web process's memory over the library screen, for books of several
//   lengths (BENCH_MEMORY_PAGES), beside what it costs PDF.js's own viewer component in the minimal
//   window over a blank page;
// - a long translation (BENCH_STREAM_KIB, default 32 and 128 KiB) streamed from the fake product
//   server, a piece each BENCH_STREAM_PACE_MS (1 ms), into the popover: from the key that asks for it until the whole of it is on screen, and
//   the longest time between two frames from its first piece on; beside the same in the program of another release
//   build (BENCH_STREAM_COMPARE names its folder), where one is named.
// Run under a display (scripts/bench-window starts Xvfb).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createServer } from 'node:http';
import { readFileSync, readdirSync, statSync, writeFileSync, openSync, writeSync, closeSync, mkdtempSync, rmSync, cpSync } from 'node:fs';
import { randomFillSync } from 'node:crypto';
import { tmpdir } from 'node:os';
import { extname, join, resolve, normalize } from 'node:path';
import { App, makeFixtures, makeHome, paths, sleep, startProductServer, waitFor, zorvaneCmd } from '../../tests/e2e/window/harness.mjs';
import { seed, selectFirstLine, waitForPage } from '../../tests/e2e/window/reader_helpers.mjs';

const ROOT = resolve(import.meta.dirname, '../..');
const DIST = join(ROOT, 'apps/desktop/web/dist');
const RUNS = Number(process.env.BENCH_RUNS ?? 7);

// A side's figures hold one entry a round, null where the run was not measured (it ran out of
// time, or its side had before); `timedOut` on the array says when its side ran out of time.
const present = (xs) => xs.filter((x) => x !== null && x !== undefined && !Number.isNaN(x));
const median = (xs) => {
  const sorted = present(xs).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
};
const ms = (x) => `${x.toFixed(2)} ms`;
const spread = (xs) => {
  const sorted = present(xs).sort((a, b) => a - b);
  if (!sorted.length) return { min: NaN, median: NaN, max: NaN };
  return { min: sorted[0], median: median(sorted), max: sorted[sorted.length - 1] };
};
const timedOutNote = (xs) => (xs.timedOut ? ` (TIMED OUT in ${xs.timedOut}; ${present(xs).length} runs measured)` : '');
const msSpread = (xs) => {
  const s = spread(xs);
  return `${s.min.toFixed(0)} / ${s.median.toFixed(0)} / ${s.max.toFixed(0)} ms${timedOutNote(xs)}`;
};
// Per round, where both sides were measured.
const ratioSpread = (ours, reference) => {
  const s = spread(ours.map((x, i) => (x === null || reference[i] === null ? null : x / reference[i])));
  return `${s.min.toFixed(2)} / ${s.median.toFixed(2)} / ${s.max.toFixed(2)}`;
};
// Keeps a side's time-out note on figures drawn from its results.
const pick = (xs, f) => Object.assign(xs.map((x) => (x === null ? null : f(x))), { timedOut: xs.timedOut });

// Whether a run ended by running out of time: a wait of the harness's, WebDriver's script limit, a
// request that gave up, the minimal window not answering.
const isTimeout = (error) =>
  error?.name === 'TimeoutError' || /timed out|timeout|did not answer/i.test(String(error?.message ?? ''));

// Runs every side once per round, the order turning each round so no side always goes first;
// the first `warmUp` rounds are not counted. A run that gives NaN or runs out of time marks its
// side timed out: it is not run again, the other sides go on, and what it measured is kept.
async function rounds(runs, sides, warmUp = 0) {
  const times = Object.fromEntries(Object.keys(sides).map((k) => [k, []]));
  const names = Object.keys(sides);
  const once = async (name, round) => {
    if (times[name].timedOut) return null;
    try {
      const value = await sides[name]();
      if (!Number.isNaN(value)) return value;
      times[name].timedOut = `round ${round}: no answer in time`;
    } catch (error) {
      if (!isTimeout(error)) throw error;
      times[name].timedOut = `round ${round}: ${String(error.message).split('\n')[0]}`;
    }
    console.log(`  ${name} timed out (${times[name].timedOut}); not run again, the other sides go on`);
    return null;
  };
  for (let r = 0; r < warmUp; ++r) for (const name of names) await once(name, `warm-up ${r + 1}`);
  for (let r = 0; r < runs; ++r) {
    const order = names.map((_, i) => names[(i + r) % names.length]);
    for (const name of order) times[name][r] = await once(name, `${r + 1} of ${runs}`);
  }
  return times;
}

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

// Starts `binary` with a fresh home and its own session bus; gives the time until its standard
// output shows `mark`.
async function coldStart(binary, args, env, mark) {
  const home = makeHome('bench-start');
  const { bus, address } = await startBus(home.env);
  const t0 = performance.now();
  const child = spawn(binary, args, {
    env: { ...home.env, DBUS_SESSION_BUS_ADDRESS: address, ...env },
    detached: true, stdio: ['ignore', 'pipe', 'ignore'],
  });
  let out = '';
  const seen = new Promise((resolveSeen) => {
    child.stdout.on('data', (c) => {
      out += c;
      if (out.includes(mark)) resolveSeen(performance.now());
    });
  });
  const t1 = await Promise.race([seen, sleep(30_000).then(() => NaN)]);
  stopGroup(child);
  stopGroup(bus);
  rmSync(home.dir, { recursive: true, force: true });
  return t1 - t0;
}

const zorvaneColdStart = (binary = paths.app) =>
  coldStart(binary, [], { ZORVANE_LOG: 'zorvane_lib::shell=debug' }, 'IPC call cmd="get_settings"');

const MINIMAL = join(process.env.ZORVANE_BUILD ? resolve(ROOT, process.env.ZORVANE_BUILD) : join(ROOT, 'build/release'), 'zorvane-bench-minimal-window');

// The engine's floor: a GTK window whose WebKit view loads a page of its own custom scheme and
// posts one message from its module script (with --root: our front end, at its first command).
const minimalColdStart = (args = []) => coldStart(MINIMAL, args, {}, 'ready');

// The minimal window kept open, bringing a file into its page on request.
class MinimalServer {
  static async start(file) {
    const m = new MinimalServer();
    m.home = makeHome('bench-minimal-serve');
    m.child = spawn(MINIMAL, ['--serve', file], { env: m.home.env, detached: true, stdio: ['pipe', 'pipe', 'ignore'] });
    m.lines = [];
    let partial = '';
    m.child.stdout.on('data', (c) => {
      partial += c;
      const parts = partial.split('\n');
      partial = parts.pop();
      m.lines.push(...parts);
    });
    await m.line((l) => l === 'ready');
    return m;
  }
  async line(match) {
    for (const deadline = Date.now() + 120_000; Date.now() < deadline; await sleep(5)) {
      const i = this.lines.findIndex(match);
      if (i >= 0) return this.lines.splice(i, 1)[0];
      if (this.child.exitCode !== null) throw new Error('the minimal window ended');
    }
    throw new Error('the minimal window did not answer');
  }
  async run(route, bytes) {
    this.child.stdin.write(`run ${route}\n`);
    const [, , time, length] = (await this.line((l) => l.startsWith(`time ${route} `))).split(' ');
    if (Number(length) !== bytes) throw new Error(`minimal ${route}: got ${length} bytes`);
    return Number(time);
  }
  close() {
    stopGroup(this.child);
    rmSync(this.home.dir, { recursive: true, force: true });
  }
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

// BENCH_BASELINE_APP names another build of the program (an earlier commit's) to start in
// the same rounds.
const BASELINE_APP = process.env.BENCH_BASELINE_APP;

async function coldStarts() {
  const t = await rounds(RUNS, {
    zorvane: zorvaneColdStart,
    minimal: () => minimalColdStart(),
    minimalFrontEnd: () => minimalColdStart(['--root', DIST]),
    chromium: chromiumColdStart,
    ...(BASELINE_APP ? { baseline: () => zorvaneColdStart(BASELINE_APP) } : {}),
  });
  console.log(`cold start to the first command (min / median / max of ${RUNS}): zorvane ${msSpread(t.zorvane)}; ` +
    `minimal WebKitGTK window ${msSpread(t.minimal)}; the minimal window serving our front end from disk ` +
    `${msSpread(t.minimalFrontEnd)}; Chromium + loopback server ${msSpread(t.chromium)}`);
  console.log(`  ratio zorvane / minimal WebKitGTK window: ${ratioSpread(t.zorvane, t.minimal)} (goal <= 1.15)`);
  const m = (xs) => median(xs);
  console.log(`  above the floor (medians): the front end's own start ${(m(t.minimalFrontEnd) - m(t.minimal)).toFixed(0)} ms, ` +
    `the native shell ${(m(t.zorvane) - m(t.minimalFrontEnd)).toFixed(0)} ms`);
  console.log(`  ratio zorvane / Chromium: ${ratioSpread(t.zorvane, t.chromium)}`);
  if (BASELINE_APP) {
    console.log(`  ${BASELINE_APP}: ${msSpread(t.baseline)}; ratio zorvane / it: ${ratioSpread(t.zorvane, t.baseline)}; ` +
      `it / minimal WebKitGTK window: ${ratioSpread(t.baseline, t.minimal)}`);
  }
}

// Where the page's share of the start goes, from the page's own clock (navigation timings) and
// the log lines' times, both against the navigation's start: the median of a few
// launches through WebDriver, so the program runs with --automation here.
async function startBreakdownOnce() {
  const t = fakeT('bench-start-breakdown');
  try {
    const app = await App.launch(t, { binary: paths.testApp });
    await waitFor('the first screen', 30_000, () => app.execute(
      "return !!document.querySelector('#root > *') && !document.querySelector('.boot-screen');"));
    const page = await app.execute(`
      const nav = performance.getEntriesByType('navigation')[0];
      return { origin: performance.timeOrigin, html: nav.responseEnd,
        domInteractive: nav.domInteractive, domContentLoaded: nav.domContentLoadedEventEnd };`);
    const logTime = (needle) => {
      const line = app.output.split('\n').find((l) => l.includes(needle));
      const stamp = line && /^(\S+)Z/.exec(line)?.[1];
      return stamp ? Date.parse(stamp + 'Z') - page.origin : NaN;
    };
    return [
      ['setup done (log "data directory")', logTime('data directory')],
      ['index.html received', page.html],
      ['DOM interactive (page parsed; the module script still to come)', page.domInteractive],
      ['DOMContentLoaded handled (first screen\'s script fetched, parsed and run)', page.domContentLoaded],
      ['first get_settings (log; as the root mounts)', logTime('IPC call cmd="get_settings"')],
      // The start-up sends the update check as it sets ready: the first screen renders next.
      ['start-up reads done, first screen next (log: the update check)', logTime('IPC call cmd="plugin:updater|check"')],
    ];
  } finally {
    await t.run();
  }
}

async function startBreakdown() {
  const runs = Number(process.env.BENCH_BREAKDOWN_RUNS ?? 5);
  const launches = [];
  let timedOut = 0;
  for (let r = 0; r < runs; ++r) {
    try {
      launches.push(await startBreakdownOnce());
    } catch (error) {
      if (!isTimeout(error)) throw error;
      timedOut++;
      console.log(`  launch ${r + 1} of ${runs} timed out: ${String(error.message).split('\n')[0]}`);
    }
  }
  console.log(`cold start, the page's share (ms after the navigation started; median of ${launches.length} launches` +
    `${timedOut ? `, ${timedOut} TIMED OUT` : ''}):`);
  launches[0]?.forEach(([label], i) => {
    const at = median(launches.map((rows) => rows[i][1]));
    console.log(`  ${at.toFixed(0).padStart(6)}  ${label}`);
  });
}

const fakeT = (name) => {
  const after = [];
  return { name, after: (fn) => after.push(fn), run: async () => { for (const fn of after.reverse()) await fn(); } };
};

async function roundTrips() {
  const t = fakeT('bench-ipc');
  try {
    const app = await App.launch(t, { binary: paths.testApp });
    // One script per side, so a side that runs out of time leaves the others' figures.
    const quantiles = (call) => app.execute(`
      // The page's clock ticks in whole milliseconds: each sample is a batch of 10 calls
      // in a row, divided by 10.
      const ipc = window.__ZORVANE_IPC__;
      const once = () => ${call};
      const batches = 300;
      const xs = [];
      for (let i = 0; i < 50; ++i) await once();
      for (let b = 0; b < batches; ++b) {
        const t = performance.now();
        for (let i = 0; i < 10; ++i) await once();
        xs.push((performance.now() - t) / 10);
      }
      xs.sort((a, b) => a - b);
      return { p50: xs[Math.floor(batches * 0.5)], p99: xs[Math.floor(batches * 0.99)] };`);
    const sides = [
      ['installed_from_store (immediate)', "ipc.invoke('installed_from_store')"],
      ['get_settings (task)', "ipc.invoke('get_settings')"],
      ['reference fetch of an asset of the app origin', "fetch('/app-icon.svg').then((r) => r.arrayBuffer())"],
    ];
    const lines = [];
    for (const [label, call] of sides) {
      try {
        const q = await quantiles(call);
        lines.push(`${label} p50 ${ms(q.p50)} p99 ${ms(q.p99)}`);
      } catch (error) {
        if (!isTimeout(error)) throw error;
        lines.push(`${label} TIMED OUT (${String(error.message).split('\n')[0]})`);
      }
    }
    console.log(`IPC round trip (per call, batches of 10): ${lines.join('; ')}`);
  } finally {
    await t.run();
  }
}

async function bigTransfer() {
  const t = fakeT('bench-bytes');
  const home = makeHome('bench-bytes');
  const file = join(home.dir, 'big.pdf');
  const size = 100 * 1024 * 1024;
  const fd = openSync(file, 'w');
  const chunk = Buffer.alloc(1 << 20);
  for (let i = 0; i < 100; ++i) writeSync(fd, randomFillSync(chunk));
  closeSync(fd);
  let minimal;
  try {
    // Well past the 60 s default: a busy machine stretches the slowest side (base64) that far.
    const app = await App.launch(t, { binary: paths.testApp, home, scriptTimeoutMs: 180_000 });
    const opened = await app.invoke('open_document', { path: file });
    if (!opened.ok) throw new Error(JSON.stringify(opened));
    minimal = await MinimalServer.start(file);
    const inPage = (cmd, args, base64 = false) => async () => {
      const result = await app.execute(`
        const [cmd, args, base64, size] = arguments;
        const ipc = window.__ZORVANE_IPC__;
        const decode = (text) => {
          if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text).buffer;
          const bin = atob(text);
          const out = new Uint8Array(bin.length);
          for (let i = 0; i < bin.length; ++i) out[i] = bin.charCodeAt(i);
          return out.buffer;
        };
        const t = performance.now();
        const value = await ipc.invoke(cmd, args);
        const buffer = base64 ? decode(value) : value;
        const ms = performance.now() - t;
        if (buffer.byteLength !== size) throw new Error('got ' + buffer.byteLength + ' bytes');
        return ms;`, [cmd, args, base64, size]);
      return result;
    };
    const runs = Number(process.env.BENCH_TRANSFER_RUNS ?? 9);
    const times = await rounds(runs, {
      read_document_bytes: inPage('read_document_bytes', { id: opened.value.document.id }),
      'minimal scheme-memory': () => minimal.run('scheme-memory', size),
      'minimal scheme-read': () => minimal.run('scheme-read', size),
      'minimal scheme-mapped': () => minimal.run('scheme-mapped', size),
      'minimal scheme-stream': () => minimal.run('scheme-stream', size),
      'raw reply without the library': inPage('test_file_bytes', { path: file }),
      'base64 in the JSON reply': inPage('test_file_base64', { path: file }, true),
    }, 1);
    console.log(`100 MB into the page (min / median / max of ${runs}):`);
    for (const [name, xs] of Object.entries(times)) console.log(`  ${name}: ${msSpread(xs)}`);
    // The command reads the file for each call, as the minimal window's scheme-read does: that
    // is the same work; the preloaded side shows what reading the file costs on top.
    console.log(`  ratio read_document_bytes / minimal window, file read per request: ${ratioSpread(times.read_document_bytes, times['minimal scheme-read'])} (goal <= 1.1)`);
    console.log(`  ratio read_document_bytes / minimal window, bytes read before the request: ${ratioSpread(times.read_document_bytes, times['minimal scheme-memory'])}`);
  } finally {
    minimal?.close();
    await t.run();
  }
}

// The web process of a launched app: the WebKitWebProcess below its process tree.
function webProcessOf(rootPid) {
  const parent = new Map();
  const web = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      parent.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
      if (stat.slice(stat.indexOf('(') + 1, close) === 'WebKitWebProces') web.push(Number(entry));
    } catch {
      // gone
    }
  }
  return web.find((pid) => {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) if (p === rootPid) return true;
    return false;
  });
}

// Memory of a process, in MB: its proportional share of everything resident (PSS), and what it
// holds of its own (anonymous and shared-memory pages). The file-backed part of PSS is the
// process's share of libraries every WebKit process on the machine maps, so it moves with the
// other programs running: the book's cost is read from the process's own memory.
function memoryMb(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(rollup)[1]) / 1024;
  return { pss: kb('Pss'), own: kb('Pss_Anon') + kb('Pss_Shmem') };
}

// How the program's web process paints (apps/desktop/native/shell/painting.cpp chooses CPU
// painting where no GPU renders): the floor is started with the same, since GPU painting on Mesa's
// software renderer alone costs tens of MB.
const PAINTING_VARIABLE = 'WEBKIT_SKIA_ENABLE_CPU_RENDERING';
const paintingVariable = (pid) => {
  const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
  return environ.find((e) => e.startsWith(`${PAINTING_VARIABLE}=`)) ?? 'unset';
};
// None known (the program's launches ran out of time): the floor's default.
const paintingEnv = (painting) =>
  painting === null || painting === 'unset' ? {} : { [PAINTING_VARIABLE]: painting.slice(PAINTING_VARIABLE.length + 1) };

// PDF.js's own viewer (bench/window/pdf_viewer_page) beside the front end's copy of pdfjs-dist and
// the book, and a blank page, each in a folder the minimal window serves.
function viewerPages(book) {
  const pdfjs = join(ROOT, 'apps/desktop/web/node_modules/pdfjs-dist');
  const page = join(ROOT, 'bench/window/pdf_viewer_page');
  const viewer = mkdtempSync(join(tmpdir(), 'zorvane-bench-viewer-'));
  for (const name of ['index.html', 'viewer.mjs']) cpSync(join(page, name), join(viewer, name));
  for (const part of ['build/pdf.min.mjs', 'build/pdf.worker.min.mjs', 'web/pdf_viewer.mjs', 'web/pdf_viewer.css',
    'web/images', 'cmaps', 'standard_fonts']) {
    cpSync(join(pdfjs, part), join(viewer, 'pdfjs', part), { recursive: true });
  }
  cpSync(book, join(viewer, 'book.pdf'));
  const blank = mkdtempSync(join(tmpdir(), 'zorvane-bench-blank-'));
  cpSync(join(page, 'blank.html'), join(blank, 'index.html'));
  return { viewer, blank, remove: () => [viewer, blank].forEach((d) => rmSync(d, { recursive: true, force: true })) };
}

// The web process's memory after the page has settled (8 s), the median of three readings a
// second apart: a collection in between moves one of them.
async function settledMemory(pid, settled = async () => {}) {
  await sleep(8000);
  await settled();
  const readings = [];
  for (let i = 0; i < 3; ++i, await sleep(1000)) readings.push(memoryMb(pid));
  return { pss: median(readings.map((r) => r.pss)), own: median(readings.map((r) => r.own)) };
}

// The minimal window kept open on `dir` until its page says `mark` ("drawn": page 1 of the book;
// "loaded": the blank page), then measured.
async function minimalMemory(dir, mark, painting) {
  const home = makeHome('bench-memory-floor');
  const { bus, address } = await startBus(home.env);
  const child = spawn(MINIMAL, ['--root', dir, '--stay'], {
    env: { ...home.env, DBUS_SESSION_BUS_ADDRESS: address, ...paintingEnv(painting) },
    detached: true, stdio: ['ignore', 'pipe', 'ignore'],
  });
  let out = '';
  child.stdout.on('data', (c) => (out += c));
  try {
    await waitFor(`the minimal window's "${mark}"`, 60_000, () => {
      const error = /^error .*$/m.exec(out);
      if (error) throw new Error(`the viewer page: ${error[0]}`);
      if (child.exitCode !== null) throw new Error('the minimal window ended');
      return out.split('\n').includes(mark);
    });
    return await settledMemory(webProcessOf(child.pid));
  } finally {
    stopGroup(child);
    stopGroup(bus);
    rmSync(home.dir, { recursive: true, force: true });
  }
}

// The books the memory benchmark opens: BENCH_MEMORY_PAGES (page counts, default 20,2000,10000)
// long books built by the fixture builder, or BENCH_MEMORY_BOOK, one named fixture (plain.pdf: two
// pages, the cost that is not per page).
function memoryBooks(fixtures) {
  const named = process.env.BENCH_MEMORY_BOOK;
  const withSize = (book) => ({ ...book, fileMb: statSync(book.path).size / 1e6 });
  if (named) return [withSize({ label: named, pages: null, path: makeFixtures(fixtures)[named] })];
  const counts = (process.env.BENCH_MEMORY_PAGES ?? '20,2000,10000').split(',').map(Number);
  if (counts.some((n) => !Number.isInteger(n) || n < 1)) throw new Error('BENCH_MEMORY_PAGES: page counts, e.g. 20,2000,10000');
  const built = makeFixtures(fixtures, counts);
  return counts.map((n) => withSize({ label: `${n.toLocaleString('en')} pages`, pages: n, path: built[`long-${n}.pdf`] }));
}

// The web process with the library open, and with each book open (page 1 drawn and the page sizes
// measured), each after the page has settled; beside them the minimal window on a blank page and
// with PDF.js's viewer showing the same book; the launches take turns round by round.
async function memory() {
  const fixtures = mkdtempSync(join(tmpdir(), 'zorvane-bench-fixtures-'));
  const books = memoryBooks(fixtures);
  // Read from the program's first launch, which opens the first round.
  let programPainting = null;
  const launch = async (args) => {
    const t = fakeT('bench-memory');
    const home = makeHome('bench-memory');
    const settings = zorvaneCmd(home, 'get_settings').ok;
    settings.learning.onboarded = true;
    settings.translation.targetSet = true;
    zorvaneCmd(home, 'save_settings', { settings });
    try {
      const app = await App.launch(t, { binary: paths.testApp, home, args });
      if (args.length > 0) {
        await waitFor('page 1 drawn', 60_000, () => app.execute(
          "return !!document.querySelector('.page[data-page=\"1\"] .page-canvas canvas');"));
      } else {
        await waitFor('the library', 30_000, () => app.execute("return !!document.querySelector('#root *');"));
      }
      const pid = webProcessOf(app.proc.pid);
      const painting = paintingVariable(pid);
      programPainting ??= painting;
      if (painting !== programPainting) {
        throw new Error(`the program painted with ${programPainting}, now with ${painting}`);
      }
      return await settledMemory(pid, () => app.execute('return new Promise((r) => setTimeout(() => r(true), 0));'));
    } finally {
      await t.run();
    }
  };
  const runs = Number(process.env.BENCH_MEMORY_RUNS ?? 5);
  const pages = books.map((book) => viewerPages(book.path));
  const sides = {
    idle: () => launch([]),
    viewerBlank: () => minimalMemory(pages[0].blank, 'loaded', programPainting),
  };
  books.forEach((book, i) => {
    sides[`book ${i}`] = () => launch([book.path]);
    sides[`viewer ${i}`] = () => minimalMemory(pages[i].viewer, 'drawn', programPainting);
  });
  let t;
  try {
    t = await rounds(runs, sides);
  } finally {
    pages.forEach((p) => p.remove());
    rmSync(fixtures, { recursive: true, force: true });
  }
  const show = (xs) => {
    const s = spread(xs);
    return `${s.min.toFixed(0)} / ${s.median.toFixed(0)} / ${s.max.toFixed(0)} MB`;
  };
  const mb = (xs) => `${show(xs)}${timedOutNote(xs)}`;
  // Per round, where both launches were measured.
  const costs = (open, idle, key) => open.map((b, i) => (b === null || idle[i] === null ? null : b[key] - idle[i][key]));
  console.log(`web process memory (min / median / max of ${runs}; own = anonymous + shared memory, PSS = ` +
    `proportional share of all resident pages; painting ${programPainting}):`);
  console.log(`  zorvane, library open: own ${mb(pick(t.idle, (x) => x.own))}, PSS ${show(pick(t.idle, (x) => x.pss))}; ` +
    `PDF.js's viewer in the minimal window, blank page: own ${mb(pick(t.viewerBlank, (x) => x.own))}, ` +
    `PSS ${show(pick(t.viewerBlank, (x) => x.pss))}`);
  const ours = [];
  books.forEach((book, i) => {
    const open = t[`book ${i}`];
    const viewer = t[`viewer ${i}`];
    ours.push(costs(open, t.idle, 'own'));
    const theirs = costs(viewer, t.viewerBlank, 'own');
    console.log(`  ${book.label} (file ${book.fileMb.toFixed(1)} MB): zorvane own ${mb(pick(open, (x) => x.own))}, ` +
      `viewer own ${mb(pick(viewer, (x) => x.own))}`);
    console.log(`    the book costs zorvane ${show(ours[i])} (PSS ${show(costs(open, t.idle, 'pss'))}), ` +
      `PDF.js's viewer ${show(theirs)} (PSS ${show(costs(viewer, t.viewerBlank, 'pss'))}); ` +
      `ratio zorvane / viewer ${ratioSpread(ours[i], theirs)}; goal <= file + 50 MB = ${(book.fileMb + 50).toFixed(0)} MB`);
  });
  // What each further page costs between two lengths, from the medians.
  for (let i = 1; i < books.length; ++i) {
    const [a, b] = [books[i - 1], books[i]];
    if (a.pages === null || b.pages === null || b.pages === a.pages) continue;
    const perPage = ((median(ours[i]) - median(ours[i - 1])) * 1024) / (b.pages - a.pages);
    console.log(`  zorvane from ${a.label} to ${b.label}: ${perPage.toFixed(1)} KB a page`);
  }
}

// The time before each piece: 128 KiB then last about ten seconds, where a model takes minutes.
const STREAM_PACE_MS = Number(process.env.BENCH_STREAM_PACE_MS ?? 1);

// A translation of about `kib` KiB in paragraphs of prose, cut into pieces of 1 to 31 characters
// as a model's tokens arrive.
function translationPieces(kib) {
  const prose = 'The verb stands at the end of the clause because the conjunction sends it there. ';
  const text = `${prose.repeat(3)}\n\n`.repeat(Math.ceil((kib * 1024) / (prose.length * 3 + 2))).slice(0, kib * 1024);
  const pieces = [];
  for (let at = 0, n = 0; at < text.length; n++) {
    const size = 1 + ((n * 7919) % 31);
    pieces.push(text.slice(at, at + size));
    at += size;
  }
  return { text, pieces };
}

// One translation streamed into the popover of `binary`, on a new home: the time from the key that
// asks for it until the frame that shows all of it, and the longest frame from the first piece on.
async function streamOnce(binary, book, piecesFile, length) {
  const t = fakeT('bench-stream');
  try {
    const server = await startProductServer(t, ['--ai-stream', piecesFile, String(STREAM_PACE_MS)]);
    const home = makeHome('bench-stream');
    home.env.ZORVANE_API = server.url;
    seed(home, (s) => {
      s.learning.tip = 'done';
    });
    const app = await App.launch(t, { binary, home, keyring: true, args: [book] });
    await waitForPage(app, 1);
    await selectFirstLine(app, 1);
    await app.find("//div[@role='toolbar' and @aria-label='Selection actions']");
    await app.execute(`
      const seen = { pressed: null, end: null, longest: 0, length: 0 };
      window.__streamBench = seen;
      let last = null;
      const tick = (now) => {
        const text = document.querySelector('.translation-popover .translation-text');
        const content = text ? text.textContent : '';
        const streamed = content !== '' && content !== 'Translating…';
        // Frames from the first that shows a piece: the popover's opening is not the stream's.
        if (last !== null) seen.longest = Math.max(seen.longest, now - last);
        if (streamed) last = now;
        if (streamed && !text.querySelector('.caret')) {
          seen.end = now;
          seen.length = content.length;
        } else requestAnimationFrame(tick);
      };
      addEventListener('keydown', () => {
        seen.pressed = performance.now();
        requestAnimationFrame(tick);
      }, { capture: true, once: true });
      return true;`);
    await app.press('t');
    await waitFor('the whole translation', 600_000, () => app.execute('return window.__streamBench.end !== null;'));
    const seen = await app.execute('return window.__streamBench;');
    if (seen.length !== length) throw new Error(`the popover showed ${seen.length} of ${length} characters`);
    return { ms: seen.end - seen.pressed, longest: seen.longest };
  } finally {
    await t.run();
  }
}

async function streamedTranslation() {
  const runs = Number(process.env.BENCH_STREAM_RUNS ?? 3);
  const compare = process.env.BENCH_STREAM_COMPARE;
  const dir = mkdtempSync(join(tmpdir(), 'zorvane-bench-stream-'));
  try {
    const book = makeFixtures(dir)['book.pdf'];
    for (const kib of (process.env.BENCH_STREAM_KIB ?? '32,128').split(',').map(Number)) {
      const { text, pieces } = translationPieces(kib);
      const piecesFile = join(dir, `pieces-${kib}.json`);
      writeFileSync(piecesFile, JSON.stringify(pieces));
      const sides = { zorvane: () => streamOnce(paths.app, book, piecesFile, text.length) };
      if (compare) sides.compared = () => streamOnce(join(resolve(compare), 'zorvane'), book, piecesFile, text.length);
      const t = await rounds(runs, sides);
      console.log(`a ${kib} KiB translation in ${pieces.length} pieces streamed into the popover (min / median / max of ${runs}):`);
      for (const [name, xs] of Object.entries(t)) {
        console.log(`  ${name === 'compared' ? compare : 'this build'}: all of it shown ${msSpread(pick(xs, (x) => x.ms))}, ` +
          `longest frame ${msSpread(pick(xs, (x) => x.longest))}`);
      }
      if (compare) {
        console.log(`  ratio this build / compared ${ratioSpread(pick(t.zorvane, (x) => x.ms), pick(t.compared, (x) => x.ms))}`);
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// BENCH_ONLY=name[,name] runs a part of the benchmark.
// A part that fails is reported and the others still run; the bench then exits non-zero.
const parts = { coldStarts, startBreakdown, roundTrips, bigTransfer, memory, streamedTranslation };
const failed = [];
for (const [name, run] of Object.entries(parts)) {
  if (process.env.BENCH_ONLY && !process.env.BENCH_ONLY.split(',').includes(name)) continue;
  try {
    await run();
  } catch (error) {
    failed.push(name);
    console.log(`${name} FAILED: ${error?.stack ?? error}`);
  }
}
if (failed.length) {
  console.log(`window bench: ${failed.join(', ')} failed`);
  process.exitCode = 1;
}
