// Drives the real program in its window: each launch gets its own session bus
// (dbus-run-session), its own XDG folders and its own WebKitWebDriver, and
// speaks plain W3C WebDriver over HTTP. Every wait has a time-out. Each program
// runs in a PID namespace of its own, so that ending it ends all it started.
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, createWriteStream, copyFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const ROOT = resolve(import.meta.dirname, '../../..');
const BUILD = resolve(ROOT, process.env.ZORVANE_BUILD ?? 'build/release');

/** The program's version, from project() in CMakeLists.txt, the one place it is set. */
export const VERSION = /project\(zorvane VERSION ([0-9.]+)/.exec(readFileSync(join(ROOT, 'CMakeLists.txt'), 'utf8'))[1];

export const paths = {
  app: process.env.ZORVANE_BIN ?? join(BUILD, 'zorvane'),
  testApp: process.env.ZORVANE_TEST_APP ?? join(BUILD, 'zorvane-window-test-app'),
  cmd: process.env.ZORVANE_CMD ?? join(BUILD, 'zorvane-cmd'),
  fixtures: process.env.ZORVANE_FIXTURES ?? join(BUILD, 'zorvane-window-fixtures'),
  productServer: join(BUILD, 'fake-product-server'),
  fakeArchive: join(BUILD, 'fake-archive'),
  dragSource: join(BUILD, 'zorvane-window-drag-source'),
  screenshot: join(BUILD, 'zorvane-window-screenshot'),
  artifacts: process.env.ZORVANE_WINDOW_ARTIFACTS ?? join(BUILD, 'window-artifacts'),
};

async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

async function waitFor(what, timeoutMs, probe) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    await sleep(50);
  }
  throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

/**
 * Checks `probe` over `ms` and fails at the first false answer: for something that must not happen
 * (a window that must stay, a page that must not navigate), where no event tells that it did not.
 */
async function holds(what, ms, probe) {
  const end = Date.now() + ms;
  do {
    if (!(await probe())) throw new Error(`${what} stopped holding`);
    await sleep(50);
  } while (Date.now() < end);
}

/** The W3C WebDriver element key and the keys used in the tests. */
export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
export const KEY = { control: '\uE009', escape: '\uE00C', arrowRight: '\uE014', enter: '\uE007' };

function portOpen(port) {
  return new Promise((resolvePort) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolvePort(true);
    });
    socket.once('error', () => resolvePort(false));
  });
}

class WebDriverError extends Error {}

async function wd(base, method, path, body, timeoutMs = 30_000) {
  const response = await fetch(base + path, {
    method,
    headers: body ? { 'content-type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = await response.json().catch(() => ({}));
  if (!response.ok) {
    const v = json.value ?? {};
    throw new WebDriverError(`${method} ${path}: ${v.error ?? response.status} ${v.message ?? ''}`);
  }
  return json.value;
}

const NAMESPACE = ['--pid', '--fork', '--kill-child', ...(process.getuid() === 0 ? [] : ['--map-root-user'])];

/**
 * Starts a program in a PID namespace of its own, under a shell that waits for it there: when the
 * shell ends (the program ended, or the launch was killed), the kernel ends every process left in
 * the namespace, even one that left the program's group (a session bus, a keyring). unshare ignores
 * SIGTERM: a launch is ended through its group (stop) or with SIGKILL.
 */
function spawnContained(command, args, options) {
  return spawn('unshare', [...NAMESPACE, '--', 'sh', '-c', '"$@"; exit', 'sh', command, ...args], options);
}

/** Signals every process of a group; false once the group is empty. */
function signalGroup(pgid, signal) {
  try {
    process.kill(-pgid, signal);
    return true;
  } catch {
    return false;
  }
}

/** Whether a group still has a live process. Zombies do not count: init may reap them late. */
function groupAlive(pgid) {
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    } catch {
      continue; // gone meanwhile
    }
    // After the name in parentheses: state, parent, group.
    const [state, , group] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(group) === pgid && state !== 'Z' && state !== 'X') return true;
  }
  return false;
}

/** Waits up to `ms` for a group to end; true if it did. */
async function groupEnded(pgid, ms) {
  const deadline = Date.now() + ms;
  while (groupAlive(pgid)) {
    if (Date.now() >= deadline) return false;
    await sleep(50);
  }
  return true;
}

/**
 * Ends a program started with `detached` (a group of its own) and everything in that group.
 * The group is ended even when its leader is already gone: a service that the session bus
 * starts while the program closes (the keyring) comes up after the first SIGTERM and would
 * otherwise live on, holding this process's pipes open, and with them the test file.
 */
async function stop(child, graceMs = 5000) {
  if (!child) return;
  if (child.exitCode === null && child.signalCode === null) {
    const exited = once(child, 'exit');
    signalGroup(child.pid, 'SIGTERM');
    const timer = setTimeout(() => signalGroup(child.pid, 'SIGKILL'), graceMs);
    await exited;
    clearTimeout(timer);
  }
  if (signalGroup(child.pid, 'SIGTERM') && !(await groupEnded(child.pid, graceMs))) {
    signalGroup(child.pid, 'SIGKILL');
    await groupEnded(child.pid, graceMs);
  }
  // Anything that left the group and kept a pipe must not keep the test file running.
  const open = child.stdio.filter((stream, fd) => fd > 0 && stream && !stream.closed);
  const drained = Promise.all(open.map((stream) => once(stream, 'close').catch(() => undefined)));
  await Promise.race([drained, sleep(graceMs, undefined, { ref: false })]);
  for (const stream of open) stream.destroy();
}

/** A folder with the XDG layout the program and WebKit write to. */
export function makeHome(name) {
  const dir = mkdtempSync(join(tmpdir(), `zorvane-window-${name}-`));
  const env = {
    ...process.env,
    HOME: join(dir, 'home'),
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_CACHE_HOME: join(dir, 'cache'),
    XDG_STATE_HOME: join(dir, 'state'),
    XDG_CONFIG_HOME: join(dir, 'config'),
    XDG_RUNTIME_DIR: join(dir, 'runtime'),
    NO_AT_BRIDGE: '1',
    ZORVANE_LOG: 'zorvane_lib=debug,webview=info',
  };
  for (const key of ['HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME', 'XDG_CONFIG_HOME']) {
    mkdirSync(env[key], { recursive: true });
  }
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.WEBKIT_INSPECTOR_SERVER;
  return { dir, env };
}

/** Runs zorvane-cmd against the home's data folder; gives its JSON answer line. */
export function zorvaneCmd(home, command, args = {}) {
  const r = spawnSync(paths.cmd, [command, JSON.stringify(args)], {
    env: { ...home.env, ZORVANE_LOG: '' },
    encoding: 'utf8',
    timeout: 30_000,
  });
  if (r.status !== 0) throw new Error(`zorvane-cmd ${command} failed (${r.status}): ${r.stderr}`);
  const lines = r.stdout.trim().split('\n');
  return JSON.parse(lines[lines.length - 1]);
}

/**
 * Builds fixture files (PDFs) into `dir`; gives their paths by name. Each of `longBooks` (page
 * counts) adds the long book with that many pages as long-<count>.pdf.
 */
export function makeFixtures(dir, longBooks = []) {
  const r = spawnSync(paths.fixtures, [dir, ...longBooks.map(String)], { encoding: 'utf8', timeout: 120_000 });
  if (r.status !== 0) throw new Error(`fixture builder failed (${r.status ?? r.signal ?? r.error}): ${r.stderr}`);
  return JSON.parse(r.stdout);
}

/** A fake peer program on loopback for as long as the test runs; gives its base URL. */
async function startFake(t, program, args, what) {
  const child = spawnContained(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (c) => (out += c));
  const url = await waitFor(what, 15_000, () => {
    if (child.exitCode !== null) throw new Error(`${what} ended early`);
    return /^(http:\/\/127\.0\.0\.1:\d+)\n/.exec(out)?.[1];
  });
  const stopServer = async () => {
    if (child.exitCode !== null) return;
    const exited = once(child, 'exit');
    child.stdin.end();
    const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
    await exited;
    clearTimeout(timer);
  };
  t.after(stopServer);
  // What it has printed after its URL (the product server reports its tutor frames there).
  const output = () => out.slice(out.indexOf('\n') + 1);
  return { url, stop: stopServer, output };
}

/**
 * The fake product server on loopback for as long as the test runs; gives its base URL.
 * It stops when its standard input closes. `args`: its starter books (--starter …).
 */
export function startProductServer(t, args = []) {
  return startFake(t, paths.productServer, args, 'the fake product server');
}

/** The fake Internet Archive (for the window test app, ZORVANE_TEST_ARCHIVE). */
export function startFakeArchive(t) {
  return startFake(t, paths.fakeArchive, [], 'the fake archive');
}

/**
 * Saves the whole screen of a display that no WebDriver session drives (`env` names it) once two
 * shots in a row are the same, so that what the windows were drawing is on it.
 */
export async function stillScreenshot(env, file, timeoutMs = 20_000) {
  mkdirSync(dirname(file), { recursive: true });
  const shoot = () => {
    const r = spawnSync(paths.screenshot, [file], { env, encoding: 'utf8', timeout: 30_000 });
    if (r.status !== 0) throw new Error(`the screenshot failed: ${r.stderr}`);
    return readFileSync(file);
  };
  let last = shoot();
  await waitFor('a still screen', timeoutMs, () => {
    const next = shoot();
    const same = next.equals(last);
    last = next;
    return same;
  });
}

/**
 * A display of the test's own, so windows and the pointer of parallel tests never meet. A key
 * repeats only once held for 65 s (the most the keyboard's controls hold): on a busy machine
 * xdotool's release of a key can come late, and the usual repeat after 660 ms pressed it again
 * into whatever window came up meanwhile (the Escape that closed one file dialog closed the next).
 */
async function startDisplay() {
  const args = ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp', '-noreset', '-ardelay', '65535'];
  const xvfb = spawnContained('Xvfb', args, {
    detached: true,
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  xvfb.stderr.on('data', (c) => (errors += c));
  let number = '';
  xvfb.stdio[3].on('data', (c) => (number += c));
  await waitFor('Xvfb', 15_000, () => {
    if (xvfb.exitCode !== null) throw new Error(`Xvfb ended: ${errors}`);
    return /\d+\n/.test(number);
  });
  return { xvfb, display: `:${number.trim()}` };
}

export class App {
  static async launch(t, {
    binary = paths.app, args = [], home, cwd, bus = true, automation = true,
    capabilities = { browserName: 'zorvane' }, sessionTimeoutMs = 30_000, keyring = false, url = null,
    ready = "return document.readyState === 'complete' && !!window.__ZORVANE_IPC__;",
    scriptTimeoutMs = 60_000,
  } = {}) {
    const app = new App(t.name, home ?? makeHome('app'));
    t.after(() => app.close(t));
    await app.start({
      binary, args, cwd, bus, automation, capabilities, sessionTimeoutMs, keyring, url, ready, scriptTimeoutMs,
    });
    return app;
  }

  /** Runs the program to its end on a display of its own; gives its exit code and output. */
  static async runToExit(t, { args = [], home, env = {}, timeoutMs = 30_000 } = {}) {
    const h = home ?? makeHome('exit');
    const { xvfb, display } = await startDisplay();
    t.after(async () => {
      await stop(xvfb);
      rmSync(h.dir, { recursive: true, force: true });
    });
    const child = spawnContained(paths.app, args, {
      env: { ...h.env, DISPLAY: display, ...env },
      cwd: h.dir,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (c) => (output += c));
    child.stderr.on('data', (c) => (output += c));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    const [code] = await once(child, 'exit');
    clearTimeout(timer);
    return { code, output };
  }

  constructor(name, home) {
    this.name = name.replace(/[^A-Za-z0-9]+/g, '-').replace(/^-|-$/g, '');
    this.home = home;
    this.logPath = join(home.dir, 'app.log');
  }

  async start({
    binary, args, cwd, bus, automation, capabilities, sessionTimeoutMs, keyring, url, ready, scriptTimeoutMs,
  }) {
    const { xvfb, display } = await startDisplay();
    this.xvfb = xvfb;
    this.home.env.DISPLAY = display;
    delete this.home.env.WAYLAND_DISPLAY;
    const inspectorPort = await freePort();
    const log = createWriteStream(this.logPath);
    // Without a bus of its own the program must run as a plain, non-unique application.
    // `keyring`: a throw-away, unlocked Secret Service on that bus (its password is test-only).
    const unlock = keyring
      ? 'printf %s test-only | gnome-keyring-daemon --unlock --components=secrets >/dev/null; '
      : '';
    const command = bus
      ? ['dbus-run-session', '--', 'sh', '-c', `${unlock}printf "BUS=%s\\n" "$DBUS_SESSION_BUS_ADDRESS"; exec "$@"`, 'sh']
      : ['sh', '-c', 'printf "BUS=none\\n"; exec "$@"', 'sh'];
    this.proc = spawnContained(
      command[0],
      [...command.slice(1), binary, ...(automation ? ['--automation'] : []), ...args],
      {
        env: { ...this.home.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` },
        cwd: cwd ?? this.home.dir,
        detached: true,
        stdio: ['ignore', 'pipe', 'pipe'],
      },
    );
    this.output = '';
    // The bus address is read from standard output alone: the bus daemon's own
    // messages on standard error can land in the middle of a line.
    let stdout = '';
    const collect = (chunk) => {
      this.output += chunk.toString();
      log.write(chunk);
    };
    this.proc.stdout.on('data', (chunk) => {
      stdout += chunk.toString();
      collect(chunk);
    });
    this.proc.stderr.on('data', collect);
    this.bus = await waitFor('the session bus address', 15_000, () => {
      if (this.proc.exitCode !== null) throw new Error(`the program ended early:\n${this.output}`);
      return /^BUS=(.+)$/m.exec(stdout)?.[1];
    });
    await waitFor('the inspector server', 20_000, () => {
      if (this.proc.exitCode !== null) throw new Error(`the program ended early:\n${this.output}`);
      return portOpen(inspectorPort);
    });

    const driverPort = await freePort();
    this.driver = spawnContained('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], {
      detached: true,
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    this.base = `http://127.0.0.1:${driverPort}`;
    await waitFor('WebKitWebDriver', 15_000, async () => (await wd(this.base, 'GET', '/status', null, 2000)).ready);
    // Session creation hangs silently when automation is refused: the time-out ends it.
    const session = await wd(this.base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } }, sessionTimeoutMs);
    this.session = `/session/${session.sessionId}`;
    // A script past this limit fails with WebDriver's script timeout; the request itself gives up
    // a little later, should the driver not answer at all.
    this.scriptTimeoutMs = scriptTimeoutMs;
    await wd(this.base, 'POST', `${this.session}/timeouts`, { script: scriptTimeoutMs });
    // Another browser (a reference measurement) is sent to its page.
    if (url) await wd(this.base, 'POST', `${this.session}/url`, { url });
    await waitFor('the page and its bridge', 30_000, () => this.execute(ready));
  }

  /** Runs a script in the page; a returned promise is awaited. */
  execute(script, args = []) {
    return wd(this.base, 'POST', `${this.session}/execute/sync`, { script, args }, this.scriptTimeoutMs + 10_000);
  }

  /** A command through the page's transport: {ok, value} or {ok: false, error}. Raw bytes come back as {byteLength, sha}. */
  invoke(cmd, args = {}) {
    return this.execute(
      `const [cmd, args] = arguments;
       return window.__ZORVANE_IPC__.invoke(cmd, args).then(
         async (value) => value instanceof ArrayBuffer
           ? { ok: true, value: { byteLength: value.byteLength } }
           : { ok: true, value },
         (error) => ({ ok: false, error }));`,
      [cmd, args],
    );
  }

  /** A second launch of the program inside this one's session bus. */
  async launchAgain(args, { cwd, binary = paths.app } = {}) {
    const child = spawnContained(binary, args, {
      env: { ...this.home.env, DBUS_SESSION_BUS_ADDRESS: this.bus },
      cwd: cwd ?? this.home.dir,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (c) => (output += c));
    child.stderr.on('data', (c) => (output += c));
    const timer = setTimeout(() => child.kill('SIGKILL'), 20_000);
    const [code] = await once(child, 'exit');
    clearTimeout(timer);
    return { code, output };
  }

  /** xdotool on this test's display; gives its output, empty on failure. */
  xdotool(...args) {
    const r = spawnSync('xdotool', args, { env: this.home.env, encoding: 'utf8', timeout: 10_000 });
    return r.status === 0 ? r.stdout.trim() : '';
  }

  /**
   * A key pressed on the program's window with the display's own keyboard, outside the driver:
   * what it sets off (a restart) cannot cut a driver command short.
   */
  keyOnWindow(key) {
    const window = this.xdotool('search', '--onlyvisible', '--class', '^Zorvane$').split('\n')[0];
    if (!window) throw new Error('the program has no window on its display');
    for (const args of [['windowfocus', '--sync', window], ['key', '--clearmodifiers', key]]) {
      const r = spawnSync('xdotool', args, { env: this.home.env, encoding: 'utf8', timeout: 10_000 });
      if (r.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${r.stderr}`);
    }
  }

  /** One W3C WebDriver command on this app's session (path relative to the session). */
  webdriver(method, path, body) {
    return wd(this.base, method, `${this.session}${path}`, body);
  }

  /** Waits for the first element a selector finds: XPath when it starts with "/", CSS otherwise. */
  find(selector, timeoutMs = 20_000) {
    const using = selector.startsWith('/') ? 'xpath' : 'css selector';
    return waitFor(`the element ${selector}`, timeoutMs, async () => {
      const found = await this.webdriver('POST', '/elements', { using, value: selector });
      return found[0]?.[ELEMENT];
    });
  }

  async click(selector) {
    await this.webdriver('POST', `/element/${await this.find(selector)}/click`, {});
  }

  /** Types into an element; `clear` empties it first. */
  async type(selector, text, { clear = false } = {}) {
    const id = await this.find(selector);
    if (clear) await this.webdriver('POST', `/element/${id}/clear`, {});
    await this.webdriver('POST', `/element/${id}/value`, { text });
  }

  /** Moves the pointer onto an element (buttons that show on hover). */
  async hover(selector) {
    const id = await this.find(selector);
    await this.webdriver('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', duration: 0, origin: { [ELEMENT]: id }, x: 0, y: 0 }],
        },
      ],
    });
  }

  /** Presses keys together (modifiers first), then lets them go in reverse order. */
  async press(...keys) {
    const down = keys.map((value) => ({ type: 'keyDown', value }));
    const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
    await this.webdriver('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }],
    });
    await this.webdriver('DELETE', '/actions');
  }

  /** Signs in through the settings and sign-in dialogs (the fake server's code) and waits for it. */
  async signIn(email = 'reader@example.org') {
    await this.click("//button[@aria-label='Settings']");
    await this.click("//div[@role='dialog']//button[normalize-space()='Sign in']");
    await this.type("//input[@id='sign-in-email']", email);
    await this.click("//button[normalize-space()='Send code']");
    await this.type("//input[@id='sign-in-code']", '123456');
    await this.click("//button[@type='submit' and normalize-space()='Sign in']");
    await waitFor('the signed-in toast', 15_000, async () =>
      (await this.toasts()).includes(`Signed in as ${email}`),
    );
  }

  /** The messages of the toasts on screen. */
  toasts() {
    return this.execute("return [...document.querySelectorAll('.toasts .toast-message')].map((e) => e.textContent);");
  }

  async screenshot(label = 'window') {
    mkdirSync(paths.artifacts, { recursive: true });
    // Two animation frames: a screenshot right after a change may show the previous frame.
    await this.execute('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));');
    const png = await wd(this.base, 'GET', `${this.session}/screenshot`, null, 30_000);
    const file = join(paths.artifacts, `${this.name}-${label}.png`);
    writeFileSync(file, Buffer.from(png, 'base64'));
    return file;
  }

  async close(t) {
    if (this.closed) return;
    this.closed = true;
    if (this.session) await wd(this.base, 'DELETE', this.session, null, 5000).catch(() => undefined);
    await stop(this.driver);
    await stop(this.proc);
    await stop(this.xvfb);
    mkdirSync(paths.artifacts, { recursive: true });
    try {
      copyFileSync(this.logPath, join(paths.artifacts, `${this.name}.log`));
    } catch {
      // no log
    }
    rmSync(this.home.dir, { recursive: true, force: true });
  }
}

export { waitFor, holds, sleep, startDisplay, stop, spawnContained };
