// The window's shortcuts and stores reach the reader through its port and its commands.

import { useEffect } from 'react';
import { onReaderCommand, setReaderPort } from '../stores/reader_port';
import { ReaderStore, ZOOM_STEP } from '../stores/reader_store';

export function useReaderCommands(): void {
  useEffect(() => {
    const removePort = setReaderPort({
      documentId: () => ReaderStore.get().documentId,
      page: () => (ReaderStore.get().pdf ? ReaderStore.get().page : null),
      pdfLoaded: () => ReaderStore.get().pdf !== null,
      selection: () => {
        const selection = ReaderStore.get().selection;
        return selection ? { text: selection.text, page: selection.page } : null;
      },
      clearSelection: () => {
        ReaderStore.get().set({ selection: null });
        window.getSelection()?.removeAllRanges();
      },
      goTo: (target) => ReaderStore.get().goTo(target),
    });
    const removeCommands = onReaderCommand((detail, event) => {
      const reader = ReaderStore.get();
      const loaded = reader.pdf !== null;
      switch (detail.command) {
        case 'search':
          if (!loaded) return;
          if (reader.searchOpen) {
            document.querySelector<HTMLInputElement>('.search-bar input')?.focus();
          } else {
            reader.set({ searchOpen: true });
          }
          break;
        case 'zoom-in':
          reader.zoomBy(ZOOM_STEP);
          break;
        case 'zoom-out':
          reader.zoomBy(1 / ZOOM_STEP);
          break;
        case 'fit-width':
          reader.set({ zoomMode: 'fit-width' });
          break;
        case 'previous-page':
          if (!loaded) return;
          reader.goTo(reader.page - 1);
          break;
        case 'next-page':
          if (!loaded) return;
          reader.goTo(reader.page + 1);
          break;
        case 'toggle-box':
          if (!loaded) return;
          reader.set({ boxMode: !reader.boxMode, selection: null, word: null });
          break;
        case 'go-to':
          if (detail.page === undefined) return;
          reader.goTo(detail.page);
          break;
        case 'escape':
          if (reader.popover || reader.word || reader.selection) {
            reader.set({ popover: null, word: null, selection: null });
          } else if (reader.searchOpen) {
            reader.set({ searchOpen: false });
          } else if (reader.boxMode) {
            reader.set({ boxMode: false });
          } else {
            return;
          }
          break;
        default:
          return;
      }
      event.preventDefault();
    });
    return () => {
      removeCommands();
      removePort();
    };
  }, []);
}
