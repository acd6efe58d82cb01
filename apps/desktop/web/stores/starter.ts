// The starter book: the one chosen on the first-run screen, downloaded and opened at the next
// start or at once, and the starter books opened from the library's shelf.
//
// Invariants: the chosen starter is cleared once it was opened, or when the user moved on to
// another book meanwhile; offline, it stays for the next start. A failed download is an error
// toast.

import { DocumentsStore } from './documents';
import { PacksStore, type StarterBookRef } from './packs';
import { SettingsStore } from './settings';
import { ToastsStore } from './toasts';

function toastFailedDownload(book: StarterBookRef): void {
  const entry = PacksStore.get().downloads[book.id];
  if (entry?.state === 'failed') ToastsStore.get().toast(entry.error.message, 'error');
}

/** Downloads a starter book when needed and opens it at its first page. */
export async function openStarterBook(book: StarterBookRef): Promise<void> {
  const documentId = await PacksStore.get().download(book);
  if (documentId === null) {
    toastFailedDownload(book);
    return;
  }
  await DocumentsStore.get().openById(documentId, book.firstPage);
}

/**
 * Opens the chosen starter book. At start-up (`explicit` false) it is opened only when no
 * document is shown; the first-run screen asks for it explicitly.
 */
export async function openChosenStarter(explicit: boolean): Promise<void> {
  const settings = SettingsStore.get();
  const documents = () => DocumentsStore.get();
  const starter = settings.settings?.learning.starter;
  if (!starter) return;
  const startDocument = documents().current?.document.id ?? null;
  const stillCurrent = () =>
    (documents().current?.document.id ?? null) === startDocument && !documents().opening;
  const clear = () => SettingsStore.get().saveSettings((s) => void (s.learning.starter = ''));

  if ((startDocument !== null && !explicit) || !stillCurrent()) {
    await clear();
    return;
  }
  await PacksStore.get().load();
  const book = PacksStore.get().book(starter);
  if (!book) {
    // Offline, the starter stays for the next start.
    if (!PacksStore.get().offline) await clear();
    return;
  }
  if (!stillCurrent()) {
    await clear();
    return;
  }
  const documentId = await PacksStore.get().download(book);
  if (documentId === null) {
    toastFailedDownload(book);
    return;
  }
  if (!stillCurrent()) {
    await clear();
    return;
  }
  await clear();
  await documents().openById(documentId, book.firstPage);
}
