// The starter book chosen on the first-run screen, downloaded and opened at the next start or at
// once.
//
// Invariants: the chosen starter is cleared once it was opened, or when the user moved on to
// another book meanwhile; offline, it stays for the next start. A failed download is an error
// toast.

import { DocumentsStore } from './documents';
import { PacksStore, toastFailedDownload } from './packs';
import { SettingsStore } from './settings';

/** The first-run screen's request: opens the chosen starter book now. */
export function openStarter(): Promise<void> {
  return starterFlow(true);
}

/**
 * Opens the chosen starter book. At start-up (`explicit` false) it is opened only when no
 * document is shown.
 */
export async function starterFlow(explicit: boolean): Promise<void> {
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
