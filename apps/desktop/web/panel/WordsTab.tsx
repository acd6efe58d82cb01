// The saved words: searched, limited to the book's language, with their sentence, pronunciation
// and familiarity.

import { useEffect, useState } from 'react';
import type { Familiarity, VocabularyEntry } from '../api/types';
import { useStore } from '../stores/create_store';
import { ReaderStore } from '../stores/reader_store';
import { VocabularyStore } from '../stores/vocabulary';
import { pronounce } from '../reader/pronounce';
import { languageName } from '../text/languages';
import { IconButton } from '../ui/IconButton';

const FAMILIARITY: [Familiarity, string][] = [
  ['new', 'New'],
  ['learning', 'Learning'],
  ['known', 'Known'],
];
const SEARCH_DELAY_MS = 150;

/** "12 words · 5 new · 4 learning · 3 known". */
export function vocabularySummary(entries: readonly VocabularyEntry[]): string {
  const parts = FAMILIARITY.map(([value, label]) => {
    const count = entries.filter((e) => e.familiarity === value).length;
    return `${count} ${label.toLowerCase()}`;
  });
  return [`${entries.length} words`, ...parts].join(' · ');
}

function WordEntry({ entry, documentId }: { entry: VocabularyEntry; documentId: string | null }) {
  const context = entry.contexts[0];
  const vocabulary = VocabularyStore.get();
  return (
    <div className="vocab-entry">
      <div>
        <span className="vocab-word" lang={entry.language}>
          {entry.surfaceForm}
        </span>
        {entry.lemma && entry.lemma !== entry.surfaceForm && <span> ({entry.lemma})</span>}
        <IconButton
          icon="speak"
          size={14}
          label={`Pronounce ${entry.surfaceForm}`}
          onClick={() => pronounce(entry.surfaceForm, entry.language)}
        />
        <IconButton
          icon="trash"
          size={14}
          label={`Delete ${entry.surfaceForm}`}
          onClick={() => void vocabulary.remove(entry.id)}
        />
      </div>
      {entry.translation && <p>{entry.translation}</p>}
      {context?.sentence && (
        <p className="meta">
          {context.sentence}
          {context.documentId === documentId && context.page !== null ? (
            <>
              {' '}
              <button type="button" className="link" onClick={() => ReaderStore.get().goTo(context.page!)}>
                p. {context.page}
              </button>
            </>
          ) : context.documentTitle ? (
            ` — ${context.documentTitle}`
          ) : null}
        </p>
      )}
      <div className="segmented" role="group" aria-label="Familiarity">
        {FAMILIARITY.map(([value, label]) => (
          <button
            key={value}
            type="button"
            aria-pressed={entry.familiarity === value}
            onClick={() => void vocabulary.setFamiliarity(entry.id, value)}
          >
            {label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function WordsTab() {
  const language = useStore(ReaderStore, (s) => s.sourceLanguage);
  const documentId = useStore(ReaderStore, (s) => s.documentId);
  const entries = useStore(VocabularyStore, (s) => s.entries);
  const [query, setQuery] = useState('');
  const [onlyLanguage, setOnlyLanguage] = useState(true);

  useEffect(() => {
    const timer = window.setTimeout(() => {
      void VocabularyStore.get().list({
        language: onlyLanguage && language ? language : null,
        query: query.trim() === '' ? null : query,
      });
    }, SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [query, onlyLanguage, language]);

  return (
    <div className="vocabulary">
      <div className="controls">
        <input
          type="search"
          placeholder="Search words"
          aria-label="Search saved words"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        {language && (
          <label>
            <input type="checkbox" checked={onlyLanguage} onChange={(e) => setOnlyLanguage(e.target.checked)} />
            {languageName(language)} only
          </label>
        )}
      </div>
      {entries.length === 0 ? (
        <p className="hint">
          Click any word in the book to look it up, then save it. Saved words appear here with the sentence you found
          them in.
        </p>
      ) : (
        <p className="meta">{vocabularySummary(entries)}</p>
      )}
      {entries.map((entry) => (
        <WordEntry key={entry.id} entry={entry} documentId={documentId} />
      ))}
    </div>
  );
}
