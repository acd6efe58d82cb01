// The AI panel's tab bar: which tabs show, the counts the Notes and Saved tabs carry, where the
// arrow keys move in it, and how far the row scrolls sideways to show a tab whole.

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
 * The tab a key on a focused tab moves to, as a row of tabs does: ← and → to the previous and
 * next (round from either end), Home and End to the first and last; null for any other key.
 */
export function tabAfterKey<T>(key: string, tabs: readonly T[], current: T): T | null {
  if (tabs.length === 0) return null;
  const at = Math.max(0, tabs.indexOf(current));
  switch (key) {
    case 'ArrowLeft':
      return tabs[(at - 1 + tabs.length) % tabs.length]!;
    case 'ArrowRight':
      return tabs[(at + 1) % tabs.length]!;
    case 'Home':
      return tabs[0]!;
    case 'End':
      return tabs[tabs.length - 1]!;
    default:
      return null;
  }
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
