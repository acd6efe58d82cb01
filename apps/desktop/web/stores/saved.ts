// The open document's saved sentences and saved page translations for the AI panel's Saved tab.
//
// Invariants:
// - The lists belong to `documentId`, in reading order (page, then creation time); an answer that
//   arrives after the store moved to another document is dropped.
// - Sentence saves go to the native side one at a time, in the order they were made, so a passage
//   saved first without and then with its translation is stored with it.
// - An entry is never replaced by an answer with an earlier `updatedAt`, nor a translated entry by
//   one without its translation.
// - Saves are background work: their failures are logged, not shown. Loads and deletions show
//   theirs as error toasts.

import { CommandApi } from '../api/commands';
import { normalizeError } from '../api/errors';
import { client_log } from '../api/invoke';
import type { SavedPageText, SavedSentence, SentenceOrigin } from '../api/types';
import { createStore } from './create_store';
import { readerPort } from './reader_port';
import { byPageThenCreated } from './sort';
import { ToastsStore } from './toasts';

export interface SavedState {
  documentId: string | null;
  sentences: SavedSentence[];
  pageTexts: SavedPageText[];
  saving: boolean;

  load(documentId: string): Promise<void>;
  refresh(): Promise<void>;
  saveSentence(
    page: number,
    text: string,
    translation: string | null,
    origin: Exclude<SentenceOrigin, 'page'>,
  ): Promise<void>;
  savePage(page: number, text: string, translation: string): Promise<void>;
  remove(id: string): Promise<void>;
}

function messageOf(error: unknown): string {
  return normalizeError(error).message;
}

/** Whether an answer for a sentence may take the place of the entry the list holds. */
export function replaces(incoming: SavedSentence, held: SavedSentence | undefined): boolean {
  if (!held) return true;
  if (held.updatedAt > incoming.updatedAt) return false;
  return !(held.translation && !incoming.translation);
}

export const SavedStore = createStore<SavedState>((set, get) => {
  let saves: Promise<unknown> = Promise.resolve();

  // One save at a time: each waits until the one before it has been answered.
  const queued = <T>(send: () => Promise<T>): Promise<T> => {
    const sent = saves.then(send);
    saves = sent.catch(() => undefined);
    return sent;
  };

  const load = async (documentId: string) => {
    if (get().documentId !== documentId) {
      set({ documentId, sentences: [], pageTexts: [] });
    }
    try {
      const list = await CommandApi.listSaved(documentId);
      if (get().documentId !== documentId) return;
      set({
        sentences: byPageThenCreated(list.sentences),
        pageTexts: byPageThenCreated(list.pageTexts),
        saving: list.saving,
      });
    } catch (error) {
      ToastsStore.get().toast(messageOf(error), 'error');
    }
  };

  return {
    documentId: null,
    sentences: [],
    pageTexts: [],
    saving: true,

    load,

    async refresh() {
      const documentId = get().documentId;
      if (documentId !== null && documentId === readerPort().documentId()) await load(documentId);
    },

    async saveSentence(page, text, translation, origin) {
      const documentId = readerPort().documentId();
      if (!documentId || !text.trim()) return;
      let saved: SavedSentence | null;
      try {
        saved = await queued(() =>
          CommandApi.saveSentence({ documentId, page, text, translation, origin }),
        );
      } catch (error) {
        client_log('warn', `Couldn't save a sentence: ${messageOf(error)}`);
        return;
      }
      if (!saved || get().documentId !== documentId) return;
      const entry = saved;
      set((s) => {
        const held = s.sentences.find((x) => x.id === entry.id);
        if (!replaces(entry, held)) return s;
        const others = s.sentences.filter((x) => x.id !== entry.id);
        return { sentences: byPageThenCreated([...others, entry]) };
      });
    },

    async savePage(page, text, translation) {
      const documentId = readerPort().documentId();
      if (!documentId || !text.trim() || !translation.trim()) return;
      let saved: SavedSentence | null;
      try {
        saved = await queued(() =>
          CommandApi.saveSentence({ documentId, page, text, translation, origin: 'page' }),
        );
      } catch (error) {
        client_log('warn', `Couldn't save a page translation: ${messageOf(error)}`);
        return;
      }
      if (saved !== null) await get().refresh();
    },

    async remove(id) {
      try {
        await CommandApi.deleteSentence(id);
        set((s) => ({ sentences: s.sentences.filter((x) => x.id !== id) }));
      } catch (error) {
        ToastsStore.get().toast(messageOf(error), 'error');
      }
    },
  };
});
