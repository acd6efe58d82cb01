import { describe, expect, it } from 'vitest';
import type { Note, SavedSentence } from '../api/types';
import { panelTabs } from './panel_tabs';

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
