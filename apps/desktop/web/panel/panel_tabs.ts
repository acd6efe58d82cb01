// The AI panel's tab bar: which tabs show, the counts the Notes and Saved tabs carry, and how far
// the row scrolls sideways to show the selected tab whole.

import type { Note, SavedSentence } from '../api/types';
import type { PanelTab } from '../stores/layout';

export interface TabEntry {
  id: PanelTab;
  label: string;
  /** The badge: a count on the current page, or null for none. */
  count: number | null;
}

const LABELS: [PanelTab, string][] = [
  ['assistant', 'Assistant'],
  ['tutor', 'Tutor'],
  ['page', 'Page'],
  ['words', 'Words'],
  ['notes', 'Notes'],
  ['saved', 'Saved'],
];

export function panelTabs(input: {
  tutorShown: boolean;
  page: number;
  notes: readonly Note[];
  sentences: readonly SavedSentence[];
}): TabEntry[] {
  const notes = input.notes.filter((n) => n.page === input.page).length;
  const saved = input.sentences.filter((s) => s.page === input.page).length;
  return LABELS.filter(([id]) => id !== 'tutor' || input.tutorShown).map(([id, label]) => {
    const count = id === 'notes' ? notes : id === 'saved' ? saved : 0;
    return { id, label, count: count > 0 ? count : null };
  });
}

/**
 * The sideways scroll offset of a row that shows the item whole: the row's own when it already
 * does, else the least move that does (to the item's start when it is wider than the row).
 * Rectangles in window coordinates, as the row is scrolled now; the offset is rounded outward to
 * the whole pixels a scroll offset takes, so no fraction of the item stays cut.
 */
export function scrollToShow(
  row: { left: number; right: number; scrollLeft: number },
  item: { left: number; right: number },
): number {
  if (item.left < row.left || item.right - item.left > row.right - row.left) {
    return Math.floor(row.scrollLeft - (row.left - item.left));
  }
  if (item.right > row.right) return Math.ceil(row.scrollLeft + (item.right - row.right));
  return row.scrollLeft;
}
