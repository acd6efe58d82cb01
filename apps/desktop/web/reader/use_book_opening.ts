// The document's life in the reader: opening its bytes, the page sizes (assumed, then measured
// while the first pages show), saving the reading position, closing. Only a change of document
// starts a new opening; the opening stops once its document is closed or replaced.

import { useEffect, useState } from 'react';
import { DocumentsStore } from '../stores/documents';
import type { Size } from '../stores/reader_store';
import { openDocument } from './document_opening';
import { mergeSizes } from './layout';
import { startPositionSaving } from './position_saver';

export interface BookOpening {
  sizes: readonly Size[];
  openError: string | null;
}

export function useBookOpening(documentId: string): BookOpening {
  const [sizes, setSizes] = useState<readonly Size[]>([]);
  const [openError, setOpenError] = useState<string | null>(null);
  useEffect(() => {
    setOpenError(null);
    setSizes([]);
    const cancel = openDocument(DocumentsStore.get().current!, {
      loaded: (_pdf, assumed) => setSizes(assumed),
      // The real page sizes, while the first pages are already shown.
      measured: (first, measured) => setSizes((known) => mergeSizes(known, first, measured)),
      failed: (message) => setOpenError(message),
    });
    const saving = startPositionSaving(documentId);
    return () => {
      saving.stop();
      cancel();
    };
  }, [documentId]);
  return { sizes, openError };
}
