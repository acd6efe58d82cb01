// What a sync pass brought, told to the window, and the per-book sync switch.
//
// Invariants: at most one "You were on page" toast is shown; a newer report replaces it. The
// handler refreshes the library before anything else, so the toasts name books already listed.

import { CommandApi } from '../api/commands';
import { normalizeError } from '../api/errors';
import type { SyncReport, SyncStatus } from '../api/types';
import { AccountStore } from './account';
import { LibraryStore } from './library';
import { NotesStore } from './notes';
import { readerPort } from './reader_port';
import { SavedStore } from './saved';
import { ToastsStore } from './toasts';
import { VocabularyStore } from './vocabulary';

let positionToast: number | null = null;

/** Refreshes what a sync pass may have changed and tells the user what arrived. */
export async function handleSyncReport(report: SyncReport): Promise<void> {
  const app = ToastsStore.get();
  await LibraryStore.get().refreshLibrary();

  const refreshes: Promise<unknown>[] = [];
  if (report.received > 0) {
    refreshes.push(NotesStore.get().refresh());
    refreshes.push(SavedStore.get().refresh());
    refreshes.push(VocabularyStore.get().changed());
  }

  const [first] = report.books;
  if (report.books.length === 1) {
    app.toast(`“${first}” arrived from your other device.`);
  } else if (report.books.length > 1) {
    app.toast(`${report.books.length} books arrived from your other device.`);
  }
  // A background pass has no caller to answer: what it gave up is told as sync_now tells it.
  if (report.failure !== undefined) app.toast(normalizeError(report.failure).message, 'error');

  const reader = readerPort();
  const shown = reader.documentId();
  const position = report.positions.find((p) => p.documentId === shown);
  if (position && position.page !== reader.page()) {
    if (positionToast !== null) app.dismissToast(positionToast);
    const id = app.toast(`You were on page ${position.page} on your other device.`, 'info', {
      label: 'Go there',
      run: () => {
        ToastsStore.get().dismissToast(id);
        readerPort().goTo(position.page);
      },
    });
    positionToast = id;
  }

  await Promise.all(refreshes);
}

/**
 * Switches sync of one book on or off. Switching on needs an account: a guest is asked to sign
 * in and nothing is sent. Answers whether the switch was made.
 */
export async function setBookSync(
  documentId: string,
  title: string,
  on: boolean,
): Promise<boolean> {
  const account = AccountStore.get();
  if (on && !account.account.signedIn) {
    account.askToSignIn();
    return false;
  }
  try {
    await CommandApi.setBookSync(documentId, on);
  } catch (error) {
    ToastsStore.get().toast(normalizeError(error).message, 'error');
    return false;
  }
  await LibraryStore.get().refreshLibrary();
  ToastsStore.get().toast(
    on
      ? `“${title}” is now syncing with your other devices.`
      : `“${title}” stopped syncing on this device.`,
  );
  return true;
}

/** The devices and the last sync, as the native side knows them. */
export function syncStatus(): Promise<SyncStatus> {
  return CommandApi.syncStatus();
}

/** Runs a sync pass now and handles its report; answers false after a failure (an error toast). */
export async function syncNow(): Promise<boolean> {
  try {
    const report = await CommandApi.syncNow();
    await handleSyncReport(report);
    const moved = report.sent + report.received + report.books.length;
    ToastsStore.get().toast(moved > 0 ? 'Synced.' : 'Everything is already in sync.');
    return true;
  } catch (error) {
    ToastsStore.get().toast(normalizeError(error).message, 'error');
    return false;
  }
}
