// The saved words the AI panel's Words tab lists, with the filter they were listed for.
//
// Invariants: `entries` answers the last `list` call; an older listing that answers late is
// dropped. `changed` (a word saved here, or words arriving by sync) lists again with the last
// filter, and only once something has been listed. A failed listing, delete or familiarity change
// is an error toast and leaves the list as it was.

import { CommandApi } from '../api/commands';
import type { Familiarity, VocabularyEntry } from '../api/types';
import { createStore } from './create_store';
import { ToastsStore } from './toasts';

export interface VocabularyFilter {
  /** The language the words are limited to, or null for every language. */
  language: string | null;
  /** The search text, or null for none. */
  query: string | null;
}

export interface VocabularyState {
  entries: VocabularyEntry[];
  filter: VocabularyFilter | null;

  list(filter: VocabularyFilter): Promise<void>;
  /** The saved words changed elsewhere: list them again. */
  changed(): Promise<void>;
  remove(id: string): Promise<void>;
  setFamiliarity(id: string, familiarity: Familiarity): Promise<void>;
}

export const VocabularyStore = createStore<VocabularyState>((set, get) => {
  let listing = 0;
  const fail = (error: unknown) => void ToastsStore.get().fail(error);

  return {
    entries: [],
    filter: null,

    async list(filter) {
      const mine = ++listing;
      set({ filter });
      try {
        const entries = await CommandApi.listVocabulary(filter.language, filter.query);
        if (mine === listing) set({ entries });
      } catch (error) {
        if (mine === listing) fail(error);
      }
    },

    async changed() {
      const filter = get().filter;
      if (filter) await get().list(filter);
    },

    async remove(id) {
      try {
        await CommandApi.deleteVocabulary(id);
      } catch (error) {
        fail(error);
        return;
      }
      set((s) => ({ entries: s.entries.filter((e) => e.id !== id) }));
    },

    async setFamiliarity(id, familiarity) {
      let updated: VocabularyEntry;
      try {
        updated = await CommandApi.setVocabularyFamiliarity(id, familiarity);
      } catch (error) {
        fail(error);
        return;
      }
      set((s) => ({ entries: s.entries.map((e) => (e.id === updated.id ? updated : e)) }));
    },
  };
});
