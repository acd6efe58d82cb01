// The open book's saved page translations and sentences, by page.

import { useEffect, useState } from 'react';
import type { SavedPageText, SavedSentence } from '../api/types';
import { useStore } from '../stores/create_store';
import { LayoutStore } from '../stores/layout';
import { ReaderStore } from '../stores/reader_store';
import { SavedStore } from '../stores/saved';
import { SettingsStore } from '../stores/settings';
import { IconButton } from '../ui/IconButton';
import { ChangedAt, copy, PageFilter, PageGroup, plural } from './study_parts';

/** Where a saved page text came from; nothing for a PDF's own text. */
const ORIGIN: Record<SavedPageText['source'], string | null> = {
  text: null,
  ocr: 'From the recognized text',
  ai: 'Read from the page image by the AI',
};

function PageTextItem({ pageText }: { pageText: SavedPageText }) {
  const language = useStore(ReaderStore, (s) => s.sourceLanguage);
  const [open, setOpen] = useState(false);
  const origin = ORIGIN[pageText.source] ?? null;
  return (
    <div className={`note${open ? ' open' : ''}`}>
      <button type="button" className="note-preview" onClick={() => setOpen(!open)}>
        <span className="meta">Page translation</span>
        <span>{pageText.translation}</span>
      </button>
      {open && (
        <>
          <p className="meta">Original</p>
          <p className="saved-original" lang={language ?? undefined}>
            {pageText.text}
          </p>
          <div className="note-actions">
            {origin && <span className="meta">{origin}</span>}
            <button type="button" onClick={() => void copy(pageText.translation)}>
              Copy translation
            </button>
            <button type="button" onClick={() => void copy(pageText.text)}>
              Copy original text
            </button>
          </div>
        </>
      )}
    </div>
  );
}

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
          <ChangedAt time={sentence.updatedAt} />
          <button
            type="button"
            onClick={() => void copy(sentence.translation ? `${sentence.text}\n${sentence.translation}` : sentence.text)}
          >
            Copy sentence
          </button>
          <IconButton
            icon="trash"
            size={14}
            label="Delete sentence"
            title="Delete"
            onClick={() => void SavedStore.get().remove(sentence.id)}
          />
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
        <PageFilter label="Show saved items for" all={all} onChange={setAll} />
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
          // Several page texts of one page: the last one listed is kept.
          const pageText = pageTexts.filter((p) => p.page === groupPage).at(-1);
          return (
            <PageGroup
              key={groupPage}
              page={groupPage}
              current={groupPage === page}
              follow={`${page}/${sentences.length + pageTexts.length}`}
            >
              {pageText && <PageTextItem pageText={pageText} />}
              {sentences
                .filter((s) => s.page === groupPage)
                .map((sentence) => (
                  <SentenceItem key={sentence.id} sentence={sentence} />
                ))}
            </PageGroup>
          );
        })
      )}
    </div>
  );
}
