// The folder button on a book and its menu: no folder, each folder, or a new folder to move the
// book into.

import { useEffect, useRef, useState } from 'react';
import type { LibraryDocument } from '../api/types';
import { Icon } from '../ui/icons';
import { DocumentsStore } from '../stores/documents';
import { LibraryStore } from '../stores/library';
import { useStore } from '../stores/create_store';
import { FolderNameInput } from './FolderNameInput';

export function FolderMenu({ entry }: { entry: LibraryDocument }) {
  const folders = useStore(LibraryStore, (s) => s.folders);
  const [open, setOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        close();
      }
    };
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  const close = () => {
    setOpen(false);
    setCreating(false);
  };

  const choose = (folderId: string | null) => {
    close();
    if (folderId !== entry.folderId) void DocumentsStore.get().moveToFolder(entry.id, folderId);
  };

  return (
    <div className="folder-menu-box" ref={box}>
      <button
        type="button"
        className={`book-action folder-button${entry.folderId ? ' in-folder' : ''}`}
        title="Move to folder"
        aria-label={`Move ${entry.title} to a folder`}
        aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))}
      >
        <Icon name="folder" size={16} />
      </button>
      {open && (
        <div className="folder-menu" role="menu" aria-label="Move to folder">
          <div className="folder-menu-title">Move to folder</div>
          <button type="button" role="menuitem" onClick={() => choose(null)}>
            <span className="check">
              {entry.folderId === null && <Icon name="check" size={14} />}
            </span>
            No folder
          </button>
          {folders.map((folder) => (
            <button key={folder.id} type="button" role="menuitem" onClick={() => choose(folder.id)}>
              <span className="check">
                {entry.folderId === folder.id && <Icon name="check" size={14} />}
              </span>
              {folder.name}
            </button>
          ))}
          {creating ? (
            <FolderNameInput
              label="New folder name"
              onSave={async (name) => {
                const folder = await LibraryStore.get().createFolder(name);
                if (!folder) return false;
                await DocumentsStore.get().moveToFolder(entry.id, folder.id);
                return true;
              }}
              onClose={close}
            />
          ) : (
            <button type="button" role="menuitem" onClick={() => setCreating(true)}>
              <span className="check">
                <Icon name="plus" size={14} />
              </span>
              New folder
            </button>
          )}
        </div>
      )}
    </div>
  );
}
