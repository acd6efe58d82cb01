// The library list and its folders, and the folder and language the library screen filters by.
//
// Invariants: `folders` stay sorted by name (case and accents do not count); the chosen folder is
// dropped when a reload no longer lists it. Failures of user actions are error toasts.

import { CommandApi } from '../api/commands';
import type { Document, Folder, LibraryDocument } from '../api/types';
import { createStore } from './create_store';
import { ToastsStore } from './toasts';

export interface LibraryState {
  library: LibraryDocument[];
  folders: Folder[];
  libraryFolder: string | null;
  libraryLanguage: string | null;

  /** Reads the list and the folders; throws when the native side cannot answer. */
  load(): Promise<void>;
  /** Reads them again; a failure is an error toast. */
  refreshLibrary(): Promise<void>;
  /** Puts a changed document record into its library entry. */
  mergeDocument(updated: Document): void;
  selectFolder(id: string | null): void;
  selectLanguage(code: string | null): void;
  createFolder(name: string): Promise<Folder | null>;
  renameFolder(id: string, name: string): Promise<boolean>;
  deleteFolder(id: string): Promise<boolean>;
}

// Made on first use: the platform's collation data is slow to load at start.
let folderCollator: Intl.Collator | null = null;

/** Folders by name; case and accents do not count. */
export function sortFolders(folders: readonly Folder[]): Folder[] {
  return [...folders].sort((a, b) => {
    folderCollator ??= new Intl.Collator(undefined, { sensitivity: 'base' });
    return folderCollator.compare(a.name, b.name);
  });
}

export const LibraryStore = createStore<LibraryState>((set, get) => {
  const fail = (error: unknown) => void ToastsStore.get().fail(error);

  return {
    library: [],
    folders: [],
    libraryFolder: null,
    libraryLanguage: null,

    async load() {
      const [library, folders] = await Promise.all([
        CommandApi.listDocuments(),
        CommandApi.listFolders(),
      ]);
      set((s) => ({
        library,
        folders,
        libraryFolder:
          s.libraryFolder !== null && folders.some((f) => f.id === s.libraryFolder)
            ? s.libraryFolder
            : null,
      }));
    },

    async refreshLibrary() {
      try {
        await get().load();
      } catch (error) {
        fail(error);
      }
    },

    mergeDocument(updated) {
      set((s) => ({
        library: s.library.map((entry) =>
          entry.id === updated.id ? { ...entry, ...updated } : entry,
        ),
      }));
    },

    selectFolder: (id) => set({ libraryFolder: id }),

    selectLanguage: (code) => set({ libraryLanguage: code }),

    async createFolder(name) {
      try {
        const folder = await CommandApi.createFolder(name);
        set((s) => ({ folders: sortFolders([...s.folders, folder]) }));
        return folder;
      } catch (error) {
        fail(error);
        return null;
      }
    },

    async renameFolder(id, name) {
      try {
        const folder = await CommandApi.renameFolder(id, name);
        set((s) => ({ folders: sortFolders(s.folders.map((f) => (f.id === id ? folder : f))) }));
        return true;
      } catch (error) {
        fail(error);
        return false;
      }
    },

    async deleteFolder(id) {
      try {
        await CommandApi.deleteFolder(id);
      } catch (error) {
        fail(error);
        return false;
      }
      if (get().libraryFolder === id) set({ libraryFolder: null });
      await get().refreshLibrary();
      return true;
    },
  };
});
