// The document the window shows, its opening and closing, and the changes made to one document
// (removal, its details, its folder).
//
// Invariants: only the newest opening stores its result in `current`; `opening` stays set until
// that one has ended. Failures of user actions become one error toast; pending files and closing
// drop theirs.

import { CommandApi } from '../api/commands';
import type { Document, DocumentMetaUpdate, OpenedDocument } from '../api/types';
import { createStore } from './create_store';
import { LayoutStore } from './layout';
import { LibraryStore } from './library';
import { SettingsStore } from './settings';
import { ToastsStore } from './toasts';

export interface CurrentDocument extends OpenedDocument {
  /** The first page chosen for a book without stored progress. */
  startPage?: number;
}

export const START_PAGE_WAIT_MS = 1_500;

/** Where the first page of a book without stored progress comes from (the language packs). */
export interface StartPages {
  /** The list is there (loaded, or answered offline). */
  loaded(): boolean;
  load(): Promise<void>;
  startPageFor(fileHash: string): number | undefined;
}

let startPages: StartPages | null = null;

/** The packs store hands itself over here: it opens documents, so it cannot be imported back. */
export function provideStartPages(source: StartPages): void {
  startPages = source;
}

export interface DocumentsState {
  current: CurrentDocument | null;
  opening: boolean;

  /** Shows the document open at the last exit, if any; throws when the native side cannot answer. */
  loadLast(): Promise<void>;
  openPendingFiles(): Promise<void>;
  openPath(path: string): Promise<void>;
  openById(id: string, startPage?: number): Promise<void>;
  closeDocument(): Promise<void>;
  removeDocument(id: string): Promise<void>;
  updateDocument(update: DocumentMetaUpdate): Promise<void>;
  moveToFolder(documentId: string, folderId: string | null): Promise<boolean>;
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function startPageFor(opened: OpenedDocument, given: number | undefined) {
  if (!opened.progress && given === undefined && startPages && !startPages.loaded()) {
    await Promise.race([startPages.load(), delay(START_PAGE_WAIT_MS)]);
  }
  const page = given ?? startPages?.startPageFor(opened.document.fileHash);
  return !opened.progress && page !== undefined && page > 1 ? page : undefined;
}

export const DocumentsStore = createStore<DocumentsState>((set, get) => {
  let newestOpen = 0;
  const fail = (error: unknown) => void ToastsStore.get().fail(error);
  const library = () => LibraryStore.get();

  const mergeDocument = (updated: Document) => {
    set((s) =>
      s.current && s.current.document.id === updated.id
        ? { current: { ...s.current, document: updated } }
        : s,
    );
    library().mergeDocument(updated);
  };

  // Runs one document opening; only the newest one stores its result and clears `opening`.
  const openWith = async (open: () => Promise<CurrentDocument>) => {
    const number = ++newestOpen;
    set({ opening: true });
    try {
      const opened = await open();
      if (number !== newestOpen) return;
      set({ current: opened });
      LayoutStore.get().readingStarted();
      await library().refreshLibrary();
    } catch (error) {
      if (number === newestOpen) fail(error);
    } finally {
      if (number === newestOpen) set({ opening: false });
    }
  };

  return {
    current: null,
    opening: false,

    async loadLast() {
      const last = await CommandApi.getLastDocument();
      set({ current: last });
      if (last !== null) LayoutStore.get().readingStarted();
    },

    async openPendingFiles() {
      if (SettingsStore.get().settings?.learning.onboarded !== true) return;
      const files = await CommandApi.takePendingFiles().catch(() => [] as string[]);
      const last = files[files.length - 1];
      if (last !== undefined) await get().openPath(last);
    },

    openPath: (path) => openWith(() => CommandApi.openDocument(path)),

    async openById(id, startPage) {
      if (get().current?.document.id === id) return;
      await openWith(async () => {
        const opened = await CommandApi.reopenDocument(id);
        const page = await startPageFor(opened, startPage);
        return page === undefined ? opened : { ...opened, startPage: page };
      });
    },

    async closeDocument() {
      set({ current: null });
      LayoutStore.get().readingEnded();
      await CommandApi.closeDocument().catch(() => undefined);
      await library().refreshLibrary();
    },

    async removeDocument(id) {
      try {
        await CommandApi.removeDocument(id);
      } catch (error) {
        fail(error);
        return;
      }
      if (get().current?.document.id === id) set({ current: null });
      await library().refreshLibrary();
    },

    async updateDocument(update) {
      let updated: Document;
      try {
        updated = await CommandApi.updateDocumentMeta(update);
      } catch (error) {
        fail(error);
        return;
      }
      mergeDocument(updated);
    },

    async moveToFolder(documentId, folderId) {
      try {
        mergeDocument(await CommandApi.moveToFolder(documentId, folderId));
        return true;
      } catch (error) {
        fail(error);
        return false;
      }
    },
  };
});
