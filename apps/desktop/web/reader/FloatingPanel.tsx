// A panel fixed to the window next to an anchor rectangle: the selection toolbar, the translation
// popover and the word card. Placed after layout, off screen until then; presses and releases
// inside it never reach the page, and a press on a button keeps the page's selection.
//
// The position is written on the element, never through React state: after each render of the
// panel, and from the ResizeObserver before the frame paints. A state update would render after
// the paint, and for that frame a card that grew would be drawn at the place worked out for its
// old size, over its own word.

import { useLayoutEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import type { ScreenRect } from '../stores/reader_store';
import { panelMaxHeight, placePanel } from './selection';

export function FloatingPanel({
  anchor,
  placement,
  className,
  role,
  label,
  onKeyDown,
  children,
}: {
  anchor: ScreenRect;
  placement: 'above' | 'below';
  className: string;
  role: string;
  label: string;
  onKeyDown?: (event: KeyboardEvent) => void;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const placeAgain = useRef<() => void>(() => undefined);

  // Placed again only when the anchor moves, not for every equal rectangle the store hands over.
  const { top, left, bottom, right } = anchor;
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const rect = { top, left, bottom, right };
    // Only moves the panel: a size changed inside the ResizeObserver's callback would be a loop.
    const place = () => {
      const at = placePanel(
        rect,
        placement,
        { width: element.offsetWidth, height: element.offsetHeight },
        { width: window.innerWidth, height: window.innerHeight },
      );
      element.style.top = `${at.top}px`;
      element.style.left = `${at.left}px`;
    };
    // The cap keeps the panel to one side of its anchor, so it is set before it is measured.
    const fit = () => {
      const cap = panelMaxHeight(rect, { height: window.innerHeight });
      element.style.maxHeight = cap === null ? '' : `${cap}px`;
      place();
    };
    fit();
    placeAgain.current = place;
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(place) : null;
    observer?.observe(element);
    window.addEventListener('resize', fit);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', fit);
    };
  }, [top, left, bottom, right, placement]);
  // Content the panel renders is placed in the same commit: an event handled before the next
  // frame would otherwise meet it where its old size put it. The observer catches the rest.
  useLayoutEffect(() => placeAgain.current());

  return (
    <div
      ref={ref}
      className={`floating ${className}`}
      role={role}
      aria-label={label}
      onKeyDown={onKeyDown}
      onMouseDown={(event) => {
        event.stopPropagation();
        if ((event.target as HTMLElement).closest('button')) event.preventDefault();
      }}
      onMouseUp={(event) => event.stopPropagation()}
    >
      {children}
    </div>
  );
}
