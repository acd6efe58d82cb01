// The reading position: the scroll offset follows the store's page and fraction (restoring after a
// new layout, mode or document, every navigation jump), the store follows the reader's scrolling,
// the text stays still when something appears above the scroll area, and scrolling across an
// 80 px step closes the floating items.
//
// Invariant: scroll events of a newly opened book are ignored until the view has scrolled to the
// saved position (the restored marker), so they cannot overwrite it.

import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { useStore } from '../stores/create_store';
import { ReaderStore } from '../stores/reader_store';
import { closeStep, positionAt, positionMoved, scrollOffsetFor, type Layout } from './layout';

export interface ReadingPosition {
  /** The scroll offset the render window follows. */
  offset: number;
  onScroll: () => void;
}

export function useReadingPosition(
  scrollRef: RefObject<HTMLElement | null>,
  ready: boolean,
  layout: Layout,
  documentId: string,
): ReadingPosition {
  const storeDocument = useStore(ReaderStore, (s) => s.documentId);
  const viewMode = useStore(ReaderStore, (s) => s.viewMode);
  const navigation = useStore(ReaderStore, (s) => s.navigation);
  const [offset, setOffset] = useState(0);
  const restoredFor = useRef<string | null>(null);
  const lastStep = useRef(0);
  const screenTop = useRef<number | null>(null);
  // The offset the view last scrolled itself to (restoring, navigation) while the reader has not
  // scrolled since; null once they have.
  const placedAt = useRef<number | null>(null);

  // A new book is not restored until its own position has been scrolled to.
  useLayoutEffect(() => {
    restoredFor.current = null;
  }, [documentId]);

  const scrollToPosition = useCallback(
    (target: number, fraction: number) => {
      const element = scrollRef.current;
      if (!element) return;
      // Rounded up: a web view that keeps whole pixels must not land on the page before.
      element.scrollTop = Math.ceil(scrollOffsetFor(viewMode, layout, target, fraction));
      placedAt.current = element.scrollTop;
      setOffset(element.scrollTop);
    },
    [layout, viewMode, scrollRef],
  );

  // Layout shift: when something appears or vanishes above the scroll area, the page content
  // stays where it was on screen. Before restoring, which sets the offset outright. A position
  // the view has just restored or jumped to, and the reader has not scrolled from, stays the
  // position: it is shown again at the top of the moved area (the offset is the pages', not the
  // screen's), so a banner that comes with opening neither hides the top of the page nor moves
  // the saved position on every opening.
  useLayoutEffect(() => {
    const element = scrollRef.current;
    if (!element) return;
    const top = element.getBoundingClientRect().top;
    const before = screenTop.current;
    screenTop.current = top;
    if (before === null || Math.abs(top - before) < 2) return;
    if (placedAt.current !== null) {
      element.scrollTop = placedAt.current;
    } else {
      element.scrollTop += top - before;
    }
  });

  // Restoring: a new layout, layout mode or document scrolls back to the store's position.
  useLayoutEffect(() => {
    if (!ready) return;
    const state = ReaderStore.get();
    scrollToPosition(state.page, state.fraction);
    restoredFor.current = state.documentId;
  }, [ready, layout, viewMode, storeDocument, scrollToPosition]);

  // Navigation: every jump scrolls, even to the page already shown.
  useLayoutEffect(() => {
    if (!ready || !navigation) return;
    scrollToPosition(navigation.page, navigation.fraction);
    // Only a new jump scrolls; layout changes are the restoring effect's.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a layout change must not repeat the jump
  }, [navigation]);

  const onScroll = () => {
    const element = scrollRef.current;
    if (!element) return;
    const at = element.scrollTop;
    setOffset(at);
    const step = closeStep(at);
    if (step !== lastStep.current) {
      lastStep.current = step;
      const state = ReaderStore.get();
      if (state.selection || state.word || state.popover) {
        state.set({ selection: null, word: null, popover: null });
      }
    }
    const state = ReaderStore.get();
    if (!ready || restoredFor.current !== state.documentId) return;
    // The view's own scroll to a position is not the reader moving.
    if (placedAt.current !== null) {
      if (Math.abs(at - placedAt.current) <= 1) return;
      placedAt.current = null;
    }
    const position = positionAt(state.viewMode, layout, at, state.page);
    if (positionMoved(state, position)) state.set(position);
  };

  return { offset, onScroll };
}
