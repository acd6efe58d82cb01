// The saved words of the Words tab: stale listings dropped, listing again after a change, failed
// changes reported and kept off the list.
import { describe, expect, it } from 'vitest';
import type { VocabularyEntry } from '../api/types';
import type { VocabularyState as VocabStore } from './vocabulary';
import { deferred, flush, freshStores, type Handler } from './testing';

const word = (id: string, familiarity: VocabularyEntry['familiarity'] = 'new'): VocabularyEntry => ({
  id,
  language: 'de',
  surfaceForm: id,
  lemma: null,
  translation: null,
  notes: null,
  familiarity,
  createdAt: '2026-01-01T00:00:00Z',
  contexts: [],
});

async function setUp(handlers: Record<string, Handler>) {
  const stores = await freshStores(handlers);
  const { VocabularyStore } = await import('./vocabulary');
  return { ...stores, VocabularyStore };
}

const FAILED = { kind: 'database', message: 'Database error: locked', retryable: false };

describe('saved words', () => {
  it('keeps the newest listing when an older one answers late', async () => {
    const slow = deferred();
    const { VocabularyStore } = await setUp({
      list_vocabulary: (args) => (args.query === 'Hu' ? slow.promise : [word('Hund')]),
    });
    const older = VocabularyStore.get().list({ language: 'de', query: 'Hu' });
    await VocabularyStore.get().list({ language: 'de', query: 'Hund' });
    slow.resolve([word('Hut')]);
    await older;
    expect(VocabularyStore.get().entries.map((e) => e.id)).toEqual(['Hund']);
  });

  it('lists again with the last filter after a change, and not before anything was listed', async () => {
    const { VocabularyStore, sent } = await setUp({ list_vocabulary: () => [] });
    await VocabularyStore.get().changed();
    expect(sent('list_vocabulary')).toEqual([]);
    await VocabularyStore.get().list({ language: null, query: 'Baum' });
    await VocabularyStore.get().changed();
    expect(sent('list_vocabulary')).toEqual([
      { language: null, query: 'Baum' },
      { language: null, query: 'Baum' },
    ]);
  });

  it.each([
    ['delete', (s: VocabStore) => s.remove('Hund'), 'delete_vocabulary'],
    ['familiarity change', (s: VocabStore) => s.setFamiliarity('Hund', 'known'), 'set_vocabulary_familiarity'],
  ])('shows a failed %s as an error toast and keeps the word as it was', async (_case, act, command) => {
    const { VocabularyStore, app } = await setUp({
      list_vocabulary: () => [word('Hund'), word('Katze')],
      [command]: () => Promise.reject(FAILED),
    });
    await VocabularyStore.get().list({ language: 'de', query: null });
    await act(VocabularyStore.get());
    await flush();
    expect(VocabularyStore.get().entries).toEqual([word('Hund'), word('Katze')]);
    expect(app.ToastsStore.get().toasts.map((t) => [t.message, t.tone])).toEqual([
      ['Database error: locked', 'error'],
    ]);
  });

  it('drops a deleted word and puts a changed one in place', async () => {
    const { VocabularyStore } = await setUp({
      list_vocabulary: () => [word('Hund'), word('Katze')],
      delete_vocabulary: () => null,
      set_vocabulary_familiarity: (args) => word(String(args.id), args.familiarity as 'known'),
    });
    await VocabularyStore.get().list({ language: 'de', query: null });
    await VocabularyStore.get().setFamiliarity('Katze', 'known');
    await VocabularyStore.get().remove('Hund');
    expect(VocabularyStore.get().entries).toEqual([word('Katze', 'known')]);
  });
});
