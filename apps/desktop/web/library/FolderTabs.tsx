// The folder tabs above the grid: all books, one tab per folder, a new folder, and renaming and
// deleting the selected folder (with 30 seconds to undo the deletion).

import { useState } from 'react';
import { Icon } from '../app/icons';
import { AppStore } from '../stores/app';
import { useStore } from '../stores/create_store';
import { FolderNameInput } from './FolderNameInput';

/** Deletes a folder and offers to undo it: the same name again, holding the same books. */
export async function deleteFolderWithUndo(id: string): Promise<void> {
  const app = AppStore.get();
  const folder = app.folders.find((f) => f.id === id);
  if (!folder) return;
  const books = app.library.filter((e) => e.folderId === id).map((e) => e.id);
  if (!(await app.deleteFolder(id))) return;
  const toastId: number = AppStore.get().toast(
    `Deleted the folder "${folder.name}". Its books are still in your library.`,
    'info',
    {
      label: 'Undo',
      run: () => {
        const store = AppStore.get();
        store.dismissToast(toastId);
        void (async () => {
          const again = await store.createFolder(folder.name);
          if (!again) return;
          for (const documentId of books) await AppStore.get().moveToFolder(documentId, again.id);
          AppStore.get().set({ libraryFolder: again.id });
        })();
      },
    },
  );
}

export function FolderTabs() {
  const folders = useStore(AppStore, (s) => s.folders);
  const library = useStore(AppStore, (s) => s.library);
  const selected = useStore(AppStore, (s) => s.libraryFolder);
  const [creating, setCreating] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  const app = AppStore.get();

  const count = (id: string) => library.filter((e) => e.folderId === id).length;
  const select = (id: string | null) => app.set({ libraryFolder: id });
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
              onSave={(name) => AppStore.get().renameFolder(folder.id, name)}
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
              const folder = await AppStore.get().createFolder(name);
              if (folder) AppStore.get().set({ libraryFolder: folder.id });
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
