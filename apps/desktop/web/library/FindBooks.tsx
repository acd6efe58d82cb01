// The book finder: free books from the Internet Archive by language, length and words, with
// covers loaded as rows come into view, the chosen language's starter shelf, and one-click adding
// with progress and cancel. State lives in the finder store.

import { useEffect, useRef } from 'react';
import type { BookResult } from '../api/types';
import { Icon } from '../ui/icons';
import { LanguageOptions } from '../ui/LanguageOptions';
import { DocumentsStore } from '../stores/documents';
import { useStore } from '../stores/create_store';
import {
  archiveLanguageName,
  BUCKETS,
  type BucketKey,
  FindBooksStore,
  percentOf,
  sizeText,
} from '../stores/find_books';
import { PacksStore } from '../stores/packs';
import { languageName } from '../text/languages';
import { packsForLanguages, StarterShelf } from './StarterShelf';

/** Calls `onVisible` once when the element comes within `margin` of the view. */
function useOnVisible(onVisible: () => void, margin: string, active = true) {
  const ref = useRef<HTMLDivElement | null>(null);
  const callback = useRef(onVisible);
  callback.current = onVisible;
  useEffect(() => {
    const element = ref.current;
    if (!element || !active) return;
    if (typeof IntersectionObserver === 'undefined') {
      callback.current();
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) callback.current();
      },
      { rootMargin: margin },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [margin, active]);
  return ref;
}

export function FindBooks({ onBack }: { onBack: () => void }) {
  const store = FindBooksStore.get();
  const language = useStore(FindBooksStore, (s) => s.language);
  const bucket = useStore(FindBooksStore, (s) => s.bucket);
  const typed = useStore(FindBooksStore, (s) => s.typed);
  const words = useStore(FindBooksStore, (s) => s.words);
  const results = useStore(FindBooksStore, (s) => s.results);
  const total = useStore(FindBooksStore, (s) => s.total);
  const hasMore = useStore(FindBooksStore, (s) => s.hasMore);
  const loading = useStore(FindBooksStore, (s) => s.loading);
  const error = useStore(FindBooksStore, (s) => s.error);
  const packs = useStore(PacksStore, (s) => s.packs);

  useEffect(() => {
    FindBooksStore.get().open();
    void PacksStore.get().load();
  }, []);

  const sentinel = useOnVisible(() => FindBooksStore.get().loadMore(), '400px', hasMore && !loading);
  const shelf = language && !words ? packsForLanguages(packs, [language])[0] : undefined;
  const bounds = BUCKETS.find((b) => b.key === bucket) ?? BUCKETS[0];

  return (
    <div className="library find-books">
      <div className="find-head">
        <button type="button" className="link" onClick={onBack}>
          <Icon name="chevronLeft" size={15} /> Library
        </button>
        <h1>Find books</h1>
      </div>
      <p className="muted">
        Free books from the Internet Archive. Most are scans of printed books, which the app reads
        page by page.
      </p>
      <div className="find-filters">
        <label>
          Language
          <select value={language} onChange={(e) => store.setLanguage(e.target.value)}>
            <option value="">Any language</option>
            <LanguageOptions />
          </select>
        </label>
        <label>
          Length
          <select value={bucket} onChange={(e) => store.setBucket(e.target.value as BucketKey)}>
            {BUCKETS.map((b) => (
              <option key={b.key} value={b.key}>
                {b.label}
              </option>
            ))}
          </select>
        </label>
        <input
          type="search"
          aria-label="Search words"
          placeholder="Title, author or topic (optional)"
          value={typed}
          onChange={(e) => store.setTyped(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') store.applyWords();
          }}
        />
      </div>
      {shelf && <StarterShelf pack={shelf} compact />}
      {error ? (
        <div className="find-error">
          <span className="error-text">{error.message}</span>
          <button type="button" onClick={() => store.retry()}>
            <Icon name="retry" size={15} /> Try again
          </button>
        </div>
      ) : (
        <p className="find-summary muted" aria-live="polite">
          {loading && results.length === 0
            ? 'Searching…'
            : `${total.toLocaleString()} ${total === 1 ? 'book' : 'books'}${
                words ? '' : ' · classics before 1930, most popular first'
              }`}
        </p>
      )}
      {results.length === 0 && !error && !loading && (
        <div className="find-empty">
          <p>
            No books match
            {language ? ` in ${languageName(language)}` : ''}
            {bounds.min !== null || bounds.max !== null
              ? ` at ${bounds.label.replace(/\s*\(.*\)$/, '').toLowerCase()} length`
              : ''}
            .
          </p>
          <p className="muted">Try another length, fewer words, or any language.</p>
        </div>
      )}
      <div className="find-results">
        {results.map((result) => (
          <BookResultRow key={result.id} result={result} />
        ))}
      </div>
      <div ref={sentinel} className="find-sentinel muted">
        {loading && results.length > 0 ? 'Loading more…' : ''}
      </div>
    </div>
  );
}

export function BookResultRow({ result }: { result: BookResult }) {
  const entry = useStore(FindBooksStore, (s) => s.downloads[result.id]);
  const store = FindBooksStore.get();
  const downloading = entry?.state === 'downloading' ? entry : null;
  const failed = entry?.state === 'failed' ? entry : null;
  const languages = [...new Set(result.languages.map((l) => archiveLanguageName(l)))].slice(0, 3);
  const line = [
    result.author,
    result.year,
    result.pages !== null ? `${result.pages} pages` : null,
    languages.length > 0 ? languages.join(', ') : null,
  ]
    .filter(Boolean)
    .join(' · ');
  const share = downloading ? percentOf(downloading.received, downloading.total) : null;
  let adding = 'Adding…';
  if (downloading && share !== null) adding = `Adding… ${share}%`;
  else if (downloading && downloading.received > 0) adding = `Adding… ${sizeText(downloading.received)}`;
  return (
    <div className="find-row">
      <BookCover id={result.id} />
      <div className="find-text">
        <span className="book-title" dir="auto">
          {result.title}
        </span>
        {line && <span className="muted">{line}</span>}
        {result.license && <span className="find-license">{result.license}</span>}
        {failed && <span className="error-text">{failed.error.message}</span>}
      </div>
      <div className="find-action">
        {result.documentId ? (
          <button
            type="button"
            className="primary"
            onClick={() => void DocumentsStore.get().openById(result.documentId as string)}
          >
            Open
          </button>
        ) : downloading ? (
          <>
            <span>{adding}</span>
            <div className="progress-bar">
              <div style={{ width: `${share ?? 0}%` }} />
            </div>
            <button type="button" className="link" onClick={() => void store.cancel(result)}>
              Cancel
            </button>
          </>
        ) : (
          <button type="button" onClick={() => void store.add(result)}>
            <Icon name={failed ? 'retry' : 'download'} size={15} />{' '}
            {failed ? 'Try again' : 'Add to library'}
          </button>
        )}
      </div>
    </div>
  );
}

export function BookCover({ id }: { id: string }) {
  const cover = useStore(FindBooksStore, (s) => s.covers[id]);
  const ref = useOnVisible(() => void FindBooksStore.get().cover(id), '0px', cover === undefined);
  return (
    <div ref={ref} className="find-cover">
      {cover ? <img src={cover} alt="" width={48} height={64} /> : <Icon name="page" size={22} />}
    </div>
  );
}
