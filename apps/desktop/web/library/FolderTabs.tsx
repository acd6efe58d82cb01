// The folder tabs above the grid: all books, one tab per folder, a new folder, and renaming and
// deleting the selected folder (with 30 seconds to undo the deletion).

import { useState } from 'react';
import { Icon } from '../ui/icons';
import { DocumentsStore } from '../stores/documents';
import { LibraryStore } from '../stores/library';
import { ToastsStore } from '../stores/toasts';
import { useStore } from '../stores/create_store';
import { FolderNameInput } from './FolderNameInput';

/** Deletes a folder and offers to undo it: the same name again, holding the same books. */
export async function deleteFolderWithUndo(id: string): Promise<void> {
  const library = LibraryStore.get();
  const folder = library.folders.find((f) => f.id === id);
  if (!folder) return;
  const books = library.library.filter((e) => e.folderId === id).map((e) => e.id);
  if (!(await library.deleteFolder(id))) return;
  const toastId: number = ToastsStore.get().toast(
    `Deleted the folder "${folder.name}". Its books are still in your library.`,
    'info',
    {
      label: 'Undo',
      run: () => {
        ToastsStore.get().dismissToast(toastId);
        void (async () => {
          const again = await LibraryStore.get().createFolder(folder.name);
          if (!again) return;
          for (const documentId of books) await DocumentsStore.get().moveToFolder(documentId, again.id);
          LibraryStore.get().selectFolder(again.id);
        })();
      },
    },
  );
}

export function FolderTabs() {
  const folders = useStore(LibraryStore, (s) => s.folders);
  const library = useStore(LibraryStore, (s) => s.library);
  const selected = useStore(LibraryStore, (s) => s.libraryFolder);
  const [creating, setCreating] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  const count = (id: string) => library.filter((e) => e.folderId === id).length;
  const select = (id: string | null) => LibraryStore.get().selectFolder(id);
  const current = folders.find((f) => f.id === selected) ?? null;

  return (
    <div className="folder-tabs">
      <div className="folder-tab-row" role="tablist" aria-label="Folders">
        <button
          type="button"
          role="tab"
          className="folder-tab"
          aria-selected={selected === null}
          onClick={() => select(null)}
        >
          All books <span className="count">{library.length}</span>
        </button>
        {folders.map((folder) =>
          renaming === folder.id ? (
            <FolderNameInput
              key={folder.id}
              label={`New name for ${folder.name}`}
              initial={folder.name}
              onSave={(name) => LibraryStore.get().renameFolder(folder.id, name)}
              onClose={() => setRenaming(null)}
            />
          ) : (
            <button
              key={folder.id}
              type="button"
              role="tab"
              className="folder-tab"
              aria-selected={selected === folder.id}
              onClick={() => select(folder.id)}
            >
              <Icon name="folder" size={15} /> {folder.name}{' '}
              <span className="count">{count(folder.id)}</span>
            </button>
          ),
        )}
        {creating ? (
          <FolderNameInput
            label="New folder name"
            onSave={async (name) => {
              const folder = await LibraryStore.get().createFolder(name);
              if (folder) LibraryStore.get().selectFolder(folder.id);
              return folder !== null;
            }}
            onClose={() => setCreating(false)}
          />
        ) : (
          <button type="button" className="folder-tab new" onClick={() => setCreating(true)}>
            <Icon name="plus" size={15} /> New folder
          </button>
        )}
      </div>
      {current && renaming !== current.id && (
        <div className="folder-actions">
          <button type="button" className="link" onClick={() => setRenaming(current.id)}>
            Rename folder
          </button>
          <button
            type="button"
            className="link"
            onClick={() => void deleteFolderWithUndo(current.id)}
          >
            Delete folder
          </button>
        </div>
      )}
    </div>
  );
}
