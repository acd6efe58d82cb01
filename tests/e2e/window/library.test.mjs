// The library screen in the real window: two books seeded with zorvane-cmd (onboarding done),
// a folder made and filled from the grid, a book removed.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, makeFixtures, makeHome, waitFor, zorvaneCmd } from './harness.mjs';

const button = (label) => `//button[@aria-label=${JSON.stringify(label)}]`;
const withText = (tag, text) => `//${tag}[contains(normalize-space(.), ${JSON.stringify(text)})]`;
const bookCover = (title) =>
  `//div[contains(@class,'book ') or @class='book'][.//span[@class='book-title' and normalize-space(.)=${JSON.stringify(title)}]]`;

const gridTitles = (app) =>
  app.execute(
    "return [...document.querySelectorAll('.library-grid .book .book-title')].map((e) => e.textContent);",
  );

test('the library lists the seeded books, files one into a folder and removes another', { timeout: 120_000 }, async (t) => {
  const home = makeHome('library');
  const fixtures = makeFixtures(join(home.dir, 'fixtures'));
  const settings = zorvaneCmd(home, 'get_settings').ok;
  settings.learning.onboarded = true;
  settings.translation.targetSet = true;
  zorvaneCmd(home, 'save_settings', { settings });
  const first = zorvaneCmd(home, 'open_document', { path: fixtures['plain.pdf'] }).ok.document;
  const second = zorvaneCmd(home, 'open_document', { path: fixtures['second.pdf'] }).ok.document;
  zorvaneCmd(home, 'close_document');

  const app = await App.launch(t, { home });
  const titles = await waitFor('the library grid', 30_000, async () => {
    const shown = await gridTitles(app);
    return shown.length === 2 ? shown : null;
  });
  assert.deepEqual([...titles].sort(), [first.title, second.title].sort());
  await app.screenshot('grid');

  // A new folder from the tabs; it is selected and empty.
  await app.click(withText('button', 'New folder'));
  await app.type("//input[@aria-label='New folder name']", 'Favourites\uE007');
  await waitFor('the new folder tab', 15_000, () =>
    app.execute(
      "return [...document.querySelectorAll('[role=tab][aria-selected=true]')].some((e) => e.textContent.includes('Favourites'));",
    ),
  );
  const [folder] = (await app.invoke('list_folders')).value;
  assert.equal(folder.name, 'Favourites');

  // The first book goes into it through its folder menu.
  await app.click(withText('button', 'All books'));
  await app.hover(bookCover(first.title));
  await app.click(button(`Move ${first.title} to a folder`));
  await app.click(`//div[@role='menu']//button[@role='menuitem'][normalize-space(.)='Favourites']`);
  await waitFor('the move', 15_000, async () => {
    const books = (await app.invoke('list_documents')).value;
    return books.find((b) => b.id === first.id)?.folderId === folder.id;
  });
  await app.click(`//button[@role='tab'][contains(., 'Favourites')]`);
  assert.deepEqual(
    await waitFor('the folder filter', 15_000, async () => {
      const shown = await gridTitles(app);
      return shown.length === 1 ? shown : null;
    }),
    [first.title],
  );
  await app.screenshot('folder');

  // Removing the second book takes it off the grid.
  await app.click(withText('button', 'All books'));
  await app.hover(bookCover(second.title));
  await app.click(button(`Remove ${second.title} from library`));
  assert.deepEqual(
    await waitFor('the removal', 15_000, async () => {
      const shown = await gridTitles(app);
      return shown.length === 1 ? shown : null;
    }),
    [first.title],
  );
  const listed = (await app.invoke('list_documents')).value.map((b) => b.id);
  assert.deepEqual(listed, [first.id]);
  await app.screenshot('removed');
});
