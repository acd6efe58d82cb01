// Listening to the native side's events and the page's own signals between screens. Every
// function returns the remover; components call it when they go away. Until a listener exists the
// page drops native events, so listeners are installed when the root mounts.

import { transport } from './transport';
import type { SyncReport } from './types';

/** Listens to one named native event. */
export function listenEvent(event: string, handler: (payload: unknown) => void): () => void {
  return transport().listen(event, handler);
}

/** The desktop handed the running program files; they wait on the native pending list. */
export function onFilesOpened(handler: () => void): () => void {
  return listenEvent('files-opened', () => handler());
}

/** A sync pass received changes, books or positions. */
export function onSyncApplied(handler: (report: SyncReport) => void): () => void {
  return listenEvent('sync-applied', (payload) => handler(payload as SyncReport));
}

/** The window's file drag-and-drop events as the shell emits them. */
export const DRAG_EVENTS = {
  enter: 'drag-enter',
  over: 'drag-over',
  leave: 'drag-leave',
  drop: 'drag-drop',
} as const;

export interface DragDropHandlers {
  onEnter: (paths: string[]) => void;
  onOver: () => void;
  onLeave: () => void;
  onDrop: (paths: string[]) => void;
}

export function onDragDrop(handlers: DragDropHandlers): () => void {
  const removers = [
    listenEvent(DRAG_EVENTS.enter, (payload) => handlers.onEnter(pathsOf(payload))),
    listenEvent(DRAG_EVENTS.over, () => handlers.onOver()),
    listenEvent(DRAG_EVENTS.leave, () => handlers.onLeave()),
    listenEvent(DRAG_EVENTS.drop, (payload) => handlers.onDrop(pathsOf(payload))),
  ];
  return () => removers.forEach((remove) => remove());
}

function pathsOf(payload: unknown): string[] {
  const paths = (payload as { paths?: unknown } | null)?.paths;
  return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === 'string') : [];
}

/** Details of the page's own signals, by name. */
export interface PageSignals {
  'focus-ask': undefined;
  'focus-note': undefined;
  'report-ai': { feature: string; model: string | null; input: string | null; output: string };
}

export function firePageSignal<K extends keyof PageSignals>(
  name: K,
  ...detail: PageSignals[K] extends undefined ? [] : [PageSignals[K]]
): void {
  window.dispatchEvent(new CustomEvent(name, { detail: detail[0] }));
}

export function onPageSignal<K extends keyof PageSignals>(
  name: K,
  handler: (detail: PageSignals[K]) => void,
): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<PageSignals[K]>).detail);
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}

/** The boxes a focus request names: the assistant's question box and the note editor. */
export type FocusSignal = 'focus-ask' | 'focus-note';

// A box may not exist yet when its focus is asked for (the panel hidden, another tab showing): the
// request then waits this long for the box to appear and take it.
const FOCUS_WAIT_MS = 1_000;
let pendingFocus: { name: FocusSignal; at: number } | null = null;

/** Asks the named box for the keyboard focus, now or as soon as it appears. */
export function requestFocus(name: FocusSignal): void {
  pendingFocus = { name, at: Date.now() };
  firePageSignal(name);
}

/** Gives a box the focus requests made for it, including one made just before it appeared. */
export function onFocusRequest(name: FocusSignal, focus: () => void): () => void {
  if (pendingFocus?.name === name && Date.now() - pendingFocus.at < FOCUS_WAIT_MS) {
    pendingFocus = null;
    focus();
  }
  return onPageSignal(name, () => {
    pendingFocus = null;
    focus();
  });
}
