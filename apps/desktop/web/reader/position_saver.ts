// Saving the reading position of the open document: 400 ms after the last change of page,
// position, zoom, layout or rotation; at once when the window unloads or is hidden or shown, and
// when the document changes or the reader closes.
//
// Invariants: the saves of one document go to the native side one after another, so an older
// position never lands after a newer one (the native commands run concurrently); a save still
// waiting when a newer one is made is dropped. Nothing is sent for another document or before the
// PDF is loaded. Failures are dropped: it is a background write.

import { CommandApi } from '../api/commands';
import type { ReadingProgress } from '../api/types';
import { POSITION_SAVE_DELAY_MS, ReaderStore, type ReaderState } from '../stores/reader_store';

type Send = (progress: ReadingProgress) => Promise<unknown>;

const chains = new Map<string, Promise<void>>();
const newest = new Map<string, number>();
let counter = 0;

/** Queues one save behind the document's earlier ones; superseded saves are dropped. */
export function sendPosition(progress: ReadingProgress, send: Send): Promise<void> {
  const id = progress.documentId;
  const number = ++counter;
  newest.set(id, number);
  const chain = (chains.get(id) ?? Promise.resolve()).then(async () => {
    if (newest.get(id) !== number) return;
    try {
      await send(progress);
    } catch {
      // A background write: the next change saves again.
    }
  });
  chains.set(id, chain);
  void chain.then(() => {
    if (chains.get(id) === chain) {
      chains.delete(id);
      newest.delete(id);
    }
  });
  return chain;
}

/** The progress record of the store's state, or null when it shows another document or no PDF. */
export function progressOf(state: ReaderState, documentId: string): ReadingProgress | null {
  if (state.documentId !== documentId || !state.pdf) return null;
  return {
    documentId,
    pageNumber: state.page,
    scrollFraction: state.fraction,
    zoom: state.scale,
    viewMode: state.viewMode,
    rotation: state.rotation,
  };
}

const WATCHED = ['page', 'fraction', 'scale', 'viewMode', 'rotation'] as const;

export interface PositionSaving {
  /** Stops watching and saves the position once more. */
  stop(): void;
}

/** Watches the reader store for one document and saves its position as described above. */
export function startPositionSaving(
  documentId: string,
  send: Send = CommandApi.saveReadingProgress,
  target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window,
  page: Pick<Document, 'addEventListener' | 'removeEventListener'> = document,
): PositionSaving {
  let timer: ReturnType<typeof setTimeout> | undefined;

  const saveNow = () => {
    clearTimeout(timer);
    timer = undefined;
    const progress = progressOf(ReaderStore.get(), documentId);
    if (progress) void sendPosition(progress, send);
  };

  const unsubscribe = ReaderStore.subscribe((state, previous) => {
    if (state.documentId !== documentId) return;
    if (WATCHED.every((key) => state[key] === previous[key])) return;
    clearTimeout(timer);
    timer = setTimeout(saveNow, POSITION_SAVE_DELAY_MS);
  });
  target.addEventListener('beforeunload', saveNow);
  page.addEventListener('visibilitychange', saveNow);

  return {
    stop() {
      unsubscribe();
      target.removeEventListener('beforeunload', saveNow);
      page.removeEventListener('visibilitychange', saveNow);
      saveNow();
    },
  };
}
