// A language pack's starter books for learners, with its reading tips. Downloads and opening go
// through the packs store.

import { useState } from 'react';
import type { LanguagePack, StarterBook } from '../api/types';
import { Icon } from '../ui/icons';
import { useStore } from '../stores/create_store';
import { percentOf } from '../stores/find_books';
import { PacksStore, type StarterBookRef } from '../stores/packs';

const LEVEL_LABELS: Record<string, string> = {
  beginner: 'Beginner',
  intermediate: 'Intermediate',
  advanced: 'Advanced',
};

/** The packs of those languages that have at least one book, in the order of the codes. */
export function packsForLanguages(
  packs: readonly LanguagePack[] | null,
  codes: readonly string[],
): LanguagePack[] {
  const shelves: LanguagePack[] = [];
  for (const code of codes) {
    const pack = packs?.find((p) => p.language === code);
    if (pack && pack.books.length > 0 && !shelves.includes(pack)) shelves.push(pack);
  }
  return shelves;
}

export function StarterShelf({ pack, compact = false }: { pack: LanguagePack; compact?: boolean }) {
  const [tipsOpen, setTipsOpen] = useState(!compact);
  return (
    <section className="starter-shelf">
      <h3>
        Starter books in {pack.name}
        {pack.variety && <span className="muted"> · {pack.variety}</span>}
      </h3>
      <div className="starter-books">
        {pack.books.map((book) => (
          <StarterBookRow key={book.id} book={{ ...book, language: pack.language }} />
        ))}
      </div>
      {compact && pack.tips.length > 0 && (
        <button type="button" className="link" onClick={() => setTipsOpen(!tipsOpen)}>
          {tipsOpen ? 'Hide tips' : `About reading ${pack.name}`}
        </button>
      )}
      {tipsOpen && pack.tips.length > 0 && (
        <div className="starter-tips">
          {pack.tips.map((tip) => (
            <p key={tip.title}>
              <strong>{tip.title}</strong> {tip.body}
            </p>
          ))}
        </div>
      )}
    </section>
  );
}

export function StarterBookRow({ book }: { book: StarterBookRef & StarterBook }) {
  const entry = useStore(PacksStore, (s) => s.downloads[book.id]);
  const store = PacksStore.get();
  const byline = [book.author, book.license].filter(Boolean).join(' · ');
  const downloading = entry?.state === 'downloading' ? entry : null;
  const failed = entry?.state === 'failed' ? entry : null;
  const share = downloading ? percentOf(downloading.received, downloading.total) : null;
  return (
    <div className="starter-row">
      <span className={`level-badge ${book.level}`}>{LEVEL_LABELS[book.level] ?? book.level}</span>
      <div className="starter-text">
        <span className="book-title" dir="auto">
          {book.title}
        </span>
        {book.titleEn && book.titleEn !== book.title && <span>{book.titleEn}</span>}
        {byline && <span className="muted">{byline}</span>}
        {failed && <span className="error-text">{failed.error.message}</span>}
      </div>
      <div className="starter-action">
        {downloading ? (
          <>
            <span>{share === null ? 'Adding…' : `Adding… ${share}%`}</span>
            <div className="progress-bar">
              <div style={{ width: `${share ?? 0}%` }} />
            </div>
            <button type="button" className="link" onClick={() => void store.cancel(book)}>
              Cancel
            </button>
          </>
        ) : failed ? (
          <button type="button" onClick={() => void PacksStore.get().open(book)}>
            <Icon name="retry" size={15} /> Try again
          </button>
        ) : book.documentId ? (
          <button type="button" onClick={() => void PacksStore.get().open(book)}>
            <Icon name="page" size={15} /> Open
          </button>
        ) : (
          <button
            type="button"
            className="primary"
            onClick={() => void PacksStore.get().open(book)}
          >
            <Icon name="download" size={15} /> Read
          </button>
        )}
      </div>
    </div>
  );
}
