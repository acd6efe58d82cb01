// The document search bar: finds a text in every page (recognised pages included) and moves the
// reader from hit to hit. Its hits live while it is open.

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Icon } from '../ui/icons';
import { useStore } from '../stores/create_store';
import { OcrStore } from '../stores/ocr_store';
import { usable_page_text } from '../stores/page_text';
import { ReaderStore } from '../stores/reader_store';
import { countText, LISTED_HITS, runSearch, type SearchHit } from './search';
import type { PdfDocument } from './pdf';
import { IconButton } from '../ui/IconButton';

/** The text searched on a page: its text layer, else what recognition read on it so far. */
async function searchableText(pdf: PdfDocument, page: number): Promise<string> {
  const usable = await usable_page_text(pdf, page);
  return usable.text || OcrStore.get().paragraphs(page).join('\n\n');
}

export function SearchBar() {
  const pdf = useStore(ReaderStore, (s) => s.pdf);
  const numPages = useStore(ReaderStore, (s) => s.numPages);
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [active, setActive] = useState(-1);
  const [progress, setProgress] = useState<number | null>(null);
  const [searched, setSearched] = useState<string | null>(null);
  const searchNumber = useRef(0);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    field.current?.focus();
    // Closing the bar stops a running search.
    return () => {
      searchNumber.current += 1;
    };
  }, []);

  const show = (index: number, list: SearchHit[] = hits) => {
    const hit = list[index];
    if (!hit) return;
    setActive(index);
    ReaderStore.get().goTo(hit.page);
  };

  const step = (by: number) => {
    if (hits.length === 0) return;
    show((active + by + hits.length) % hits.length);
  };

  const search = async () => {
    const number = ++searchNumber.current;
    setSearched(query);
    setHits([]);
    setActive(-1);
    setProgress(null);
    if (!pdf) return;
    const isCurrent = () => searchNumber.current === number;
    const found = await runSearch({
      query,
      numPages,
      pageText: (page) => searchableText(pdf, page),
      // The shared page-text memo hands the search the text it asked for ahead.
      prepare: (page) => void usable_page_text(pdf, page).catch(() => undefined),
      isCurrent,
      progress: (done, soFar) => {
        setProgress(done);
        setHits(soFar);
      },
    });
    if (!isCurrent()) return;
    setProgress(null);
    if (!found) return;
    setHits(found);
    if (found.length > 0) show(0, found);
  };

  const close = () => ReaderStore.get().set({ searchOpen: false });

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      if (event.shiftKey) step(-1);
      else if (query === searched && hits.length > 0) step(1);
      else void search();
    }
    // Escape goes to the window's shortcut: an open popover closes before the bar does.
  };

  return (
    <div className="search-bar" role="search">
      <div className="search-row">
        <Icon name="search" size={16} />
        <input
          ref={field}
          type="search"
          dir="auto"
          value={query}
          placeholder="Search this document"
          aria-label="Search this document"
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <span className="search-count" aria-live="polite">
          {countText(progress, active, hits.length, query)}
        </span>
        <IconButton
          icon="chevronUp"
          size={16}
          label="Previous result"
          title="Previous result"
          disabled={hits.length === 0}
          onClick={() => step(-1)}
        />
        <IconButton
          icon="chevronDown"
          size={16}
          label="Next result"
          title="Next result"
          disabled={hits.length === 0}
          onClick={() => step(1)}
        />
        <IconButton icon="close" size={16} label="Close search" title="Close search" onClick={close} />
      </div>
      {hits.length >= 2 && (
        <ul className="search-hits">
          {hits.slice(0, LISTED_HITS).map((hit, index) => (
            <li key={index}>
              <button
                type="button"
                className={index === active ? 'search-hit active' : 'search-hit'}
                onClick={() => show(index)}
              >
                <span className="search-hit-page">p. {hit.page}</span>
                <span className="search-hit-snippet" dir="auto">
                  …{hit.snippet}…
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
