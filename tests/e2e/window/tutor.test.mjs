// The live tutor in the real window against the fake product server's tutor socket, with
// WebKit's mock microphone: a signed-in reader turns it on, it connects and the microphone's audio
// comes back as the tutor's voice, the bar carries it on another tab, and opening another book
// ends it. A session whose page is reloaded ends at once, even when its server is quiet.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, KEY, makeFixtures, makeHome, startProductServer, waitFor, zorvaneCmd } from './harness.mjs';
import { seed, waitForPage } from './reader_helpers.mjs';

const text = (app, selector) =>
  app.execute(`return document.querySelector(arguments[0])?.textContent ?? null;`, [selector]);

/** A home whose account may talk with the tutor on the fake product server, and the fixtures. */
async function tutorHome(t, name, serverArgs = []) {
  const server = await startProductServer(t, ['--live-voice', ...serverArgs]);
  const home = makeHome(name);
  home.env.ZORVANE_API = server.url;
  seed(home, (s) => {
    s.learning.tip = 'done';
  });
  return { server, home, fixtures: makeFixtures(join(home.dir, 'fixtures')) };
}

/** Turns the tutor on from its tab and waits until it is live. */
async function turnOnTutor(app) {
  await app.click("//button[@role='tab' and normalize-space()='Tutor']");
  await app.click("//button[normalize-space()='Turn on the tutor']");
  await waitFor('the tutor connected', 30_000, async () =>
    (await text(app, '.tutor-status'))?.startsWith('Live: talk, or click a word'),
  );
}

test('the tutor connects, talks and ends when another book opens', { timeout: 240_000 }, async (t) => {
  const { home, fixtures } = await tutorHome(t, 'tutor');
  const other = zorvaneCmd(home, 'open_document', { path: fixtures['plain.pdf'] }).ok.document;
  zorvaneCmd(home, 'close_document');

  const app = await App.launch(t, { home, keyring: true, args: ['--mock-capture', fixtures['book.pdf']] });
  await waitForPage(app, 1);
  await app.find("//button[@role='tab' and normalize-space()='Assistant']");
  // Signed out there is no tutor to offer.
  assert.equal(await app.execute(`return [...document.querySelectorAll("[role='tab']")].some((b) => b.textContent === 'Tutor');`), false);

  await app.signIn();
  await app.find("//button[@role='tab' and normalize-space()='Tutor']", 20_000);
  await app.press(KEY.escape);

  await turnOnTutor(app);
  // The server echoes the microphone's audio: it comes back as the tutor's voice.
  await waitFor('the echoed microphone playing', 30_000, async () =>
    (await text(app, '.tutor-status'))?.startsWith('Talk any time to interrupt'),
  );
  await app.screenshot('tutor-live');

  await app.click("//button[@role='tab' and normalize-space()='Assistant']");
  await app.find("//div[@role='region' and @aria-label='Tutor']");
  await app.screenshot('tutor-bar');

  await app.click("//button[@aria-label='Show documents']");
  await app.click(`//button[contains(@class,'sidebar-book')][.//span[normalize-space(.)='${other.title}']]`);
  await waitFor('the other book open', 30_000, async () => (await text(app, '.top-bar-title')) === other.title);
  await waitFor('the tutor bar gone', 15_000, async () =>
    app.execute(`return !document.querySelector("[role='region'][aria-label='Tutor']");`),
  );
  await app.click("//button[@role='tab' and normalize-space()='Tutor']");
  await app.find("//button[normalize-space()='Turn on the tutor']");
  assert.equal(await app.execute(`return document.querySelectorAll('.tutor-message').length;`), 0);
});

// A reloaded page can no longer hear its session, and a server that says nothing once the
// session is up gives the session no occasion to find that out: the shell ends it with the
// page, with a stop and then the close frame.
test('a reloaded page ends its tutor session while the server is quiet', { timeout: 240_000 }, async (t) => {
  const { server, home, fixtures } = await tutorHome(t, 'tutor-reload', ['--quiet-tutor']);
  const app = await App.launch(t, { home, keyring: true, args: ['--mock-capture', fixtures['book.pdf']] });
  await waitForPage(app, 1);
  await app.signIn();
  await app.find("//button[@role='tab' and normalize-space()='Tutor']", 20_000);
  await app.press(KEY.escape);
  await turnOnTutor(app);
  const frames = () => server.output().split('\n').filter((l) => l.startsWith('tutor 0 '));
  await waitFor('the start reported', 10_000, () => frames()[0] === 'tutor 0 start');

  await app.webdriver('POST', '/refresh', {});
  await waitFor('the server told to stop and closed', 15_000, () => frames().includes('tutor 0 <gone>'));
  assert.deepEqual(frames().slice(-3), ['tutor 0 stop', 'tutor 0 <close>', 'tutor 0 <gone>']);
});
