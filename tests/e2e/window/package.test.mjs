// The release tarball as a user gets it: unpacked anywhere, its install script
// registers the desktop entry, and PDFs opened from the desktop (gio open) start
// the program with the book or go to the running instance.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { closeSync, copyFileSync, mkdirSync, openSync, readFileSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import {
  makeFixtures, makeHome, paths, spawnContained, startDisplay, stillScreenshot, stop, VERSION, waitFor, zorvaneCmd,
} from './harness.mjs';

const ROOT = resolve(import.meta.dirname, '../../..');

function run(command, args, options = {}) {
  const r = spawnSync(command, args, { encoding: 'utf8', timeout: 60_000, ...options });
  assert.equal(r.status, 0, `${command} ${args.join(' ')}: ${r.stderr}${r.stdout}`);
  return r.stdout;
}

// Processes running this exact program file.
function processesOf(program) {
  const found = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === program) found.push(Number(pid));
    } catch {
      // gone or not ours
    }
  }
  return found;
}

test('the tarball installs for the user and PDFs opened from the desktop reach the program', { timeout: 150_000 }, async (t) => {
  const home = makeHome('package');
  const tarball = run(join(ROOT, 'scripts/make-tarball'), [paths.app, VERSION, join(home.dir, 'dist'), 'x86_64']).trim();
  const apps = join(home.dir, 'my apps');
  mkdirSync(apps);
  run('tar', ['-xzf', tarball, '-C', apps]);
  const folder = join(apps, `zorvane-${VERSION}-x86_64`);
  const program = join(folder, 'zorvane');
  // Text recognition is loaded from beside the program.
  assert.ok(readdirSync(folder).includes('libzorvane-recognition.so'), readdirSync(folder).join(', '));
  run(join(folder, 'install.sh'), [], { env: home.env });

  const entry = join(home.env.XDG_DATA_HOME, 'applications', 'app.zorvane.reader.desktop');
  run('desktop-file-validate', [entry]);
  assert.match(readFileSync(entry, 'utf8'), new RegExp(`^Exec="${folder}/zorvane" %F$`, 'm'));
  for (const size of ['32x32', '128x128', '256x256']) {
    readFileSync(join(home.env.XDG_DATA_HOME, 'icons/hicolor', size, 'apps/app.zorvane.reader.png'));
  }
  // Nothing written beside the data folder but what the program itself keeps.
  assert.deepEqual(readdirSync(home.env.XDG_DATA_HOME).sort(), ['applications', 'icons']);
  assert.equal(run('gio', ['mime', 'application/pdf'], { env: home.env }).split('\n')[0],
    'Default application for “application/pdf”: app.zorvane.reader.desktop');

  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  const settings = zorvaneCmd(home, 'get_settings').ok;
  settings.learning.onboarded = true;
  settings.translation.targetSet = true;
  zorvaneCmd(home, 'save_settings', { settings });

  const { xvfb, display } = await startDisplay();
  const env = { ...home.env, DISPLAY: display };
  // One session bus for the desktop; it lives as long as the shell that waits in it.
  const session = spawnContained('dbus-run-session', ['--', 'sh', '-c', 'printf "BUS=%s\\n" "$DBUS_SESSION_BUS_ADDRESS"; exec sleep 600'], {
    env, detached: true, stdio: ['ignore', 'pipe', 'ignore'],
  });
  let out = '';
  session.stdout.on('data', (c) => (out += c));
  t.after(async () => {
    for (const pid of processesOf(program)) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // already gone
      }
    }
    await stop(session);
    await stop(xvfb);
    mkdirSync(paths.artifacts, { recursive: true });
    try {
      copyFileSync(log, join(paths.artifacts, 'package-opened-from-desktop.log'));
    } catch {
      // no log
    }
    rmSync(home.dir, { recursive: true, force: true });
  });
  const bus = await waitFor('the session bus', 15_000, () => /^BUS=(.+)$/m.exec(out)?.[1]);
  const desktop = { ...env, DBUS_SESSION_BUS_ADDRESS: bus };
  // The program gio starts keeps gio's output open: it goes to a file, not to a pipe
  // that would hold this test until the program ends.
  const log = join(home.dir, 'desktop.log');
  const gioOpen = (file) => {
    const fd = openSync(log, 'a');
    const r = spawnSync('gio', ['open', file], { env: desktop, stdio: ['ignore', fd, fd], timeout: 30_000 });
    closeSync(fd);
    assert.equal(r.status, 0, readFileSync(log, 'utf8'));
  };
  const titles = () => (zorvaneCmd(home, 'list_documents').ok ?? []).map((d) => d.filePath).sort();

  gioOpen(fixtures['plain.pdf']);
  await waitFor('the first book in the library', 60_000, () => titles().includes(fixtures['plain.pdf']));
  const running = processesOf(program);
  assert.equal(running.length, 1);
  // The window carries the class the desktop entry names, and the compiled-in icon.
  const props = await waitFor('the window with its icon', 15_000, () => {
    const ids = spawnSync('xdotool', ['search', '--class', 'Zorvane'], { env: desktop, encoding: 'utf8' })
      .stdout.trim().split('\n').filter(Boolean);
    for (const id of ids) {
      const p = spawnSync('xprop', ['-id', id, 'WM_CLASS', '_NET_WM_ICON'], { env: desktop, encoding: 'utf8' }).stdout;
      if (p.includes('Icon (32 x 32)')) return p;
    }
    return null;
  });
  assert.match(props, /WM_CLASS\(STRING\) = "zorvane", "Zorvane"/);

  gioOpen(fixtures['second.pdf']);
  await waitFor('the second book in the library', 60_000, () => titles().includes(fixtures['second.pdf']));
  await waitFor('the second launch to hand over and end', 15_000, () => processesOf(program).length === 1);
  assert.deepEqual(processesOf(program), running, 'the running instance took the second book');

  // The reader saves its position only once the book is loaded and shown.
  await waitFor('the second book shown', 30_000, () => {
    const text = readFileSync(log, 'utf8');
    const second = [...text.matchAll(/document opened/g)][1];
    return !!second && text.includes('cmd="save_reading_progress"', second.index);
  });
  await stillScreenshot(desktop, join(paths.artifacts, 'package-opened-from-desktop.png'));
});
