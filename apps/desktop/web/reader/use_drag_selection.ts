// The selection: plain drags on the pages are driven by the reader (drag_selection.ts).

import { useEffect, type RefObject } from 'react';
import { ReaderStore } from '../stores/reader_store';
import { driveDragSelection } from './drag_selection';

export function useDragSelection(scrollRef: RefObject<HTMLElement | null>, remount: unknown): void {
  useEffect(() => {
    const scroll = scrollRef.current;
    if (!scroll) return;
    return driveDragSelection(scroll, () => ReaderStore.get().boxMode);
  }, [scrollRef, remount]);
}
