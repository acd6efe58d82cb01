// A panel fixed to the window next to an anchor rectangle: the selection toolbar, the translation
// popover and the word card. Placed after layout, off screen until then; presses and releases
// inside it never reach the page, and a press on a button keeps the page's selection.
//
// The position is written on the element, never through React state: a state update would render
// after the paint, and for that frame a card that grew would be drawn where its old size put it.
// The panel is held by the edge that faces its anchor, so content that grows (a streamed
// translation, an answer in place of "Looking up…") moves it away from the anchor in the same
// layout; it is measured when it opens, when its anchor or the window changes, and from its
// ResizeObserver, after layout and before the frame paints, which sees a size that must change its
// side or meets the window's edge. A render never measures it: that would lay out all of its
// content again outside the frame, on every piece of a long answer.

import { useLayoutEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import type { ScreenRect } from '../stores/reader_store';
import { holdPanel, panelMaxHeight, type HeldPlace } from './selection';

const NOT_SET = 'not set';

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

  // Placed again only when the anchor moves, not for every equal rectangle the store hands over.
  const { top, left, bottom, right } = anchor;
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const rect = { top, left, bottom, right };
    // What was last written, so that an unchanged place costs no style change and no layout.
    const written: Record<'top' | 'bottom' | 'left', string> = { top: NOT_SET, bottom: NOT_SET, left: NOT_SET };
    const write = (side: 'top' | 'bottom' | 'left', px: number | null) => {
      const value = px === null ? 'auto' : `${px}px`;
      if (written[side] === value) return;
      written[side] = value;
      element.style[side] = value;
    };
    // Only moves the panel: a size changed inside the ResizeObserver's callback would be a loop.
    const place = (size: { width: number; height: number }) => {
      const at: HeldPlace = holdPanel(rect, placement, size, { width: window.innerWidth, height: window.innerHeight });
      write('left', at.left);
      write('top', 'top' in at ? at.top : null);
      write('bottom', 'bottom' in at ? at.bottom : null);
    };
    const measured = () => ({ width: element.offsetWidth, height: element.offsetHeight });
    // The cap keeps the panel to one side of its anchor, so it is set before it is measured.
    const fit = () => {
      const cap = panelMaxHeight(rect, { height: window.innerHeight });
      element.style.maxHeight = cap === null ? '' : `${cap}px`;
      place(measured());
    };
    fit();
    // The observer's own sizes: reading the element's would lay it out again after a move.
    const observer =
      typeof ResizeObserver === 'function'
        ? new ResizeObserver((entries) => {
            const box = entries.at(-1)?.borderBoxSize?.[0];
            place(box ? { width: box.inlineSize, height: box.blockSize } : measured());
          })
        : null;
    observer?.observe(element);
    window.addEventListener('resize', fit);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', fit);
    };
  }, [top, left, bottom, right, placement]);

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
