// The open book's notes, by page, with the editor for a new one.

import { useEffect, useRef, useState } from 'react';
import type { Note } from '../api/types';
import { useStore } from '../stores/create_store';
import { NotesStore } from '../stores/notes';
import { ReaderStore } from '../stores/reader_store';
import { IconButton } from '../ui/IconButton';
import { ComposeBox } from './ComposeBox';
import { quoteChip } from './quote';
import { byPage, ChangedAt, PageFilter, PageGroup, plural } from './study_parts';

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
          <ChangedAt time={note.updatedAt} />
          <button type="button" aria-label="Edit note" title="Edit" onClick={() => setEditing(note.body)}>
            Edit
          </button>
          <IconButton
            icon="trash"
            size={14}
            label="Delete note"
            title="Delete"
            onClick={() => void NotesStore.get().remove(note.id)}
          />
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
        <PageFilter label="Show notes for" all={all} onChange={setAll} />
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
          <PageGroup
            key={groupPage}
            page={groupPage}
            current={groupPage === page}
            follow={`${page}/${notes.length}`}
            label={`Notes for page ${groupPage}`}
            count={items.length}
          >
            {items.map((note) => (
              <NoteItem key={note.id} note={note} />
            ))}
          </PageGroup>
        ))
      )}
      <NoteEditor />
    </div>
  );
}
