/// <reference types="node" />
// The native commands of settings, documents and folders answered from state kept in the test,
// the way the native library answers them (folder name rules and refusal texts included). The
// commands whose work has not landed (account, packs, remote configuration, sync) answer
// "unsupported", as the native side does today.

import type { Folder, LibraryDocument, Settings } from '../api/types';
import { defaultSettings } from '../stores/testing_settings';
import { HOLD, UNSUPPORTED, type Handler } from './fake_native';
import { documentOf, libraryDocument } from '../stores/testing_documents';

export function baseSettings(): Settings {
  const s = defaultSettings();
  return {
    ...s,
    translation: { ...s.translation, targetSet: true },
    learning: { languages: ['de'], level: 'beginner', onboarded: true, tip: 'word', starter: '' },
  };
}

export function book(id: string, extra: Partial<LibraryDocument> = {}): LibraryDocument {
  return libraryDocument(id, extra);
}

function refusal(message: string, kind = 'unsupported') {
  return { kind, message, retryable: false };
}

export class FakeLibrary {
  settings: Settings;
  books: LibraryDocument[];
  folders: Folder[] = [];
  pending: string[] = [];
  private nextFolder = 1;
  private nextBook = 1;

  constructor(settings: Settings = baseSettings(), books: LibraryDocument[] = []) {
    this.settings = settings;
    this.books = books;
  }

  folderNamed(name: string): Folder | undefined {
    return this.folders.find((f) => f.name === name);
  }

  private cleanName(raw: unknown, except: string | null): string {
    const name = String(raw ?? '')
      .split(/\s+/)
      .filter(Boolean)
      .join(' ')
      .slice(0, 100);
    if (!name) throw refusal('Give the folder a name.');
    if (this.folders.some((f) => f.id !== except && f.name.toLowerCase() === name.toLowerCase())) {
      throw refusal(`There's already a folder called "${name}".`);
    }
    return name;
  }

  private sortedFolders(): Folder[] {
    return [...this.folders].sort((a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase()));
  }

  private opened(entry: LibraryDocument) {
    entry.lastOpenedAt = new Date().toISOString();
    this.books = [entry, ...this.books.filter((b) => b.id !== entry.id)];
    return { document: documentOf(entry), progress: entry.progress };
  }

  handlers(): Record<string, Handler> {
    return {
      get_settings: () => this.settings,
      save_settings: (args) => {
        const lastDocumentId = this.settings.library.lastDocumentId;
        this.settings = structuredClone(args.settings as Settings);
        this.settings.library.lastDocumentId = lastDocumentId;
        return this.settings;
      },
      client_log: () => null,
      warm_up_ocr: () => null,
      take_pending_files: () => this.pending.splice(0),
      list_documents: () => this.books.map((b) => ({ ...b })),
      list_folders: () => this.sortedFolders(),
      get_last_document: () => null,
      close_document: () => null,
      open_document: (args) => {
        const path = String(args.path);
        if (!path.toLowerCase().endsWith('.pdf')) throw refusal('Only PDF files are supported for now.', 'internal');
        let entry = this.books.find((b) => b.filePath === path);
        if (!entry) {
          const name = path.split('/').pop() ?? path;
          entry = book(`opened-${this.nextBook++}`, {
            filePath: path,
            fileName: name,
            title: name.replace(/\.pdf$/i, ''),
          });
        }
        return this.opened(entry);
      },
      reopen_document: (args) => {
        const entry = this.books.find((b) => b.id === args.id);
        if (!entry) throw refusal(`Not found: document ${String(args.id)}`, 'not_found');
        if (entry.fileMissing) {
          throw refusal(`Not found: ${entry.filePath} (the file was moved or deleted)`, 'not_found');
        }
        return this.opened(entry);
      },
      remove_document: (args) => {
        this.books = this.books.filter((b) => b.id !== args.id);
        return null;
      },
      create_folder: (args) => {
        const folder = {
          id: `folder-${this.nextFolder++}`,
          name: this.cleanName(args.name, null),
          createdAt: new Date().toISOString(),
        };
        this.folders.push(folder);
        return folder;
      },
      rename_folder: (args) => {
        const folder = this.folders.find((f) => f.id === args.id);
        if (!folder) throw refusal(`Not found: folder ${String(args.id)}`, 'not_found');
        folder.name = this.cleanName(args.name, folder.id);
        return { ...folder };
      },
      delete_folder: (args) => {
        this.folders = this.folders.filter((f) => f.id !== args.id);
        for (const b of this.books) if (b.folderId === args.id) b.folderId = null;
        return null;
      },
      move_to_folder: (args) => {
        const entry = this.books.find((b) => b.id === args.documentId);
        if (!entry) throw refusal(`Not found: document ${String(args.documentId)}`, 'not_found');
        entry.folderId = (args.folderId as string | null) ?? null;
        return documentOf(entry);
      },
      'plugin:updater|check': () => null,
      account_status: () => Promise.reject(UNSUPPORTED),
      remote_config: () => Promise.reject(UNSUPPORTED),
      list_language_packs: () => Promise.reject(UNSUPPORTED),
      download_starter_book: () => Promise.reject(UNSUPPORTED),
      sync_status: () => Promise.reject(UNSUPPORTED),
      set_book_sync: () => Promise.reject(UNSUPPORTED),
    };
  }
}

export { HOLD };
