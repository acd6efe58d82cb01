// The books beside the reader, for switching quickly.

import { useState } from 'react';
import { DocumentsStore } from '../stores/documents';
import { LibraryStore } from '../stores/library';
import { useStore } from '../stores/create_store';
import { filterLibrary, readingProgress } from './library_logic';
import { openPdfWithDialog } from './open_pdf';
import './library.css';
import { IconButton } from '../ui/IconButton';

export function DocumentsSidebar() {
  const library = useStore(LibraryStore, (s) => s.library);
  const folders = useStore(LibraryStore, (s) => s.folders);
  const currentId = useStore(DocumentsStore, (s) => s.current?.document.id ?? null);
  const [filter, setFilter] = useState('');
  const entries = filterLibrary(library, folders, filter, null, null);
  return (
    <aside className="documents-sidebar" aria-label="Documents">
      <div className="sidebar-head">
        <button type="button" className="link" onClick={() => void DocumentsStore.get().closeDocument()}>
          Library
        </button>
        <IconButton icon="plus" size={16} label="Open PDF" onClick={() => void openPdfWithDialog()} />
      </div>
      <input
        type="search"
        className="sidebar-filter"
        placeholder="Filter"
        aria-label="Filter documents"
        value={filter}
        onChange={(e) => setFilter(e.target.value)}
      />
      <div className="sidebar-list">
        {entries.map((entry) => (
          <button
            key={entry.id}
            type="button"
            className={`sidebar-book${entry.id === currentId ? ' current' : ''}`}
            aria-current={entry.id === currentId ? 'true' : undefined}
            disabled={entry.fileMissing}
            title={entry.filePath}
            onClick={() => void DocumentsStore.get().openById(entry.id)}
          >
            <span className="sidebar-title" dir="auto">
              {entry.title}
            </span>
            <span className="thin-progress">
              <span style={{ width: `${readingProgress(entry) * 100}%` }} />
            </span>
          </button>
        ))}
      </div>
    </aside>
  );
}
