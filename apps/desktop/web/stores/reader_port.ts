// The seam between the window's stores and the reader. The window asks the reader for a few facts
// through the port and sends it commands as one cancelable window event; the reader installs its
// own port and handles the commands. Until it does, the port answers from the application store:
// the reader shows the current document, its page is unknown, and nothing is selected.

import { DocumentsStore } from './documents';

export interface ReaderSelection {
  text: string;
  page: number;
}

export interface ReaderPort {
  /** The document the reader shows, or null. */
  documentId(): string | null;
  /** The reader's current page, or null when not known. */
  page(): number | null;
  /** A PDF is loaded in the reader. */
  pdfLoaded(): boolean;
  selection(): ReaderSelection | null;
  /** Clears the reader's selection and the window's text selection. */
  clearSelection(): void;
  goTo(page: number): void;
}

const fallbackPort: ReaderPort = {
  documentId: () => DocumentsStore.get().current?.document.id ?? null,
  page: () => null,
  pdfLoaded: () => DocumentsStore.get().current !== null,
  selection: () => null,
  clearSelection: () => undefined,
  goTo: (page) => void fireReaderCommand('go-to', { page }),
};

let port: ReaderPort = fallbackPort;

export function readerPort(): ReaderPort {
  return port;
}

/** Installs the reader's port; returns the function that puts the previous one back. */
export function setReaderPort(next: ReaderPort): () => void {
  const previous = port;
  port = next;
  return () => {
    if (port === next) port = previous;
  };
}

/** Commands for the reader, fired by the keyboard shortcuts, the top bar and the stores. */
export type ReaderCommand =
  | 'search'
  | 'zoom-in'
  | 'zoom-out'
  | 'fit-width'
  | 'previous-page'
  | 'next-page'
  | 'translate-selection'
  | 'explain-selection'
  | 'grammar-selection'
  | 'save-selection'
  | 'ask-selection'
  | 'note-selection'
  | 'summarize-page'
  | 'toggle-box'
  /** Close the first of popover/word/selection, search bar, box mode that is open. */
  | 'escape'
  | 'go-to';

export interface ReaderCommandDetail {
  command: ReaderCommand;
  page?: number;
}

export const READER_COMMAND_EVENT = 'reader-command';

// The window in the page; a target of its own where there is no window (unit tests).
const commandTarget: EventTarget = typeof window !== 'undefined' ? window : new EventTarget();

/**
 * Fires a reader command. Returns true when the reader acted on it (its listener called
 * preventDefault), so a fallback such as leaving focus mode on Escape can run otherwise.
 */
export function fireReaderCommand(
  command: ReaderCommand,
  extra: Omit<ReaderCommandDetail, 'command'> = {},
): boolean {
  const event = new CustomEvent<ReaderCommandDetail>(READER_COMMAND_EVENT, {
    detail: { command, ...extra },
    cancelable: true,
  });
  return !commandTarget.dispatchEvent(event);
}

export function onReaderCommand(
  handler: (detail: ReaderCommandDetail, event: CustomEvent<ReaderCommandDetail>) => void,
): () => void {
  const listener = (event: Event) => {
    const custom = event as CustomEvent<ReaderCommandDetail>;
    handler(custom.detail, custom);
  };
  commandTarget.addEventListener(READER_COMMAND_EVENT, listener);
  return () => commandTarget.removeEventListener(READER_COMMAND_EVENT, listener);
}
