// Self-update through the window: the program, installed from a release
// tarball, is offered a newer release by a feed on loopback, installs it from
// the toast and starts again as the new program from the same folder.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { once } from 'node:events';
import { appendFileSync, chmodSync, copyFileSync, mkdirSync, readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { createServer } from 'node:http';
import { basename, dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { App, makeHome, paths, stillScreenshot, VERSION, waitFor, zorvaneCmd } from './harness.mjs';

const ROOT = resolve(import.meta.dirname, '../../..');

function run(command, args) {
  const r = spawnSync(command, args, { encoding: 'utf8', timeout: 60_000 });
  assert.equal(r.status, 0, `${command} ${args.join(' ')}: ${r.stderr}${r.stdout}`);
  return r.stdout.trim();
}

const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The release offered: the program's own version with its last number one higher.
const NEXT = VERSION.replace(/\d+$/, (last) => String(Number(last) + 1));

test('an offered update installs from its toast and the program restarts as the new release', { timeout: 150_000 }, async (t) => {
  const home = makeHome('update');
  const keys = join(home.dir, 'keys');
  mkdirSync(keys);
  run('minisign', ['-G', '-W', '-f', '-p', join(keys, 'release.pub'), '-s', join(keys, 'release.key')]);
  const pubkey = readFileSync(join(keys, 'release.pub')).toString('base64');

  // Installed: the program as its own release, unpacked where a user would.
  const dist = join(home.dir, 'dist');
  const current = run(join(ROOT, 'scripts/make-tarball'), [paths.testApp, VERSION, dist, 'x86_64']);
  const apps = join(home.dir, 'apps');
  mkdirSync(apps);
  run('tar', ['-xzf', current, '-C', apps]);
  const program = join(apps, `zorvane-${VERSION}-x86_64`, 'zorvane');

  // Offered: the same program with bytes added, so the new file can be told apart.
  const nextProgram = join(home.dir, 'next-program');
  copyFileSync(paths.testApp, nextProgram);
  appendFileSync(nextProgram, `\nrelease ${NEXT}\n`);
  chmodSync(nextProgram, 0o755);
  copyFileSync(join(dirname(paths.testApp), 'libzorvane-recognition.so'), join(home.dir, 'libzorvane-recognition.so'));
  const next = run(join(ROOT, 'scripts/make-tarball'), [nextProgram, NEXT, dist, 'x86_64']);
  const comment = `timestamp:1700000000\tfile:${basename(next)}\thashed\tversion:${NEXT}`;
  run('minisign', ['-S', '-s', join(keys, 'release.key'), '-m', next, '-x', `${next}.sig`, '-t', comment]);

  const server = createServer((req, res) => {
    if (req.url === '/updates/latest.json') {
      res.setHeader('content-type', 'application/json');
      res.end(JSON.stringify({
        version: NEXT,
        notes: 'A newer reader',
        platforms: {
          'linux-x86_64-tarball': {
            url: `http://127.0.0.1:${server.address().port}/zorvane-${NEXT}-x86_64.tar.gz`,
            signature: readFileSync(`${next}.sig`).toString('base64'),
          },
        },
      }));
    } else if (req.url === `/zorvane-${NEXT}-x86_64.tar.gz`) {
      res.end(readFileSync(next));
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  t.after(() => server.close());
  const feed = `http://127.0.0.1:${server.address().port}/updates/latest.json`;

  const settings = zorvaneCmd(home, 'get_settings').ok;
  settings.learning.onboarded = true;
  settings.translation.targetSet = true;
  zorvaneCmd(home, 'save_settings', { settings });

  const app = await App.launch(t, { home, binary: program, args: [`--update-feed=${feed}`, `--update-key=${pubkey}`] });
  const starts = () => (app.output.match(/INFO zorvane_lib: data directory/g) ?? []).length;
  await waitFor('the update toast', 30_000, () =>
    app.execute(`return [...document.querySelectorAll('.toast')].some((e) => e.textContent.includes('Version ${NEXT} is available.'));`));
  await app.screenshot('offered');
  // Pressed with the keyboard, after the script has returned: the driver's session ends with the old process.
  assert.ok(await app.execute(`
    const button = [...document.querySelectorAll('.toast button')].find((b) => b.textContent === 'Install & restart');
    button?.focus();
    return document.activeElement === button;`));
  app.keyOnWindow('Return');
  await waitFor('the second start', 60_000, () => starts() === 2);
  assert.ok(app.output.includes(`INFO zorvane_lib::updater: update installed version="${NEXT}"`), app.output);

  // One process, running the new file from the same path; nothing left beside the install.
  const running = readdirSync('/proc').filter((pid) => {
    try {
      return /^\d+$/.test(pid) && readlinkSync(`/proc/${pid}/exe`) === program;
    } catch {
      return false;
    }
  });
  assert.equal(running.length, 1, app.output);
  assert.equal(sha(readFileSync(`/proc/${running[0]}/exe`)), sha(readFileSync(nextProgram)));
  assert.deepEqual(readdirSync(apps), [`zorvane-${VERSION}-x86_64`]);
  // The new program's page asks for the files it was given once its first screen is up.
  await waitFor('the new window up', 30_000, () => {
    const since = app.output.lastIndexOf('INFO zorvane_lib: data directory');
    return app.output.includes('cmd="take_pending_files"', since);
  });
  await stillScreenshot(app.home.env, join(paths.artifacts, `${app.name}-restarted.png`));
});
