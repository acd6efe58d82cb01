// A panel fixed to the window next to an anchor rectangle: the selection toolbar, the translation
// popover and the word card. Placed after layout, off screen until then; presses and releases
// inside it never reach the page, and a press on a button keeps the page's selection.

import { useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import type { ScreenRect } from '../stores/reader_store';
import { placePanel, type Placement } from './selection';

const OFF_SCREEN: Placement = { top: -10000, left: -10000 };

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
  const [position, setPosition] = useState<Placement>(OFF_SCREEN);

  // Placed again only when the anchor moves, not for every equal rectangle the store hands over.
  const { top, left, bottom, right } = anchor;
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const place = () =>
      setPosition(
        placePanel(
          { top, left, bottom, right },
          placement,
          { width: element.offsetWidth, height: element.offsetHeight },
          { width: window.innerWidth, height: window.innerHeight },
        ),
      );
    place();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(place) : null;
    observer?.observe(element);
    return () => observer?.disconnect();
  }, [top, left, bottom, right, placement]);

  return (
    <div
      ref={ref}
      className={`floating ${className}`}
      role={role}
      aria-label={label}
      style={{ position: 'fixed', top: position.top, left: position.left }}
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
