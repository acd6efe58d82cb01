// What each keyboard shortcut does, and the one key-down listener that dispatches them. Actions
// that belong to the reader are sent to it as reader commands; it checks its own conditions
// (a selection, a loaded PDF).

import { openPdfWithDialog } from '../library/open_pdf';
import { LayoutStore } from '../stores/layout';
import { noteFromSelection } from '../stores/notes';
import { fireReaderCommand, readerPort, type ReaderCommand } from '../stores/reader_port';
import { findShortcut, isTextField, type ShortcutAction } from '../ui/shortcuts';

const READER_COMMANDS: Partial<Record<ShortcutAction, ReaderCommand>> = {
  search: 'search',
  'zoom-in': 'zoom-in',
  'zoom-out': 'zoom-out',
  'fit-width': 'fit-width',
  'previous-page': 'previous-page',
  'next-page': 'next-page',
  translate: 'translate-selection',
  explain: 'explain-selection',
  grammar: 'grammar-selection',
  'save-word': 'save-selection',
  ask: 'ask-selection',
  summarize: 'summarize-page',
  box: 'toggle-box',
};

export function runShortcut(action: ShortcutAction): void {
  const layout = LayoutStore.get();
  switch (action) {
    case 'open-pdf':
      void openPdfWithDialog();
      return;
    case 'settings':
      layout.openSettings();
      return;
    case 'focus-mode':
      if (readerPort().pdfLoaded()) layout.setFocusMode(!layout.focusMode);
      return;
    case 'toggle-panel':
      layout.togglePanel();
      layout.setFocusMode(false);
      return;
    case 'note':
      noteFromSelection();
      return;
    case 'escape':
      // The reader closes its popups, search bar or box mode first; focus mode is the last step.
      if (!fireReaderCommand('escape') && layout.focusMode) layout.setFocusMode(false);
      return;
    default: {
      const command = READER_COMMANDS[action];
      if (command) fireReaderCommand(command);
    }
  }
}

/** Installs the shortcut listener on the window; returns its remover. */
export function installShortcuts(target: Window, apple: boolean): () => void {
  const listener = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.isComposing) return;
    const focused = target.document.activeElement as HTMLInputElement | null;
    const origin = event.target as HTMLInputElement | null;
    const shortcut = findShortcut(event, isTextField(origin) ? origin : focused, apple);
    if (!shortcut) return;
    event.preventDefault();
    runShortcut(shortcut.action);
  };
  target.addEventListener('keydown', listener);
  return () => target.removeEventListener('keydown', listener);
}
