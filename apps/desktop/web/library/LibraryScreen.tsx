// What the main area shows while no book is open: the book finder, the starter library or the
// welcome page for an empty library, or the library with its folders, filter and grid.

import { useEffect, useState } from 'react';
import type { LibraryDocument } from '../api/types';
import { Icon } from '../ui/icons';
import { DocumentsStore } from '../stores/documents';
import { LibraryStore } from '../stores/library';
import { SettingsStore } from '../stores/settings';
import { useStore } from '../stores/create_store';
import { PacksStore } from '../stores/packs';
import { setBookSync } from '../stores/sync';
import { languageName } from '../text/languages';
import { FindBooks } from './FindBooks';
import { FolderMenu } from './FolderMenu';
import { FolderTabs } from './FolderTabs';
import {
  filterLibrary,
  languageChoices,
  lastOpenedText,
  readingProgress,
  selectedLanguage,
  starterTitle,
} from './library_logic';
import { openPdfWithDialog } from './open_pdf';
import { packsForLanguages, StarterShelf } from './StarterShelf';
import './library.css';

export function LibraryScreen() {
  const library = useStore(LibraryStore, (s) => s.library);
  const [finding, setFinding] = useState(false);
  const empty = library.length === 0;

  useEffect(() => {
    if (empty) void PacksStore.get().load();
  }, [empty]);

  if (finding) return <FindBooks onBack={() => setFinding(false)} />;
  if (empty) return <EmptyLibrary onFind={() => setFinding(true)} />;
  return <LibraryProper onFind={() => setFinding(true)} />;
}

function EmptyLibrary({ onFind }: { onFind: () => void }) {
  const packs = useStore(PacksStore, (s) => s.packs);
  const learning = useStore(SettingsStore, (s) => s.settings?.learning.languages ?? null);
  const opening = useStore(DocumentsStore, (s) => s.opening);
  const codes = learning?.length ? learning : (packs ?? []).map((p) => p.language);
  const shelves = packsForLanguages(packs, codes);

  if (shelves.length > 0) {
    return (
      <div className="library starter-library">
        <h1>{starterTitle(shelves.map((s) => s.name))}</h1>
        <p>
          Short books made for learners, with real text. Click a word to look it up, or select a
          sentence to translate it.
        </p>
        {shelves.map((pack) => (
          <StarterShelf key={pack.language} pack={pack} />
        ))}
        <div className="button-row">
          <button type="button" disabled={opening} onClick={() => void openPdfWithDialog()}>
            Open my own PDF
          </button>
          <button type="button" onClick={onFind}>
            Find a free book
          </button>
        </div>
      </div>
    );
  }

  return (
    <div className="library welcome">
      <img src="/app-icon.svg" width={72} height={72} alt="" />
      <h1>Read anything in any language</h1>
      <p>
        Open a PDF in a language you're learning, or one you can't read at all. Select a sentence
        to translate it, click a word to look it up, or ask about a passage, all without leaving
        the page.
      </p>
      <div className="button-row">
        <button
          type="button"
          className="primary large"
          disabled={opening}
          onClick={() => void openPdfWithDialog()}
        >
          Open a PDF
        </button>
        <button type="button" onClick={onFind}>
          Find a free book
        </button>
      </div>
      <p className="muted">or drop a PDF anywhere in this window</p>
      <ul className="principles">
        <li>
          <strong>Your PDFs stay on your device</strong> unless you sync them. Only the text you ask
          about is sent to the AI, or a single page image for scanned books.
        </li>
        <li>
          <strong>Translations are saved.</strong> A passage is never paid for twice.
        </li>
      </ul>
    </div>
  );
}

function LibraryProper({ onFind }: { onFind: () => void }) {
  const library = useStore(LibraryStore, (s) => s.library);
  const folders = useStore(LibraryStore, (s) => s.folders);
  const folderId = useStore(LibraryStore, (s) => s.libraryFolder);
  const chosenLanguage = useStore(LibraryStore, (s) => s.libraryLanguage);
  const opening = useStore(DocumentsStore, (s) => s.opening);
  const [search, setSearch] = useState('');
  const [syncing, setSyncing] = useState<string | null>(null);

  const language = selectedLanguage(library, chosenLanguage);
  const choices = languageChoices(library);
  const entries = filterLibrary(library, folders, search, folderId, language);
  const folderEmpty = folderId !== null && !library.some((e) => e.folderId === folderId);

  const clearFilters = () => {
    setSearch('');
    LibraryStore.get().selectLanguage(null);
  };

  const switchSync = async (entry: LibraryDocument) => {
    setSyncing(entry.id);
    try {
      await setBookSync(entry.id, entry.title, !entry.syncEnabled);
    } finally {
      setSyncing(null);
    }
  };

  return (
    <div className="library">
      <div className="library-head">
        <h1>Library</h1>
        <input
          type="search"
          placeholder="Search library"
          aria-label="Search library"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        {choices.length > 0 && (
          <select
            aria-label="Show books in"
            value={language ?? ''}
            onChange={(e) => LibraryStore.get().selectLanguage(e.target.value || null)}
          >
            <option value="">All languages</option>
            {choices.map((choice) => (
              <option key={choice.code} value={choice.code}>
                {choice.text}
              </option>
            ))}
          </select>
        )}
        <button type="button" onClick={onFind}>
          Find books
        </button>
        <button
          type="button"
          className="primary"
          disabled={opening}
          onClick={() => void openPdfWithDialog()}
        >
          Open PDF
        </button>
      </div>
      <FolderTabs />
      {entries.length === 0 ? (
        folderEmpty ? (
          <p className="muted empty-note">
            No books in this folder yet. Use the folder button on a book to move it here.
          </p>
        ) : (
          <p className="muted empty-note">
            No books match.{' '}
            <button type="button" className="link" onClick={clearFilters}>
              {search.trim() ? 'Clear search' : 'Show all languages'}
            </button>
          </p>
        )
      ) : (
        <div className="library-grid">
          {entries.map((entry) => (
            <BookItem
              key={entry.id}
              entry={entry}
              syncing={syncing}
              onSync={() => void switchSync(entry)}
            />
          ))}
        </div>
      )}
    </div>
  );
}

function BookItem(props: { entry: LibraryDocument; syncing: string | null; onSync: () => void }) {
  const { entry, syncing } = props;
  const progress = readingProgress(entry);
  const percent = Math.round(progress * 100);
  const working = syncing === entry.id;
  return (
    <div className={`book${entry.fileMissing ? ' missing' : ''}`} data-document-id={entry.id}>
      <button
        type="button"
        className="book-open"
        disabled={entry.fileMissing}
        title={entry.filePath}
        onClick={() => void DocumentsStore.get().openById(entry.id)}
      >
        <div className="cover">
          {entry.thumbnail ? <img src={entry.thumbnail} alt="" /> : <Icon name="page" size={40} />}
          {entry.sourceLanguage && (
            <span className="language-badge">{languageName(entry.sourceLanguage)}</span>
          )}
          {(entry.syncEnabled || working) && (
            <span className="sync-badge" title="Syncing with your other devices">
              <Icon name="sync" size={12} /> {working ? 'Sending…' : 'Synced'}
            </span>
          )}
        </div>
        <span className="book-title" dir="auto">
          {entry.title}
        </span>
        <span className="book-meta">
          {entry.fileMissing
            ? 'File not found'
            : `${entry.pageCount || '?'} pages · ${lastOpenedText(entry.lastOpenedAt)}`}
        </span>
        <span
          className="progress-bar"
          role="progressbar"
          aria-label={`${percent}% read`}
          aria-valuenow={percent}
          aria-valuemin={0}
          aria-valuemax={100}
        >
          <span style={{ width: `${progress * 100}%` }} />
        </span>
      </button>
      <div className="book-actions">
        <FolderMenu entry={entry} />
        <button
          type="button"
          className={`book-action book-sync${entry.syncEnabled ? ' on' : ''}`}
          title={
            entry.syncEnabled
              ? 'Stop syncing this book on this device'
              : 'Sync to my devices: send this book to your other devices, and keep its words, notes and place in sync'
          }
          aria-label={`${entry.syncEnabled ? 'Stop syncing' : 'Sync'} ${entry.title} to my devices`}
          disabled={syncing !== null || entry.fileMissing}
          onClick={props.onSync}
        >
          <Icon name="sync" size={16} />
        </button>
        <button
          type="button"
          className="book-action"
          title="Remove from library (the file is not deleted)"
          aria-label={`Remove ${entry.title} from library`}
          onClick={() => void DocumentsStore.get().removeDocument(entry.id)}
        >
          <Icon name="trash" size={16} />
        </button>
      </div>
    </div>
  );
}
