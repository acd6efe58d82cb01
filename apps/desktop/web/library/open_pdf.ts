// The "Open PDF" action of the library, the top bar and the shortcut: the shell's file dialog,
// then the chosen file opened in the reader. A cancelled dialog does nothing.

import { normalizeError } from '../api/errors';
import { openPdfDialog } from '../api/plugins';
import { DocumentsStore } from '../stores/documents';
import { ToastsStore } from '../stores/toasts';

export async function openPdfWithDialog(): Promise<void> {
  let path: string | null;
  try {
    path = await openPdfDialog();
  } catch (error) {
    ToastsStore.get().toast(normalizeError(error).message, 'error');
    return;
  }
  if (path !== null) await DocumentsStore.get().openPath(path);
}
