// The scroll area's size, and the zoom that follows it while a fit mode is on.

import { useEffect, useLayoutEffect, useState, type RefObject } from 'react';
import { useStore } from '../stores/create_store';
import { fitScale, ReaderStore, type Size } from '../stores/reader_store';
import { INITIAL_VIEWPORT } from './layout';

/** The scroll area's client size, measured again whenever it resizes (`remeasure` remounts it). */
export function useViewportSize(scrollRef: RefObject<HTMLElement | null>, remeasure: unknown): Size {
  const [viewport, setViewport] = useState<Size>(INITIAL_VIEWPORT);
  useLayoutEffect(() => {
    const element = scrollRef.current;
    if (!element) return;
    const measure = () => {
      const next = { width: element.clientWidth, height: element.clientHeight };
      setViewport((known) =>
        known.width === next.width && known.height === next.height ? known : next,
      );
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [scrollRef, remeasure]);
  return viewport;
}

/** In the fit modes the scale follows the viewport and the current page's size. */
export function useFitZoom(ready: boolean, sizes: readonly Size[], viewport: Size): void {
  const page = useStore(ReaderStore, (s) => s.page);
  const zoomMode = useStore(ReaderStore, (s) => s.zoomMode);
  const scale = useStore(ReaderStore, (s) => s.scale);
  const rotation = useStore(ReaderStore, (s) => s.rotation);
  useEffect(() => {
    if (!ready || zoomMode === 'custom') return;
    const size = sizes[page - 1] ?? sizes[0];
    if (!size) return;
    const fitted = fitScale(zoomMode, size, rotation, viewport);
    if (fitted !== null && Math.abs(fitted - scale) > 0.001) ReaderStore.get().set({ scale: fitted });
  }, [ready, zoomMode, viewport, sizes, rotation, page, scale]);
}
