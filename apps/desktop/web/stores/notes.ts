// The open document's notes for the AI panel's Notes tab, and the passage a new note refers to.
//
// Invariants: the list belongs to `documentId` and is kept in reading order (page, then creation
// time). Every answer is checked on arrival against the document the action started with, so a
// late answer for a book no longer shown never lands in another book's list. Failures are error
// toasts.

import { CommandApi } from '../api/commands';
import { normalizeError } from '../api/errors';
import { requestFocus } from '../api/events';
import type { Note } from '../api/types';
import { createStore } from './create_store';
import { LayoutStore } from './layout';
import { readerPort } from './reader_port';
import { byPageThenCreated } from './sort';
import { ToastsStore } from './toasts';

export interface NoteQuote {
  text: string;
  page: number;
}

export interface NotesState {
  documentId: string | null;
  notes: Note[];
  quote: NoteQuote | null;

  load(documentId: string): Promise<void>;
  add(page: number, body: string, quote: string | null): Promise<boolean>;
  edit(id: string, body: string): Promise<boolean>;
  remove(id: string): Promise<void>;
  /** Reads the list again (after a sync pass); a failure leaves it as it was. */
  refresh(): Promise<void>;
}

function fail(error: unknown): void {
  ToastsStore.get().toast(normalizeError(error).message, 'error');
}

export const NotesStore = createStore<NotesState>((set, get) => ({
  documentId: null,
  notes: [],
  quote: null,

  async load(documentId) {
    set({ documentId, notes: [], quote: null });
    try {
      const notes = await CommandApi.listNotes(documentId);
      if (get().documentId === documentId) set({ notes: byPageThenCreated(notes) });
    } catch (error) {
      fail(error);
    }
  },

  async add(page, body, quote) {
    const documentId = get().documentId;
    if (!documentId || !body.trim()) return false;
    try {
      const note = await CommandApi.createNote({ documentId, page, body, quote });
      if (get().documentId === documentId) {
        set((s) => ({ notes: byPageThenCreated([...s.notes, note]) }));
      }
      return true;
    } catch (error) {
      fail(error);
      return false;
    }
  },

  async edit(id, body) {
    try {
      const note = await CommandApi.updateNote(id, body);
      set((s) => ({ notes: byPageThenCreated(s.notes.map((n) => (n.id === id ? note : n))) }));
      return true;
    } catch (error) {
      fail(error);
      return false;
    }
  },

  async remove(id) {
    try {
      await CommandApi.deleteNote(id);
      set((s) => ({ notes: s.notes.filter((n) => n.id !== id) }));
    } catch (error) {
      fail(error);
    }
  },

  async refresh() {
    const documentId = get().documentId;
    if (documentId === null) return;
    try {
      const notes = await CommandApi.listNotes(documentId);
      if (get().documentId === documentId) set({ notes: byPageThenCreated(notes) });
    } catch {
      // A background refresh: no toast.
    }
  },
}));

/**
 * Starts a note from the reader's selection: the note editor gets the passage as its quote and
 * the focus, on the AI panel's Notes tab.
 */
export function noteFromSelection(): void {
  const reader = readerPort();
  const selection = reader.selection();
  const documentId = reader.documentId();
  if (!selection || !documentId) return;
  if (NotesStore.get().documentId !== documentId) void NotesStore.get().load(documentId);
  NotesStore.set({ quote: { text: selection.text, page: selection.page } });
  reader.clearSelection();
  LayoutStore.get().showPanelTab('notes');
  requestFocus('focus-note');
}
