// Book discovery in the real window: onboarding opens a starter book from the fake product
// server in the reader, and Find books lists the fake archive's books with their covers and
// adds one to the library.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import {
  App,
  makeFixtures,
  makeHome,
  paths,
  startFakeArchive,
  startProductServer,
  waitFor,
  zorvaneCmd,
} from './harness.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

async function find(app, xpath) {
  return waitFor(`the element ${xpath}`, 20_000, async () => {
    const found = await app.webdriver('POST', '/elements', { using: 'xpath', value: xpath });
    return found[0]?.[ELEMENT];
  });
}

async function click(app, xpath) {
  const id = await find(app, xpath);
  await app.webdriver('POST', `/element/${id}/click`, {});
}

const withText = (tag, text) => `//${tag}[contains(normalize-space(.), ${JSON.stringify(text)})]`;

const topBarTitle = (app) =>
  app.execute("return document.querySelector('.top-bar-title')?.textContent ?? '';");

test('onboarding downloads the starter book and opens it in the reader', { timeout: 120_000 }, async (t) => {
  const home = makeHome('starter');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  const server = await startProductServer(t, [
    '--starter', '5a-01', 'de', 'German', 'Der kleine Hase', fixtures['plain.pdf'],
  ]);
  home.env.ZORVANE_API = server.url;

  const app = await App.launch(t, { home });
  await click(app, "//button[starts-with(normalize-space(.), 'German')]");
  await app.screenshot('onboarding-languages');
  await click(app, withText('button', 'Continue'));
  await click(app, "//input[@type='radio' and @value='beginner']");
  await find(app, withText('strong', 'Der kleine Hase'));
  await app.screenshot('onboarding-first-book');
  await click(app, withText('button', 'Start reading'));

  await waitFor('the starter book in the reader', 30_000, async () =>
    (await topBarTitle(app)).includes('Der kleine Hase'),
  );
  await app.screenshot('starter-book-open');
  const library = zorvaneCmd(home, 'list_documents').ok;
  assert.equal(library.length, 1);
  assert.equal(library[0].title, 'Der kleine Hase');
  assert.equal(library[0].sourceLanguage, 'de');
});

test('Find books lists the archive results with covers and adds one', { timeout: 120_000 }, async (t) => {
  const home = makeHome('find-books');
  const settings = zorvaneCmd(home, 'get_settings').ok;
  settings.learning.onboarded = true;
  settings.learning.languages = ['de'];
  settings.translation.targetSet = true;
  zorvaneCmd(home, 'save_settings', { settings });
  const server = await startProductServer(t);
  const archive = await startFakeArchive(t);
  home.env.ZORVANE_API = server.url;
  home.env.ZORVANE_TEST_ARCHIVE = archive.url;

  const app = await App.launch(t, { home, binary: paths.testApp });
  await click(app, withText('button', 'Find a free book'));
  const titles = await waitFor('three results', 30_000, async () => {
    const shown = await app.execute(
      "return [...document.querySelectorAll('.find-row .book-title')].map((e) => e.textContent);",
    );
    return shown.length === 3 ? shown : null;
  });
  assert.deepEqual(titles, ['Kinder- und Hausmärchen', 'Die Verwandlung', 'Faust']);
  await waitFor('the covers', 20_000, () =>
    app.execute(
      "return [...document.querySelectorAll('.find-cover img')].filter((i) => i.complete && i.naturalWidth > 0).length === 3;",
    ),
  );
  const summary = await app.execute("return document.querySelector('.find-summary')?.textContent;");
  assert.equal(summary, '3 books · classics before 1930, most popular first');
  const line = await app.execute("return document.querySelector('.find-row .find-text .muted')?.textContent;");
  assert.equal(line, 'Grimm, Jacob · 1857 · 3 pages · German');
  await app.screenshot('find-books-results');

  await click(app, `//div[contains(@class,'find-row')][.//span[normalize-space(.)='Faust']]//button`);
  await find(app, `//div[contains(@class,'find-row')][.//span[normalize-space(.)='Faust']]//button[normalize-space(.)='Open']`);
  await app.screenshot('find-books-added');
  const library = zorvaneCmd(home, 'list_documents').ok;
  assert.deepEqual(library.map((d) => [d.title, d.fileName]), [['Faust', 'goethe-faust.pdf']]);
});
