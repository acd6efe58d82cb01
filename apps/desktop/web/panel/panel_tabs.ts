// The AI panel's tab bar: which tabs show and the counts the Notes and Saved tabs carry.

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
