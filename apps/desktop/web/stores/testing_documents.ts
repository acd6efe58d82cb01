// Library records for the tests and the browser tier: one builder, so a field added to the record
// is added here once.

import type { Document, LibraryDocument, OpenedDocument, ReadingProgress } from '../api/types';

/** A library entry with an ordinary book's values; `extra` overrides any of them. */
export function libraryDocument(id: string, extra: Partial<LibraryDocument> = {}): LibraryDocument {
  return {
    id,
    fileHash: `hash-${id}`,
    filePath: `/home/reader/Books/${id}.pdf`,
    fileName: `${id}.pdf`,
    title: id,
    pageCount: 120,
    sourceLanguage: null,
    hasTextLayer: true,
    createdAt: '2024-01-01T00:00:00.000Z',
    lastOpenedAt: null,
    syncEnabled: false,
    folderId: null,
    progress: null,
    thumbnail: null,
    fileMissing: false,
    ...extra,
  };
}

/** The document record of a library entry, as the document commands answer it. */
export function documentOf(entry: LibraryDocument): Document {
  const { progress: _p, thumbnail: _t, fileMissing: _f, ...document } = entry;
  return document;
}

/** An entry as opening it answers: its document and the given progress. */
export function openedOf(
  entry: LibraryDocument,
  progress: ReadingProgress | null = null,
): OpenedDocument {
  return { document: documentOf(entry), progress };
}
