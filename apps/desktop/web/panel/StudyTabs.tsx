// The panel's study tabs: saved words, notes and saved translations of the open book.

import { useEffect, useRef, useState } from 'react';
import { CommandApi } from '../api/commands';
import type { Familiarity, Note, SavedSentence, VocabularyEntry } from '../api/types';
import { client_log } from '../api/invoke';
import { useStore } from '../stores/create_store';
import { LayoutStore } from '../stores/layout';
import { NotesStore } from '../stores/notes';
import { ReaderStore } from '../stores/reader_store';
import { SavedStore } from '../stores/saved';
import { SettingsStore } from '../stores/settings';
import { ToastsStore } from '../stores/toasts';
import { pronounce } from '../reader/pronounce';
import { languageName } from '../text/languages';
import { Icon } from '../ui/icons';
import { ComposeBox } from './ComposeBox';
import { quoteChip } from './quote';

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

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

export function WordsTab() {
  const language = useStore(ReaderStore, (s) => s.sourceLanguage);
  const documentId = useStore(ReaderStore, (s) => s.documentId);
  const [query, setQuery] = useState('');
  const [onlyLanguage, setOnlyLanguage] = useState(true);
  const [entries, setEntries] = useState<VocabularyEntry[]>([]);
  const [reloads, setReloads] = useState(0);

  useEffect(() => {
    const reload = () => setReloads((n) => n + 1);
    window.addEventListener('vocabulary-changed', reload);
    return () => window.removeEventListener('vocabulary-changed', reload);
  }, []);

  useEffect(() => {
    let live = true;
    const timer = window.setTimeout(async () => {
      try {
        const list = await CommandApi.listVocabulary(
          onlyLanguage && language ? language : null,
          query.trim() === '' ? null : query,
        );
        if (live) setEntries(list);
      } catch (error) {
        ToastsStore.get().fail(error);
      }
    }, SEARCH_DELAY_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [query, onlyLanguage, language, reloads]);

  const replace = (entry: VocabularyEntry) =>
    setEntries((list) => list.map((e) => (e.id === entry.id ? entry : e)));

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
      {entries.map((entry) => {
        const context = entry.contexts[0];
        return (
          <div className="vocab-entry" key={entry.id}>
            <div>
              <span className="vocab-word" lang={entry.language}>
                {entry.surfaceForm}
              </span>
              {entry.lemma && entry.lemma !== entry.surfaceForm && <span> ({entry.lemma})</span>}
              <button
                type="button"
                className="icon-button"
                aria-label={`Pronounce ${entry.surfaceForm}`}
                onClick={() => pronounce(entry.surfaceForm, entry.language)}
              >
                <Icon name="speak" size={14} />
              </button>
              <button
                type="button"
                className="icon-button"
                aria-label={`Delete ${entry.surfaceForm}`}
                onClick={() =>
                  void CommandApi.deleteVocabulary(entry.id).then(
                    () => setEntries((list) => list.filter((e) => e.id !== entry.id)),
                    (error) => client_log('warn', `vocabulary delete failed: ${String(error?.message ?? error)}`),
                  )
                }
              >
                <Icon name="trash" size={14} />
              </button>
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
                  onClick={() =>
                    void CommandApi.setVocabularyFamiliarity(entry.id, value).then(replace, (error) =>
                      client_log('warn', `familiarity change failed: ${String(error?.message ?? error)}`),
                    )
                  }
                >
                  {label}
                </button>
              ))}
            </div>
          </div>
        );
      })}
    </div>
  );
}

function Segmented({ label, all, onChange }: { label: string; all: boolean; onChange: (all: boolean) => void }) {
  return (
    <div className="segmented" role="group" aria-label={label}>
      <button type="button" aria-pressed={!all} onClick={() => onChange(false)}>
        This page
      </button>
      <button type="button" aria-pressed={all} onClick={() => onChange(true)}>
        All pages
      </button>
    </div>
  );
}

function byPage<T extends { page: number }>(items: readonly T[]): [number, T[]][] {
  const groups = new Map<number, T[]>();
  for (const item of items) groups.set(item.page, [...(groups.get(item.page) ?? []), item]);
  return [...groups.entries()].sort((a, b) => a[0] - b[0]);
}

function NoteItem({ note }: { note: Note }) {
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const save = async () => {
    if (editing === null || editing.trim() === '') return;
    if (editing.trim() === note.body) return setEditing(null);
    if (await NotesStore.get().edit(note.id, editing.trim())) setEditing(null);
  };
  return (
    <div className={`note${open ? ' open' : ''}`}>
      <button type="button" className="note-preview" onClick={() => setOpen(!open)}>
        {note.quote && <span className="quote">{quoteChip(note.quote)}</span>}
        <span>{note.body}</span>
      </button>
      {open && editing === null && (
        <div className="note-actions">
          <button type="button" aria-label="Edit note" title="Edit" onClick={() => setEditing(note.body)}>
            Edit
          </button>
          <button type="button" aria-label="Delete note" title="Delete" onClick={() => void NotesStore.get().remove(note.id)}>
            <Icon name="trash" size={14} />
          </button>
        </div>
      )}
      {editing !== null && (
        <div>
          <textarea
            rows={4}
            aria-label="Edit note"
            value={editing}
            onChange={(e) => setEditing(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) void save();
              if (e.key === 'Escape') {
                e.stopPropagation();
                e.nativeEvent.stopImmediatePropagation();
                setEditing(null);
              }
            }}
          />
          <button type="button" disabled={editing.trim() === ''} onClick={() => void save()}>
            Save
          </button>
          <button type="button" onClick={() => setEditing(null)}>
            Cancel
          </button>
        </div>
      )}
    </div>
  );
}

function NoteEditor() {
  const quote = useStore(NotesStore, (s) => s.quote);
  const current = useStore(ReaderStore, (s) => s.page);
  const [text, setText] = useState('');
  const [saving, setSaving] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  const page = quote?.page ?? current;

  useEffect(() => {
    if (quote) area.current?.focus();
  }, [quote]);

  const save = async () => {
    if (saving || text.trim() === '') return;
    setSaving(true);
    const ok = await NotesStore.get().add(page, text.trim(), quote?.text ?? null);
    setSaving(false);
    if (ok) {
      setText('');
      NotesStore.set({ quote: null });
    }
  };

  return (
    <ComposeBox
      quote={quote?.text ?? null}
      removeQuoteLabel="Remove quote from note"
      onRemoveQuote={() => NotesStore.set({ quote: null })}
      context={`Note for page ${page}`}
      areaRef={area}
      focusOn="focus-note"
      value={text}
      onChange={setText}
      placeholder="Write a note… (Enter to save, Shift+Enter for a new line)"
      label={`Note for page ${page}`}
      sendLabel="Save note"
      sendIcon="check"
      sendDisabled={text.trim() === '' || saving}
      onSend={() => void save()}
    />
  );
}

export function NotesTab() {
  const notes = useStore(NotesStore, (s) => s.notes);
  const page = useStore(ReaderStore, (s) => s.page);
  const [all, setAll] = useState(true);
  const shown = all ? notes : notes.filter((n) => n.page === page);
  const groups = byPage(shown);
  return (
    <div className="notes">
      <div className="tab-head">
        <Segmented label="Show notes for" all={all} onChange={setAll} />
        {notes.length > 0 && <span className="meta">{plural(notes.length, 'note', 'notes')}</span>}
      </div>
      {groups.length === 0 ? (
        <p className="hint">
          {!all && notes.length > 0
            ? `No notes on page ${page} yet. Write one below.`
            : 'Write a note below. It goes under the page you are reading. Or select text in the book and choose Note.'}
        </p>
      ) : (
        groups.map(([groupPage, items]) => (
          <section
            key={groupPage}
            className={`note-group${groupPage === page ? ' current' : ''}`}
            aria-label={`Notes for page ${groupPage}`}
          >
            <header>
              <button type="button" className="link" title={`Go to page ${groupPage}`} onClick={() => ReaderStore.get().goTo(groupPage)}>
                Page {groupPage}
              </button>
              <span className="meta">{items.length}</span>
            </header>
            {items.map((note) => (
              <NoteItem key={note.id} note={note} />
            ))}
          </section>
        ))
      )}
      <NoteEditor />
    </div>
  );
}

const copy = async (text: string) => {
  try {
    await navigator.clipboard.writeText(text);
    ToastsStore.get().toast('Copied');
  } catch (error) {
    ToastsStore.get().fail(error);
  }
};

function SentenceItem({ sentence }: { sentence: SavedSentence }) {
  const [open, setOpen] = useState(false);
  return (
    <div className={`note${open ? ' open' : ''}`}>
      <button type="button" className="note-preview" onClick={() => setOpen(!open)}>
        <span className="meta">{sentence.origin === 'box' ? 'Box' : 'Selection'}</span>
        <span>{sentence.text}</span>
        {sentence.translation && <span>{sentence.translation}</span>}
      </button>
      {open && (
        <div className="note-actions">
          <button
            type="button"
            onClick={() => void copy(sentence.translation ? `${sentence.text}\n${sentence.translation}` : sentence.text)}
          >
            Copy sentence
          </button>
          <button type="button" aria-label="Delete sentence" title="Delete" onClick={() => void SavedStore.get().remove(sentence.id)}>
            <Icon name="trash" size={14} />
          </button>
        </div>
      )}
    </div>
  );
}

export function SavedTab() {
  const sentences = useStore(SavedStore, (s) => s.sentences);
  const pageTexts = useStore(SavedStore, (s) => s.pageTexts);
  const saving = useStore(SavedStore, (s) => s.saving);
  const storeSetting = useStore(SettingsStore, (s) => s.settings?.privacy.storeTranslations);
  const page = useStore(ReaderStore, (s) => s.page);
  const [all, setAll] = useState(true);

  useEffect(() => {
    void SavedStore.get().refresh();
  }, [storeSetting]);

  const pages = new Set([...sentences.map((s) => s.page), ...pageTexts.map((p) => p.page)]);
  const shownPages = [...pages].filter((p) => all || p === page).sort((a, b) => a - b);
  const summary = [
    pageTexts.length > 0 ? plural(new Set(pageTexts.map((p) => p.page)).size, 'page', 'pages') : null,
    sentences.length > 0 ? plural(sentences.length, 'sentence', 'sentences') : null,
  ].filter(Boolean);

  return (
    <div className="notes saved">
      <div className="tab-head">
        <Segmented label="Show saved items for" all={all} onChange={setAll} />
        {summary.length > 0 && <span className="meta">{summary.join(' · ')}</span>}
      </div>
      {!saving && (
        <div className="setup-notice">
          <span>Saving is off. Turn on “Store translations locally” in Settings → Privacy to keep new translations.</span>
          <button type="button" onClick={() => LayoutStore.get().openSettings()}>
            Settings
          </button>
        </div>
      )}
      {shownPages.length === 0 ? (
        <p className="hint">
          {!all && pages.size > 0
            ? `Nothing saved on page ${page} yet.`
            : 'Pages and sentences you translate, by selecting them or drawing a box with B, are saved here automatically with their translations.'}
        </p>
      ) : (
        shownPages.map((groupPage) => {
          const pageText = pageTexts.filter((p) => p.page === groupPage).at(-1);
          return (
            <section key={groupPage} className={`note-group${groupPage === page ? ' current' : ''}`}>
              <header>
                <button type="button" className="link" title={`Go to page ${groupPage}`} onClick={() => ReaderStore.get().goTo(groupPage)}>
                  Page {groupPage}
                </button>
              </header>
              {pageText && (
                <div className="note">
                  <p className="meta">Page translation</p>
                  <p>{pageText.translation}</p>
                  <button type="button" onClick={() => void copy(pageText.translation)}>
                    Copy translation
                  </button>
                  <button type="button" onClick={() => void copy(pageText.text)}>
                    Copy original text
                  </button>
                </div>
              )}
              {sentences
                .filter((s) => s.page === groupPage)
                .map((sentence) => (
                  <SentenceItem key={sentence.id} sentence={sentence} />
                ))}
            </section>
          );
        })
      )}
    </div>
  );
}
