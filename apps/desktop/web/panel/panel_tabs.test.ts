import { describe, expect, it } from 'vitest';
import type { Note, SavedSentence } from '../api/types';
import { panelTabs, scrollToShow, tabAfterKey } from './panel_tabs';

const note = (page: number) => ({ page }) as Note;
const sentence = (page: number) => ({ page }) as SavedSentence;

describe('AI panel tabs', () => {
  it('counts notes and saved sentences of the current page only', () => {
    const tabs = panelTabs({
      tutorShown: false,
      page: 3,
      notes: [note(3), note(3), note(4)],
      sentences: [sentence(2), sentence(3)],
    });
    expect(tabs.map((t) => [t.id, t.count])).toEqual([
      ['assistant', null],
      ['page', null],
      ['words', null],
      ['notes', 2],
      ['saved', 1],
    ]);
  });

  it('shows no badge when the page has nothing, and the Tutor tab only when shown', () => {
    const tabs = panelTabs({ tutorShown: true, page: 9, notes: [note(1)], sentences: [] });
    expect(tabs.map((t) => t.label)).toEqual(['Assistant', 'Tutor', 'Page', 'Words', 'Notes', 'Saved']);
    expect(tabs.every((t) => t.count === null)).toBe(true);
  });
});

describe('scrolling the tab row to the selected tab', () => {
  const row = { left: 1000, right: 1300, scrollLeft: 40 };
  it.each([
    ['already whole in view', { left: 1100, right: 1180 }, 40],
    ['touching both edges', { left: 1000, right: 1300 }, 40],
    ['cut at the right edge', { left: 1260, right: 1330 }, 70],
    ['wholly past the right edge', { left: 1400, right: 1460 }, 200],
    ['cut at the left edge', { left: 980, right: 1050 }, 20],
    ['wider than the row: its start', { left: 1100, right: 1450 }, 140],
    ['a fraction past the right edge: a whole pixel more', { left: 1230.25, right: 1300.75 }, 41],
    ['a fraction past the left edge: a whole pixel less', { left: 999.5, right: 1050 }, 39],
  ])('%s', (_case, item, scrollLeft) => {
    expect(scrollToShow(row, item)).toBe(scrollLeft);
  });
});

describe('keys on a focused tab', () => {
  const tabs = ['assistant', 'page', 'words', 'notes', 'saved'];
  it.each([
    ['ArrowRight', 'page', 'words'],
    ['ArrowLeft', 'page', 'assistant'],
    ['ArrowRight', 'saved', 'assistant'],
    ['ArrowLeft', 'assistant', 'saved'],
    ['Home', 'notes', 'assistant'],
    ['End', 'page', 'saved'],
    ['ArrowUp', 'page', null],
    ['t', 'page', null],
    ['Enter', 'page', null],
  ])('%s on %s goes to %s', (key, current, next) => {
    expect(tabAfterKey(key, tabs, current)).toBe(next);
  });
});
