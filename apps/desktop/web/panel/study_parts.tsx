// What the Notes and Saved tabs share: the page filter, grouping by page, the group that follows
// the reader's page, the time of the last change, and copying to the clipboard.

import { useEffect, useRef, type ReactNode } from 'react';
import { ReaderStore } from '../stores/reader_store';
import { ToastsStore } from '../stores/toasts';

export const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

/** "This page" or "All pages". */
export function PageFilter({ label, all, onChange }: { label: string; all: boolean; onChange: (all: boolean) => void }) {
  return (
    <div className="segmented" role="group" aria-label={label}>
      <button type="button" aria-pressed={!all} onClick={() => onChange(false)}>
        This page
      </button>
      <button type="button" aria-pressed={all} onClick={() => onChange(true)}>
        All pages
      </button>
    </div>
  );
}

/** Items grouped by page, in ascending page order; each group keeps the items' order. */
export function byPage<T extends { page: number }>(items: readonly T[]): [number, T[]][] {
  const groups = new Map<number, T[]>();
  for (const item of items) groups.set(item.page, [...(groups.get(item.page) ?? []), item]);
  return [...groups.entries()].sort((a, b) => a[0] - b[0]);
}

/**
 * Scrolls the group's list the least that shows the group's header; a group taller than the list
 * starts at its header. Only the list scrolls, never the panel around it.
 */
function showHeader(group: HTMLElement): void {
  const list = group.closest<HTMLElement>('.notes');
  if (!list) return;
  const shown = list.getBoundingClientRect();
  const box = group.getBoundingClientRect();
  const header = group.firstElementChild?.getBoundingClientRect().height ?? 0;
  if (box.top >= shown.top && box.top + header <= shown.bottom) return;
  const fitsBelow = box.height <= shown.height;
  list.scrollTop += box.top < shown.top || !fitsBelow ? box.top - shown.top : box.bottom - shown.bottom;
}

/**
 * One page's group, headed by a link to the page. The current page's group scrolls into view
 * (nearest, header first) whenever `follow` changes: the page, or the number of items shown.
 */
export function PageGroup({
  page,
  current,
  follow,
  label,
  count,
  children,
}: {
  page: number;
  current: boolean;
  follow: string;
  label?: string;
  count?: number;
  children: ReactNode;
}) {
  const group = useRef<HTMLElement>(null);
  useEffect(() => {
    if (current && group.current) showHeader(group.current);
  }, [current, follow]);
  return (
    <section ref={group} className={`note-group${current ? ' current' : ''}`} aria-label={label}>
      <header>
        <button type="button" className="link" title={`Go to page ${page}`} onClick={() => ReaderStore.get().goTo(page)}>
          Page {page}
        </button>
        {count !== undefined && <span className="meta">{count}</span>}
      </header>
      {children}
    </section>
  );
}

const CHANGED = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });

/** When an item was last changed, in the user's locale; nothing for a time that cannot be read. */
export function changedAt(time: string): string | null {
  const date = new Date(time);
  return Number.isNaN(date.getTime()) ? null : CHANGED.format(date);
}

export function ChangedAt({ time }: { time: string }) {
  const text = changedAt(time);
  return text && (
    <time className="meta" dateTime={time}>
      {text}
    </time>
  );
}

export async function copy(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    ToastsStore.get().toast('Copied');
  } catch (error) {
    ToastsStore.get().fail(error);
  }
}
